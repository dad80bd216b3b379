/*
 * Builds an ordered list of folders without duplicates and looks a file name up in it. The
 * overload without arguments gathers the executable's path and the environment and passes them to
 * the other one. findPlugin walks the list and stops at the first hit, so the order of the add
 * calls is the order of precedence.
 */
#include "tools/plugin_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace render {
namespace {

// stat follows symbolic links, so a link to a library counts as a file, while a folder of that
// name does not.
bool isFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void add(std::vector<SearchFolder>& folders, std::string path, const std::string& why) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return;
    const bool known = std::any_of(folders.begin(), folders.end(),
                                   [&path](const SearchFolder& f) { return f.path == path; });
    if (!known) folders.push_back({path, why});
}

// A missing colon gives npos, which min turns into the end of the list. "/a::/b" yields "/a", an
// empty piece that add drops, and "/b".
void addList(std::vector<SearchFolder>& folders, const std::string& list, const char* variable) {
    std::size_t begin = 0;
    while (begin <= list.size()) {
        const std::size_t end = std::min(list.find(':', begin), list.size());
        add(folders, list.substr(begin, end - begin), variable);
        begin = end + 1;
    }
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::vector<SearchFolder> pluginSearchFolders(const std::string& executable,
                                              const std::string& home, const std::string& vstPath,
                                              const std::string& lxvstPath) {
    std::vector<SearchFolder> folders;
    // The renderer is built into <build>/tools/; the plug-ins of the same build lie in <build>.
    if (!executable.empty()) {
        // /w/build/tools/render gives /w/build; the cache file there tells a build tree from an
        // installed copy.
        const std::string build = parentOf(parentOf(executable));
        if (isFile(build + "/CMakeCache.txt")) add(folders, build, "this renderer's build");
    }
    addList(folders, vstPath, "VST_PATH");
    addList(folders, lxvstPath, "LXVST_PATH");
    if (!home.empty()) {
        add(folders, home + "/.vst", "~/.vst");
        add(folders, home + "/.lxvst", "~/.lxvst");
    }
    add(folders, "/usr/local/lib/vst", "/usr/local/lib/vst");
    add(folders, "/usr/lib/vst", "/usr/lib/vst");
    return folders;
}

std::vector<SearchFolder> pluginSearchFolders() {
    char self[4096];
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // failure gives an empty path, and the build tree is left out.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string executable =
        length > 0 ? std::string(self, static_cast<std::size_t>(length)) : "";
    return pluginSearchFolders(executable, environment("HOME"), environment("VST_PATH"),
                               environment("LXVST_PATH"));
}

FoundPlugin findPlugin(const std::string& name, const std::vector<SearchFolder>& folders) {
    for (const SearchFolder& folder : folders) {
        const std::string path = folder.path + "/" + name;
        if (isFile(path)) return {path, folder.why};
    }
    return {};
}

}  // namespace render
