// The folders the renderer searches for a plug-in it is not given a path to, in the order VST
// hosts search theirs, and the first that holds the library.
#include "tools/plugin_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace render {
namespace {

std::vector<std::string> paths(const std::vector<SearchFolder>& folders) {
    std::vector<std::string> out;
    for (const SearchFolder& f : folders) out.push_back(f.path);
    return out;
}

TEST(PluginSearch, BuildTreeThenTheHostsPathsInTheirOrder) {
    const std::string root = ::testing::TempDir() + "plugin_search_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("rm -rf " + root + " && mkdir -p " + root + "/build/tools " + root +
                           "/a " + root + "/b " + root + "/home/.vst")
                              .c_str()),
              0);
    std::ofstream(root + "/build/CMakeCache.txt") << "\n";
    const std::string renderer = root + "/build/tools/orvane-render";
    const std::string a = root + "/a";
    const std::string b = root + "/b";
    const std::string home = root + "/home";

    // Empty entries and trailing slashes count for nothing; a folder named twice is searched once.
    const std::vector<SearchFolder> folders =
        pluginSearchFolders(renderer, home, a + "::" + b + "/", a);
    EXPECT_EQ(paths(folders),
              (std::vector<std::string>{root + "/build", a, b, home + "/.vst", home + "/.lxvst",
                                        "/usr/local/lib/vst", "/usr/lib/vst"}));
    EXPECT_EQ(folders[0].why, "this renderer's build");
    EXPECT_EQ(folders[1].why, "VST_PATH");
    EXPECT_EQ(folders[3].why, "~/.vst");
    // An installed renderer has no build tree above it; no HOME, no home folders.
    EXPECT_EQ(paths(pluginSearchFolders("/usr/bin/orvane-render", "", "", "")),
              (std::vector<std::string>{"/usr/local/lib/vst", "/usr/lib/vst"}));

    EXPECT_EQ(findPlugin("x.so", folders).path, "");
    std::ofstream(home + "/.vst/x.so") << "\n";
    EXPECT_EQ(findPlugin("x.so", folders).path, home + "/.vst/x.so");
    std::ofstream(b + "/x.so") << "\n";
    const FoundPlugin found = findPlugin("x.so", folders);
    EXPECT_EQ(found.path, b + "/x.so");
    EXPECT_EQ(found.why, "VST_PATH");
    // A folder of that name is no library.
    ASSERT_EQ(std::system(("mkdir -p " + a + "/x.so").c_str()), 0);
    EXPECT_EQ(findPlugin("x.so", folders).path, b + "/x.so");
    std::system(("rm -rf " + root).c_str());
}

}  // namespace
}  // namespace render
