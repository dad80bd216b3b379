// The bypass fade at the two ends of a fade: once the weight is back at 0 the output is the
// effect's alone, bit for bit, whatever the delayed input holds (an infinity or a NaN there must
// not come through a zero weight); once it is at 1, the delayed input alone, whatever the
// effect wrote. Every offset of the fade's end within a block, every position of the
// non-finite sample, and each kind of non-finite value.
#include "plugin/bypass_fade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr std::int32_t kDelay = 16;
constexpr std::int32_t kFade = 64;
constexpr std::int32_t kBlock = 32;

const float kNonFinite[] = {std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One block through the fade: `input` (the effect may overwrite it, as in place) and the
// effect's output `wet`; returns what the fade leaves in the output.
std::vector<float> play(plugin::BypassFade& fade, std::vector<float> input,
                        const std::vector<float>& wet) {
    float* in[1] = {input.data()};
    const auto n = static_cast<std::int32_t>(input.size());
    fade.before(in, 1, n);
    std::vector<float> out = wet;
    float* outputs[1] = {out.data()};
    fade.after(outputs, 1, n);
    return out;
}

std::vector<float> ramp(std::size_t n, float from) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = from + 0.01f * static_cast<float>(i);
    return v;
}

// Bypassed for `frames` frames and then back on: the weight climbs `frames` steps and falls back
// to 0 in frame frames - 1 of the next block.
TEST(BypassFade, BackAtTheEffectTheDelayedInputIsNotReadAtAll) {
    for (std::int32_t end = 0; end < kBlock; ++end) {
        for (std::int32_t at = 0; at < kBlock; ++at) {
            for (float bad : kNonFinite) {
                plugin::BypassFade fade;
                fade.configure(1, kDelay, kFade);
                // The non-finite input `at` frames into the span whose delayed copy the second
                // block reads: the first block's last kDelay frames, then the second's own.
                std::vector<float> first = ramp(static_cast<std::size_t>(end + 1 + kDelay), 0.1f);
                std::vector<float> second = ramp(kBlock, -0.2f);
                const std::size_t tail = first.size() - kDelay;
                if (at < kDelay) {
                    first[tail + static_cast<std::size_t>(at)] = bad;
                } else {
                    second[static_cast<std::size_t>(at - kDelay)] = bad;
                }
                // Up for end + 1 frames: the first block holds kDelay frames more, played with
                // the fade idle before it turns.
                std::vector<float> lead(first.begin(), first.begin() + kDelay);
                play(fade, lead, ramp(kDelay, 0.5f));
                fade.setBypassed(true);
                std::vector<float> up(first.begin() + kDelay, first.end());
                play(fade, up, ramp(up.size(), 0.5f));
                fade.setBypassed(false);
                const std::vector<float> wet = ramp(kBlock, 0.7f);
                const std::vector<float> out = play(fade, second, wet);
                for (std::int32_t i = end; i < kBlock; ++i) {
                    ASSERT_TRUE(sameBits(out[static_cast<std::size_t>(i)],
                                         wet[static_cast<std::size_t>(i)]))
                        << "fade ends at " << end << ", bad input at " << at << ", frame " << i;
                }
                ASSERT_TRUE(fade.idle());
            }
        }
    }
}

// Faded all the way out: from the frame the weight reaches 1 the output is the delayed input,
// bit for bit, whatever the effect wrote there.
TEST(BypassFade, FullyBypassedTheEffectsOutputIsNotReadAtAll) {
    for (std::int32_t end = 0; end < kBlock; ++end) {
        for (float bad : kNonFinite) {
            plugin::BypassFade fade;
            fade.configure(1, kDelay, kFade);
            const std::vector<float> input = ramp(kFade - 1 - end + kBlock, 0.3f);
            // The fade runs kFade frames: all but end + 1 of them in the first block.
            std::vector<float> first(input.begin(), input.end() - kBlock);
            std::vector<float> second(input.end() - kBlock, input.end());
            fade.setBypassed(true);
            play(fade, first, ramp(first.size(), 0.5f));
            std::vector<float> wet(kBlock, bad);
            const std::vector<float> out = play(fade, second, wet);
            for (std::int32_t i = end; i < kBlock; ++i) {
                const std::size_t from = first.size() + static_cast<std::size_t>(i) - kDelay;
                ASSERT_TRUE(sameBits(out[static_cast<std::size_t>(i)], input[from]))
                    << "fade ends at " << end << ", frame " << i;
            }
        }
    }
}

}  // namespace
