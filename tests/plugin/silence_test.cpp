#include "plugin/silence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "plugin/silence_scan.h"

// The silence test on bit patterns against the samples' classification, and the fill against
// its bounds. plugin::isSilent takes the wider vector version where this processor has one;
// scanSilent is the baseline's own code, built here again.
namespace {

// What "compares equal to 0.0 with flush-to-zero in force" means sample by sample.
bool referenceSilent(const float* samples, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        const int kind = std::fpclassify(samples[i]);
        if (kind != FP_ZERO && kind != FP_SUBNORMAL) return false;
    }
    return true;
}

// One odd sample at the start, in the middle or at the end of blocks of every length around the
// chunk of the scan, from aligned and misaligned starts.
TEST(Silence, TestAgreesWithClassificationForEveryValueLengthAndPlace) {
    const float denormal = std::numeric_limits<float>::denorm_min();
    const float values[] = {0.0f,
                            -0.0f,
                            denormal,
                            -denormal,
                            std::numeric_limits<float>::min() * 0.999f,  // largest denormals
                            std::numeric_limits<float>::min(),
                            -std::numeric_limits<float>::min(),
                            1.0f,
                            -1e-30f,
                            std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    const std::int32_t lengths[] = {1, 2, 3, 31, 32, 33, 63, 64, 65, 127, 128, 129, 200, 257};
    std::vector<float> buffer(300 + 4);
    for (const float value : values) {
        for (const std::int32_t n : lengths) {
            for (std::int32_t start = 0; start < 4; ++start) {
                for (const std::int32_t at : {std::int32_t{0}, n / 2, n - 1}) {
                    std::fill(buffer.begin(), buffer.end(), -0.0f);
                    float* x = buffer.data() + start;
                    x[at] = value;
                    const bool expected = referenceSilent(x, n);
                    EXPECT_EQ(plugin::isSilent(x, n), expected)
                        << value << " at " << at << " of " << n << " from " << start;
                    EXPECT_EQ(plugin::scanSilent(x, n), expected)
                        << value << " at " << at << " of " << n << " from " << start;
                }
            }
        }
    }
    EXPECT_TRUE(plugin::isSilent(buffer.data(), 0));
}

// A sounding sample beyond the count is not read as part of the block.
TEST(Silence, TestReadsOnlyTheCountedSamples) {
    std::vector<float> buffer(130, 0.0f);
    buffer[129] = 1.0f;
    EXPECT_TRUE(plugin::isSilent(buffer.data(), 129));
    EXPECT_FALSE(plugin::isSilent(buffer.data(), 130));
}

TEST(Silence, FillWritesExactlyTheCountedPositiveZeros) {
    const float sentinel = -3.5f;
    std::vector<float> buffer(4096 + 8);
    for (std::int32_t n = 0; n <= 4096; n = n < 200 ? n + 1 : n * 2) {
        for (std::int32_t start = 0; start < 4; ++start) {
            std::fill(buffer.begin(), buffer.end(), sentinel);
            plugin::writeSilence(buffer.data() + start, n);
            for (std::int32_t i = 0; i < static_cast<std::int32_t>(buffer.size()); ++i) {
                std::uint32_t bits;
                std::memcpy(&bits, &buffer[i], sizeof bits);
                const bool inside = i >= start && i < start + n;
                if (inside ? bits != 0u : buffer[i] != sentinel) {
                    ADD_FAILURE() << "sample " << i << " of a fill of " << n << " from " << start;
                    return;
                }
            }
        }
    }
}

}  // namespace
