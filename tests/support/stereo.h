// Two channels of samples, as the tests feed an effect and read what it played: the VST build's
// instances (tests/eq/plugin_instance.h) and the LV2 test host (tests/lv2/lv2_host.h) take the
// same signals.
#pragma once

#include <cstddef>
#include <vector>

namespace testsupport {

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
    explicit Stereo(std::size_t frames = 0) : left(frames, 0.0f), right(frames, 0.0f) {}
    std::size_t size() const { return left.size(); }
};

}  // namespace testsupport
