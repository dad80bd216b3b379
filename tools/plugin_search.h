// Where the renderer finds a VST plug-in library that the command line names only by its file
// name, or not at all: in the build tree the renderer itself was built in, then in the folders
// Linux VST hosts search, in the order they search them. The name is a parameter, so that a
// build with more than one library finds each the same way.
#pragma once

#include <string>
#include <vector>

namespace render {

struct SearchFolder {
    std::string path;
    std::string why;  // how the folder came onto the list, for the user: "VST_PATH", "~/.vst"
};

// The folders to search, in order: the build tree that holds `executable` (a folder with a
// CMakeCache.txt above the tools/ folder the renderer is built into), then every folder of
// VST_PATH and LXVST_PATH (colon-separated, in their order), ~/.vst, ~/.lxvst, /usr/local/lib/vst
// and /usr/lib/vst. `home`, `vstPath` and `lxvstPath` are the environment's values (empty when
// unset); a folder named twice is listed once, where it first comes.
std::vector<SearchFolder> pluginSearchFolders(const std::string& executable,
                                              const std::string& home, const std::string& vstPath,
                                              const std::string& lxvstPath);

// The same for this process: its own executable and environment.
std::vector<SearchFolder> pluginSearchFolders();

struct FoundPlugin {
    std::string path;  // empty when nothing was found
    std::string why;
};

// The first folder of `folders` that holds a file `name`.
FoundPlugin findPlugin(const std::string& name, const std::vector<SearchFolder>& folders);

}  // namespace render
