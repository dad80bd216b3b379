/*
 * Checks the per-sample filter against results that can be worked out by hand, and its shortcuts
 * against the filter itself. Impulse responses are compared with closed forms, first one part at a
 * time and then with a whole random set. The later tests follow the state held in ChannelFilter,
 * which they set and read through the test peer: the history index, the two slots' resonators and
 * the two slow fixed states. Copying a filter copies that state, so two filters can start alike
 * and take different paths.
 */
#include "filter/filter_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "tests/filter/filter_peer.h"
#include "tests/filter/random_set.h"

namespace filter {
namespace {

using Peer = testsupport::FilterPeer;
using Cx = std::complex<double>;

// The sections of 44100 Hz and of another rate, whose values the filter must read as given.
const FixedSections kOtherRate = fixedSectionsAt(96000.0);
const FixedSections* const kSectionSets[] = {&kStoredSections, &kOtherRate};

// Feeds 1 and then zeros to a fresh filter, so frame n of the result is h[n]. Slot 0 runs alone at
// blend weight 0, and the empty set only fills the other slot.
std::vector<double> impulseResponse(const CoefficientSet& set, int frames,
                                    const FixedSections& sections = kStoredSections) {
    const CoefficientSet slots[2] = {set, {}};
    ChannelFilter filter;
    std::vector<double> out;
    for (int n = 0; n < frames; ++n) {
        out.push_back(filter.processSample(n == 0 ? 1.0 : 0.0, slots, 0, 0.0, sections));
    }
    return out;
}

TEST(ChannelFilterTest, SingleTapPassesOrDelaysInput) {
    struct Case {
        int tap;
        int delay;
    };
    // Tap 32 weighs the newest sample and tap 0 the oldest, so the delay is 32 minus the tap: tap
    // 20 gives 12 frames.
    for (const Case c : {Case{32, 0}, Case{0, 32}, Case{20, 12}}) {
        CoefficientSet slots[2] = {};
        slots[0].taps[c.tap] = 1.0;
        ChannelFilter filter;
        Lcg rng(12345u);
        std::vector<double> in;
        for (int n = 0; n < 100; ++n) {
            in.push_back(rng.next());
            const double y = filter.processSample(in.back(), slots, 0, 0.0, kStoredSections);
            const double expected = n >= c.delay ? in[n - c.delay] : 0.0;
            // Exact equality holds because the one nonzero weight is 1 and every other term adds
            // zero.
            ASSERT_EQ(y, expected) << "tap " << c.tap << " frame " << n;
        }
    }
}

TEST(ChannelFilterTest, RealSectionImpulseIsDelayedOnePoleDecay) {
    // Rows 2 and 3 are left out because they form the complex pair, which has no real pole of its
    // own.
    for (int j : {0, 4, 9, 15}) {
        CoefficientSet set = {};
        set.fixedGains[j] = 1.0;
        const std::vector<double> h = impulseResponse(set, 400);
        const double p = kStoredSections.poles[j];
        for (int n = 0; n < 400; ++n) {
            const double expected = n < 17 ? 0.0 : (1.0 - p) * std::pow(p, n - 17);
            // The tolerance shrinks with the response, whose peak is 1 - p: for p = 0.999 the peak
            // is 0.001 and the tolerance 1e-16. A fixed 1e-13 would be loose for the slowest
            // poles.
            ASSERT_NEAR(h[n], expected, 1e-13 * (1.0 - p)) << "section " << j << " frame " << n;
        }
    }
}

// With a real residue and pole, the two conjugate halves are equal and simply add: 0.6 at frame
// 17, 0.582 at frame 18.
TEST(ChannelFilterTest, RealResonatorImpulseIsTwiceResidueTimesPolePower) {
    CoefficientSet set = {};
    set.residues[1][0] = 0.3;
    set.poles[1][0] = 0.97;
    const std::vector<double> h = impulseResponse(set, 300);
    for (int n = 0; n < 300; ++n) {
        const double expected = n < 17 ? 0.0 : 2.0 * 0.3 * std::pow(0.97, n - 17);
        ASSERT_NEAR(h[n], expected, 1e-14) << "frame " << n;
    }
}

// Every part of the structure at once against its closed form: direct taps on x[n - d], each
// real section (1 - p) p^(n-17), the pair 2 Re((g2 + i g3) c P^(n-17)), each resonator
// 2 Re(r p^(n-17)).
// At 44100 Hz and at another rate, whose poles the filter reads from its sections.
TEST(ChannelFilterTest, ImpulseResponseOfFullSetMatchesClosedForm) {
    Lcg rng(12345u);
    const CoefficientSet set = randomSet(rng);
    const int frames = 600;
    for (const FixedSections* sections : kSectionSets) {
        const std::vector<double> h = impulseResponse(set, frames, *sections);
        const Cx pairPole(sections->pairRe, sections->pairIm);
        for (int n = 0; n < frames; ++n) {
            // The direct taps end at frame 32, with tap 0. Frame 20, for instance, takes taps[12]
            // and also every recursive part at m = 3.
            double expected = n < kTapCount ? set.taps[kTapCount - 1 - n] : 0.0;
            if (n >= 17) {
                const int m = n - 17;
                for (int j = 0; j < kFixedCount; ++j) {
                    // The pair's two rows share one complex pole, so they are added together
                    // below.
                    if (j == kPairFirstRow || j == kPairFirstRow + 1) continue;
                    const double p = sections->poles[j];
                    expected += set.fixedGains[j] * sections->gains[j] * std::pow(p, m);
                }
                const Cx g(set.fixedGains[2], set.fixedGains[3]);
                expected += 2.0 * (g * sections->pairGain * std::pow(pairPole, m)).real();
                for (int k = 0; k < kResonatorCount; ++k) {
                    const Cx r(set.residues[k][0], set.residues[k][1]);
                    const Cx p(set.poles[k][0], set.poles[k][1]);
                    expected += 2.0 * (r * std::pow(p, m)).real();
                }
            }
            ASSERT_NEAR(h[n], expected, 1e-12) << "frame " << n;
        }
    }
}

// Frame 0 leaves 32, frame 32 leaves 0 and frame 33 wraps back to 32, so 35 frames show a full
// cycle and the start of the next.
TEST(ChannelFilterTest, HistoryIndexCountsDownAndWraps) {
    const CoefficientSet slots[2] = {};
    ChannelFilter filter;
    std::vector<int> seen;
    for (int n = 0; n < 35; ++n) {
        filter.processSample(0.0, slots, 0, 0.0, kStoredSections);
        seen.push_back(Peer::state(filter).historyIndex);
    }
    for (int n = 0; n < 33; ++n) EXPECT_EQ(seen[n], 32 - n);
    EXPECT_EQ(seen[33], 32);
    EXPECT_EQ(seen[34], 31);
}

// Each filter keeps its own states, so the two single-slot runs give the ends of the blend: at
// weight 0.25 the output is 0.75 a + 0.25 b. The comparison allows for rounding, as the filter may
// add its terms in another order.
TEST(ChannelFilterTest, BlendsTowardsOtherSlotAndLeavesItStillAtWeightZero) {
    Lcg rng(12345u);
    const CoefficientSet slots[2] = {randomSet(rng), randomSet(rng)};
    ChannelFilter both;
    ChannelFilter onlyA;
    ChannelFilter onlyB;
    for (int n = 0; n < 200; ++n) {
        const double x = rng.next();
        const double a = onlyA.processSample(x, slots, 0, 0.0, kStoredSections);
        const double b = onlyB.processSample(x, slots, 1, 0.0, kStoredSections);
        const double y = both.processSample(x, slots, 0, 0.25, kStoredSections);
        ASSERT_NEAR(y, a + 0.25 * (b - a), 1e-12) << "frame " << n;
    }
    // Running slot 0 alone never moves slot 1's resonators.
    for (const auto& z : Peer::state(onlyA).resonatorStates[1]) {
        EXPECT_EQ(z[0], 0.0);
        EXPECT_EQ(z[1], 0.0);
    }
}

// With silent input and only the two slow states set, the set's taps and resonators have nothing
// to act on, so the short tail routine must give the full filter's output, rounded to float,
// exactly.
TEST(ChannelFilterTest, TailSampleEqualsFullFilterOnSlowModesAlone) {
    Lcg rng(12345u);
    const CoefficientSet slots[2] = {randomSet(rng), {}};
    for (const FixedSections* sections : kSectionSets) {
        ChannelFilter full;
        Peer::state(full).fixedStates[0] = 0.7;
        Peer::state(full).fixedStates[1] = -0.4;
        // A nonzero start makes any movement visible: over 1000 frames the full filter's index
        // goes from 5 to 28, while the tail's must stay at 5.
        Peer::state(full).historyIndex = 5;
        ChannelFilter tail = full;
        for (int n = 0; n < 1000; ++n) {
            const float expected =
                static_cast<float>(full.processSample(0.0, slots, 0, 0.0, *sections));
            ASSERT_EQ(tail.tailSample(slots[0], *sections), expected) << "frame " << n;
        }
        EXPECT_DOUBLE_EQ(Peer::state(tail).fixedStates[0], Peer::state(full).fixedStates[0]);
        EXPECT_DOUBLE_EQ(Peer::state(tail).fixedStates[1], Peer::state(full).fixedStates[1]);
        EXPECT_EQ(Peer::state(tail).historyIndex, 5);  // the tail leaves the history alone
    }
}

// The set is silent because only the states are compared; they decay whatever the output gains
// are.
TEST(ChannelFilterTest, AdvancingSlowModesAtOnceMatchesRepeatedTailSamples) {
    const CoefficientSet set = {};
    for (const FixedSections* sections : kSectionSets) {
        for (std::int64_t k : {std::int64_t{1}, std::int64_t{4410}, std::int64_t{300000}}) {
            ChannelFilter stepped;
            Peer::state(stepped).fixedStates[0] = 1.0;
            Peer::state(stepped).fixedStates[1] = -2.0;
            ChannelFilter jumped = stepped;
            jumped.advanceSlowModes(k, *sections);
            // Ten ordinary frames after the jump show that the decay carries on correctly from the
            // state it left, against k + 10 single steps.
            for (int m = 0; m < 10; ++m) jumped.tailSample(set, *sections);
            for (std::int64_t i = 0; i < k + 10; ++i) stepped.tailSample(set, *sections);
            for (int j : {0, 1}) {
                // The tolerance is relative because the states get very small: a time constant of
                // 16 000 frames leaves about 7e-9 of the start after 300 000.
                EXPECT_NEAR(Peer::state(jumped).fixedStates[j], Peer::state(stepped).fixedStates[j],
                            1e-10 * std::fabs(Peer::state(stepped).fixedStates[j]))
                    << "state " << j << " after " << k << " frames";
            }
        }
    }
}

TEST(ChannelFilterTest, SettledIgnoresSlowModesAndRejectsNaN) {
    ChannelFilter filter;
    Peer::state(filter).fixedStates[0] = 1.0;
    Peer::state(filter).fixedStates[1] = 1.0;
    Peer::state(filter).resonatorStates[1][2][0] = 1.0;  // the other slot is not examined
    Peer::state(filter).fixedStates[15] = 1e-23;
    EXPECT_TRUE(filter.isSettled(0));
    EXPECT_FALSE(filter.isSettled(1));
    // The signs are opposite so that a plain sum would cancel to zero and pass; the absolute
    // values add up to 1.2e-23.
    Peer::state(filter).resonatorStates[0][0][0] = 0.6e-23;
    Peer::state(filter).resonatorStates[0][0][1] = -0.6e-23;
    EXPECT_FALSE(filter.isSettled(0));
    Peer::state(filter).resonatorStates[0][0][0] = 0.0;
    // Every ordered comparison with NaN is false, so a check that only looked for states above a
    // limit would let this one through.
    Peer::state(filter).fixedStates[7] = std::nan("");
    EXPECT_FALSE(filter.isSettled(0));
}

TEST(ChannelFilterTest, FiniteCheckFindsNaNOrInfinityInAnyState) {
    ChannelFilter clean;
    // Large but still finite. Its square would overflow to infinity, so a check that squared the
    // states would reject it.
    Peer::state(clean).fixedStates[3] = 1e300;
    EXPECT_TRUE(clean.isFinite());
    ChannelFilter a;
    // The last entry of the history, which holds its 33 samples twice, so the check has to reach
    // the end of the second copy.
    Peer::state(a).history[65] = std::nan("");
    ChannelFilter b;
    Peer::state(b).pairState[1] = INFINITY;
    ChannelFilter c;
    Peer::state(c).resonatorStates[1][2][1] = -INFINITY;
    EXPECT_FALSE(a.isFinite());
    EXPECT_FALSE(b.isFinite());
    EXPECT_FALSE(c.isFinite());
}

}  // namespace
}  // namespace filter
