// Files the tools write appear whole or not at all: each is written under a name of its own
// beside the target and renamed onto it once complete, so that a failure part-way (a full disk,
// an error in the data) leaves no half-written file behind that could pass for a result.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace render {

// The name to write `path` under until it is complete.
inline std::string partialPath(const std::string& path) {
    return path + ".part-" + std::to_string(getpid());
}

// Puts the complete `partial` in place of `path`; false, with `partial` removed, when it cannot.
inline bool commitPartial(const std::string& partial, const std::string& path) {
    if (std::rename(partial.c_str(), path.c_str()) == 0) return true;
    std::remove(partial.c_str());
    return false;
}

}  // namespace render
