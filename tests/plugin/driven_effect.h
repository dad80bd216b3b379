// A RecordingEffect with the sample parameters, driven through the base object's verbs as a
// format wrapper drives it (no wrapper, no host link), with stereo buffers for in-place blocks.
#pragma once

#include <cstdint>
#include <memory>

#include "plugin/plugin.h"
#include "support/recording_effect.h"

namespace testsupport {

struct DrivenEffect {
    static constexpr int kMaxFrames = 2048;

    DrivenEffect() : effect(new RecordingEffect()) {
        for (const params::ParameterDescriptor& param : sampleParameters()) {
            effect->addParameter(param);
        }
    }
    // One in-place block of `frames` frames on `left` and `right`.
    void run(std::int32_t frames) { effect->runBlock(io, io, frames); }
    // Queues one three-byte MIDI message for the next block.
    bool queueMidi(std::int32_t frame, std::uint8_t status, std::uint8_t data1 = 0,
                   std::uint8_t data2 = 0) {
        return effect->queueMidi({frame, {status, data1, data2}, 3});
    }

    std::unique_ptr<RecordingEffect> effect;
    float left[kMaxFrames] = {};
    float right[kMaxFrames] = {};
    float* io[2] = {left, right};
};

}  // namespace testsupport
