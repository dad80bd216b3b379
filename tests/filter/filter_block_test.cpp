// The kernels' 256-bit vectors pass between always-inline functions only (see CMakeLists.txt).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "filter/filter_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "filter/filter_block_kernel.h"
#include "filter/filter_block_kernels.h"
#include "filter/filter_block_portable.h"
#include "filter/filter_block_testing.h"
#include "platform/isa.h"
#include "tests/filter/filter_peer.h"

// The run kernel against the per-sample kernel, which stays the reference: outputs and every
// state compared bit for bit.
namespace filter {
namespace {

using Peer = testsupport::FilterPeer;

bool sameBits(const void* a, const void* b, std::size_t bytes) {
    return std::memcmp(a, b, bytes) == 0;
}

// Field by field: the record has padding after historyIndex.
void expectSameChannel(const ChannelFilter& filterA, const ChannelFilter& filterB,
                       const char* where) {
    const ChannelState& a = Peer::state(filterA);
    const ChannelState& b = Peer::state(filterB);
    EXPECT_EQ(a.historyIndex, b.historyIndex) << where;
    EXPECT_TRUE(sameBits(a.history, b.history, sizeof a.history)) << where;
    EXPECT_TRUE(sameBits(a.fixedStates, b.fixedStates, sizeof a.fixedStates)) << where;
    EXPECT_TRUE(sameBits(a.pairState, b.pairState, sizeof a.pairState)) << where;
    EXPECT_TRUE(sameBits(a.resonatorStates, b.resonatorStates, sizeof a.resonatorStates)) << where;
}

// Weights of any sign and size, poles anywhere inside the unit circle (some near it, where the
// resonators ring for long), so every term of every sum matters.
CoefficientSet randomSet(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> weight(-1.0, 1.0);
    std::uniform_real_distribution<double> radius(0.3, 0.9999);
    std::uniform_real_distribution<double> angle(-3.14159, 3.14159);
    CoefficientSet set = {};
    for (double& t : set.taps) t = weight(rng);
    for (double& g : set.fixedGains) g = 10.0 * weight(rng);
    for (int k = 0; k < kResonatorCount; ++k) {
        set.residues[k][0] = weight(rng);
        set.residues[k][1] = weight(rng);
        const double r = radius(rng);
        const double a = angle(rng);
        set.poles[k][0] = r * std::cos(a);
        set.poles[k][1] = r * std::sin(a);
    }
    return set;
}

// The kernels read the fixed sections of the design rate from memory: those of 44100 Hz, the
// stored table, and those of another rate, so that a kernel that kept a constant of the stored
// table anywhere differs from the reference.
const FixedSections kOtherRate = fixedSectionsAt(96000.0);
const FixedSections* const kSectionSets[] = {&kStoredSections, &kOtherRate};

std::vector<float> randomInput(std::mt19937_64& rng, std::size_t frames) {
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> x(frames);
    for (float& v : x) v = sample(rng);
    return x;
}

// Every run length from 1 to kRunFrames, each starting at a different history index, with one
// slot alone and blended towards the other, from either slot: outputs and states must equal
// the per-sample kernel's after every run.
TEST(FilterBlockTest, RunsEqualPerSampleKernelBitForBit) {
    const auto scratch = std::make_unique<RunScratch>();
    std::mt19937_64 rng(20261221);
    for (int trial = 0; trial < 4; ++trial) {
        const FixedSections& sections = *kSectionSets[trial % 2];
        const CoefficientSet slots[2] = {randomSet(rng), randomSet(rng)};
        ChannelFilter reference;
        // Ring both slots' resonators up first, so neither starts from zero.
        const std::vector<float> warm = randomInput(rng, 97);
        for (float x : warm) reference.processSample(x, slots, 0, 0.5, sections);
        ChannelFilter fast = reference;

        std::uniform_real_distribution<double> fade(1e-6, 1.0);
        for (std::int32_t frames = 1; frames <= kRunFrames; ++frames) {
            const std::int32_t active = (frames / 3) % 2;
            const bool blending = frames % 2 == 0;
            const std::vector<float> in = randomInput(rng, static_cast<std::size_t>(frames));
            std::vector<double> weights(static_cast<std::size_t>(frames));
            for (double& w : weights) w = fade(rng);

            // In double: a float output would hide a sum added in another order.
            std::vector<double> expected(in.size());
            for (std::int32_t f = 0; f < frames; ++f) {
                const double w = blending ? weights[f] : 0.0;
                expected[f] = reference.processSample(in[f], slots, active, w, sections);
            }
            std::vector<double> out(in.size());
            processRun(fast, slots, sections, active, blending ? weights.data() : nullptr,
                       in.data(), out.data(), frames, *scratch);

            ASSERT_TRUE(sameBits(out.data(), expected.data(), out.size() * sizeof(double)))
                << "trial " << trial << ", run of " << frames;
            expectSameChannel(fast, reference, "after a run");
        }
    }
}

// One stereo run of `frames` fresh inputs (left drawn first) through the per-sample kernel on
// `reference` and through `run` (a block kernel with processRunStereo's arguments) on `fast`:
// the outputs and the channels afterwards must agree to the bit.
template <typename Run>
void expectStereoRunEqualsPerSampleKernel(Run run, ChannelFilter (&fast)[2],
                                          ChannelFilter (&reference)[2],
                                          const CoefficientSet slots[2],
                                          const FixedSections& sections, std::int32_t active,
                                          const double* weights, std::int32_t frames,
                                          std::mt19937_64& rng, const std::string& what) {
    std::vector<float> in[2];
    std::vector<double> expected[2];
    std::vector<double> out[2];
    for (int ch = 0; ch < 2; ++ch) {
        in[ch] = randomInput(rng, static_cast<std::size_t>(frames));
        for (std::int32_t f = 0; f < frames; ++f) {
            const double w = weights != nullptr ? weights[f] : 0.0;
            expected[ch].push_back(
                reference[ch].processSample(in[ch][f], slots, active, w, sections));
        }
        out[ch].resize(in[ch].size());
    }
    run(fast[0], fast[1], slots, sections, active, weights, in[0].data(), in[1].data(),
        out[0].data(), out[1].data(), frames);
    for (int ch = 0; ch < 2; ++ch) {
        ASSERT_TRUE(sameBits(out[ch].data(), expected[ch].data(), out[ch].size() * sizeof(double)))
            << what << ", channel " << ch << ", run of " << frames;
        expectSameChannel(fast[ch], reference[ch], what.c_str());
    }
}

// Both channels in one pass, each from its own state, with one slot alone and blended towards
// the other: the same as the per-sample kernel on each.
TEST(FilterBlockTest, StereoRunsEqualPerSampleKernelBitForBit) {
    const auto scratch = std::make_unique<RunScratch>();
    std::mt19937_64 rng(31);
    for (const FixedSections* sections : kSectionSets) {
        const CoefficientSet slots[2] = {randomSet(rng), randomSet(rng)};
        ChannelFilter reference[2];
        for (ChannelFilter& channel : reference) {
            for (float x : randomInput(rng, 61))
                channel.processSample(x, slots, 1, 0.25, *sections);
        }
        ChannelFilter fast[2] = {reference[0], reference[1]};
        std::uniform_real_distribution<double> fade(1e-6, 1.0);
        for (std::int32_t frames = 1; frames <= kRunFrames; ++frames) {
            const std::int32_t active = (frames / 2) % 2;
            const bool blending = frames % 2 == 0;
            std::vector<double> weights(static_cast<std::size_t>(frames));
            for (double& w : weights) w = fade(rng);
            ASSERT_NO_FATAL_FAILURE(expectStereoRunEqualsPerSampleKernel(
                [&](auto&&... args) { processRunStereo(args..., *scratch); }, fast, reference,
                slots, *sections, active, blending ? weights.data() : nullptr, frames, rng,
                "after a stereo run"));
        }
    }
}

// A channel in any state, not only one the per-sample kernel left (its history still stored
// twice): rows 2 and 3 need not be the pair's doubled state, and the run's first frame must
// still read them as they are. Short runs (single frames only, one group of four and a
// remainder) and long ones.
TEST(FilterBlockTest, RunsFromArbitraryStatesEqualPerSampleKernel) {
    const auto scratch = std::make_unique<RunScratch>();
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    const CoefficientSet slots[2] = {randomSet(rng), randomSet(rng)};
    for (const std::int32_t frames : {1, 3, 4, 5, 7, 8, 9, 64}) {
        const FixedSections& sections = *kSectionSets[frames % 2];
        ChannelFilter reference;
        ChannelState& states = Peer::state(reference);
        for (int d = 0; d < kTapCount; ++d) {
            states.history[d] = states.history[d + kTapCount] = value(rng);
        }
        for (double& v : states.fixedStates) v = value(rng);
        for (double& v : states.pairState) v = value(rng);
        for (auto& slot : states.resonatorStates) {
            for (auto& z : slot) z[0] = value(rng), z[1] = value(rng);
        }
        states.historyIndex = frames % kTapCount;
        ChannelFilter fast = reference;
        ChannelFilter stereo[2] = {reference, reference};
        const std::vector<float> in = randomInput(rng, static_cast<std::size_t>(frames));
        std::vector<double> expected(in.size());
        for (std::int32_t f = 0; f < frames; ++f) {
            expected[f] = reference.processSample(in[f], slots, 1, 0.0, sections);
        }
        std::vector<double> out(in.size());
        std::vector<double> outL(in.size());
        std::vector<double> outR(in.size());
        processRun(fast, slots, sections, 1, nullptr, in.data(), out.data(), frames, *scratch);
        processRunStereo(stereo[0], stereo[1], slots, sections, 1, nullptr, in.data(), in.data(),
                         outL.data(), outR.data(), frames, *scratch);
        const std::size_t bytes = out.size() * sizeof(double);
        EXPECT_TRUE(sameBits(out.data(), expected.data(), bytes)) << "run of " << frames;
        EXPECT_TRUE(sameBits(outL.data(), expected.data(), bytes)) << "run of " << frames;
        EXPECT_TRUE(sameBits(outR.data(), expected.data(), bytes)) << "run of " << frames;
        expectSameChannel(fast, reference, "mono");
        expectSameChannel(stereo[0], reference, "left");
        expectSameChannel(stereo[1], reference, "right");
    }
}

// The kernels this target does not run through processRunStereo, built here on their own for
// the baseline: the portable one on every target, with two frames a recursion step and with
// four; the target's baseline kernel, which processors with the wider unit never take (on
// x86-64 the SSE2 one, on 32-bit ARM the VFP one); and the wider unit's kernel where it runs on
// the baseline too (32-bit ARM's four frames a step, in sixteen registers here).
template <typename Kernel>
void expectKernelEqualsPerSampleKernel(const char* name) {
    const auto scratch = std::make_unique<RunScratch>();
    std::mt19937_64 rng(77);
    for (const FixedSections* sections : kSectionSets) {
        const CoefficientSet slots[2] = {randomSet(rng), randomSet(rng)};
        ChannelFilter reference[2];
        for (ChannelFilter& channel : reference) {
            for (float x : randomInput(rng, 45))
                channel.processSample(x, slots, 0, 0.75, *sections);
        }
        ChannelFilter fast[2] = {reference[0], reference[1]};
        std::uniform_real_distribution<double> fade(1e-6, 1.0);
        for (std::int32_t frames = 1; frames <= kRunFrames; ++frames) {
            for (const bool blending : {false, true}) {
                const std::int32_t active = (frames / 5) % 2;
                std::vector<double> weights(static_cast<std::size_t>(frames));
                for (double& w : weights) w = fade(rng);
                ASSERT_NO_FATAL_FAILURE(expectStereoRunEqualsPerSampleKernel(
                    [&](ChannelFilter& left, ChannelFilter& right, auto&&... args) {
                        runStereo<Kernel>(Peer::state(left), Peer::state(right), args..., *scratch);
                    },
                    fast, reference, slots, *sections, active, blending ? weights.data() : nullptr,
                    frames, rng, std::string(name) + (blending ? ", fading" : "")));
            }
        }
    }
}

TEST(FilterBlockTest, EveryKernelEqualsPerSampleKernelBitForBit) {
    expectKernelEqualsPerSampleKernel<PortableKernel>("portable kernel");
    expectKernelEqualsPerSampleKernel<PortableKernelOf<4>>("portable kernel, four frames a step");
#if ORVANE_WIDE_UNIT
    expectKernelEqualsPerSampleKernel<BaselineKernel>("the target's baseline kernel");
#endif
#if ORVANE_ISA_ARMHF
    expectKernelEqualsPerSampleKernel<WideKernel>("32-bit ARM kernel, four frames a step");
#endif
}

TEST(FilterBlockTest, RunMayOverwriteItsInput) {
    const auto scratch = std::make_unique<RunScratch>();
    std::mt19937_64 rng(7);
    const CoefficientSet slots[2] = {randomSet(rng), randomSet(rng)};
    ChannelFilter reference;
    ChannelFilter fast;
    std::vector<float> buffer = randomInput(rng, static_cast<std::size_t>(kRunFrames));
    std::vector<float> expected(buffer.size());
    for (std::size_t f = 0; f < buffer.size(); ++f) {
        expected[f] =
            static_cast<float>(reference.processSample(buffer[f], slots, 1, 0.0, kStoredSections));
    }
    processRun(fast, slots, kStoredSections, 1, nullptr, buffer.data(), buffer.data(), kRunFrames,
               *scratch);
    EXPECT_TRUE(sameBits(buffer.data(), expected.data(), buffer.size() * sizeof(float)));
}

// -0.0 through a silent set: each frame's sum starts from +0.0, as the per-sample kernel's does.
TEST(FilterBlockTest, SignOfZeroOutputMatches) {
    const auto scratch = std::make_unique<RunScratch>();
    CoefficientSet slots[2] = {};
    slots[0].taps[kTapCount - 1] = 1.0;
    ChannelFilter reference;
    ChannelFilter fast;
    const float in[3] = {-0.0f, 0.0f, -0.0f};
    float out[3];
    processRun(fast, slots, kStoredSections, 0, nullptr, in, out, 3, *scratch);
    for (int f = 0; f < 3; ++f) {
        const float expected =
            static_cast<float>(reference.processSample(in[f], slots, 0, 0.0, kStoredSections));
        EXPECT_TRUE(sameBits(&out[f], &expected, sizeof(float))) << "frame " << f;
    }
}

}  // namespace
}  // namespace filter
