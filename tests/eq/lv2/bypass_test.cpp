// The bypass switch (the port designated lv2:enabled) through the bundle's binary: off, the
// outputs are the inputs delayed by the 16 frames of latency, bit for bit, so that a host's
// latency compensation keeps both paths aligned; switching fades over 448 frames between the
// effect's output and that delayed input, each output sample between the two; the effect runs
// on all the while, so that once faded back in its output is that of an instance never
// bypassed, bit for bit. Toggled every block, the output stays between the two paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "eq/eq_parameters.h"
#include "tests/eq/lv2/pair.h"

namespace {

using lv2test::Bundle;
using lv2test::EqualizerInstance;

constexpr std::uint32_t kLatency = 16;
constexpr std::uint32_t kFade = 448;

// The bundle's equalizer with a clear boost, so that its output and its input differ.
class Lv2Bypass : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(bundle.descriptor(), nullptr);
        for (EqualizerInstance* eq : {&reference, &bypassed}) {
            ASSERT_NE(eq->handle, nullptr);
            eq->control[eq::kMidBellGain] = 6.0f;
            eq->control[eq::kMidBellFreq] = 1000.0f;
            eq->control[eq::kHighShelfGain] = -6.0f;
        }
    }

    // One block of `frames` frames of the signal from `at` on through both instances.
    void play(std::uint32_t at, std::uint32_t frames) {
        for (EqualizerInstance* eq : {&reference, &bypassed}) {
            std::copy_n(&input.left[at], frames, eq->inL.begin());
            std::copy_n(&input.right[at], frames, eq->inR.begin());
            eq->run(frames);
        }
    }
    // The input `kLatency` frames before frame `at` of the signal (silence before it starts).
    float delayed(const std::vector<float>& channel, std::uint32_t at) const {
        return at < kLatency ? 0.0f : channel[at - kLatency];
    }
    bool sameBits(float a, float b) const { return std::memcmp(&a, &b, sizeof a) == 0; }

    Bundle bundle;
    EqualizerInstance reference{bundle.descriptor()};
    EqualizerInstance bypassed{bundle.descriptor()};
    const eqtest::Stereo input = lv2test::testSignal(44100, 5);
};

TEST_F(Lv2Bypass, OffFromTheStartPassesTheInputDelayedByTheLatency) {
    bypassed.enable = 0.0f;
    reference.activate();
    bypassed.activate();
    for (std::uint32_t at = 0; at < 4096; at += 512) {
        play(at, 512);
        for (std::uint32_t i = 0; i < 512; ++i) {
            ASSERT_TRUE(sameBits(bypassed.outL[i], delayed(input.left, at + i))) << at + i;
            ASSERT_TRUE(sameBits(bypassed.outR[i], delayed(input.right, at + i))) << at + i;
        }
    }
    // The effect was playing all the while: its output differs from the input.
    EXPECT_NE(reference.outL[100], delayed(input.left, 4096 - 512 + 100));
}

TEST_F(Lv2Bypass, FadesOutAndBackInWithoutAJumpAndEndsAsTheNeverBypassedInstance) {
    reference.activate();
    bypassed.activate();
    std::uint32_t at = 0;
    const std::uint32_t block = 64;
    for (; at < 2048; at += block) play(at, block);
    // Off: a fade from the effect's output to the delayed input, then the delayed input.
    bypassed.enable = 0.0f;
    std::uint32_t faded = 0;
    for (std::uint32_t end = at + kFade + 2 * block; at < end; at += block) {
        play(at, block);
        for (std::uint32_t i = 0; i < block; ++i, ++faded) {
            const float wet = reference.outL[i];
            const float dry = delayed(input.left, at + i);
            const float out = bypassed.outL[i];
            ASSERT_GE(out, std::min(wet, dry) - 1e-6f) << faded;
            ASSERT_LE(out, std::max(wet, dry) + 1e-6f) << faded;
            if (faded >= kFade) {
                ASSERT_TRUE(sameBits(out, dry)) << faded;
            }
        }
    }
    // On again: back to the effect's own output, bit for bit, once the fade is done.
    bypassed.enable = 1.0f;
    faded = 0;
    for (std::uint32_t end = at + kFade + 2 * block; at < end; at += block) {
        play(at, block);
        for (std::uint32_t i = 0; i < block; ++i, ++faded) {
            const float wet = reference.outR[i];
            const float dry = delayed(input.right, at + i);
            ASSERT_GE(bypassed.outR[i], std::min(wet, dry) - 1e-6f) << faded;
            ASSERT_LE(bypassed.outR[i], std::max(wet, dry) + 1e-6f) << faded;
            if (faded >= kFade) {
                ASSERT_TRUE(sameBits(bypassed.outR[i], wet)) << faded;
            }
        }
    }
}

TEST_F(Lv2Bypass, ToggledEveryBlockStaysBetweenTheTwoPathsInPlaceToo) {
    reference.activate();
    bypassed.activate();
    std::uint32_t at = 0;
    for (int b = 0; b < 200; ++b) {
        const std::uint32_t n = 1 + static_cast<std::uint32_t>(b * 37 % 300);
        bypassed.enable = b % 2 == 0 ? 0.0f : 1.0f;
        if (b % 3 == 0) {
            // In place: the host's input buffer is the output buffer.
            std::copy_n(&input.left[at], n, reference.inL.begin());
            std::copy_n(&input.right[at], n, reference.inR.begin());
            reference.run(n);
            std::copy_n(&input.left[at], n, bypassed.outL.begin());
            std::copy_n(&input.right[at], n, bypassed.outR.begin());
            bypassed.connectAudio(bypassed.outL.data(), bypassed.outR.data(), bypassed.outL.data(),
                                  bypassed.outR.data());
            bypassed.run(n);
            bypassed.connectOwn();
        } else {
            play(at, n);
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            const float wet = reference.outL[i];
            const float dry = delayed(input.left, at + i);
            ASSERT_TRUE(std::isfinite(bypassed.outL[i])) << b;
            ASSERT_GE(bypassed.outL[i], std::min(wet, dry) - 1e-6f) << b << " " << i;
            ASSERT_LE(bypassed.outL[i], std::max(wet, dry) + 1e-6f) << b << " " << i;
        }
        at += n;
    }
}

// An unconnected switch, or a NaN on it, leaves the effect in: the output is the reference's.
TEST_F(Lv2Bypass, UnconnectedOrNaNSwitchKeepsTheEffectIn) {
    bypassed.connect(bypassed.enablePort(), nullptr);
    reference.activate();
    bypassed.activate();
    play(0, 512);
    bypassed.connect(bypassed.enablePort(), &bypassed.enable);
    bypassed.enable = std::nanf("");
    play(512, 512);
    EXPECT_EQ(0, std::memcmp(reference.outL.data(), bypassed.outL.data(), 512 * sizeof(float)));
}

// LV2 reads the enabled designation as "below or at zero: off". Each value in turn, on a fresh
// pair: zero and every negative value bypass from the first block (the delayed input, bit for
// bit); a NaN, as documented, and every positive value leave the effect in.
TEST_F(Lv2Bypass, ZeroAndEveryNegativeValueBypassNaNAndPositiveOnesDoNot) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float off[] = {
        0.0f, -0.0f, -1.0f, -0.5f, -1e-42f, -kInf, -std::numeric_limits<float>::max()};
    const float on[] = {std::nanf(""), 1.0f, 0.5f, 1e-42f, kInf};
    for (float value : off) {
        EqualizerInstance eq(bundle.descriptor());
        eq.control[eq::kMidBellGain] = 6.0f;
        eq.enable = value;
        eq.activate();
        std::copy_n(input.left.begin(), 512, eq.inL.begin());
        eq.run(512);
        for (std::uint32_t i = 0; i < 512; ++i) {
            ASSERT_TRUE(sameBits(eq.outL[i], delayed(input.left, i))) << value << " " << i;
        }
    }
    reference.activate();
    play(0, 512);
    for (float value : on) {
        EqualizerInstance eq(bundle.descriptor());
        eq.control[eq::kMidBellGain] = 6.0f;
        eq.control[eq::kMidBellFreq] = 1000.0f;
        eq.control[eq::kHighShelfGain] = -6.0f;
        eq.enable = value;
        eq.activate();
        std::copy_n(input.left.begin(), 512, eq.inL.begin());
        std::copy_n(input.right.begin(), 512, eq.inR.begin());
        eq.run(512);
        EXPECT_EQ(0, std::memcmp(reference.outL.data(), eq.outL.data(), 512 * sizeof(float)))
            << value;
    }
}

// A bypass set before the first block starts the instance bypassed, without a fade, in every
// order a host may make its calls: activate() before connect_port (Debian's lv2file, ffmpeg),
// the switch set between activate() and the first run(), no activate() at all, and a second
// switch-on after a run.
TEST_F(Lv2Bypass, BypassedBeforeTheFirstBlockStartsBypassedWhateverTheOrderOfCalls) {
    struct Case {
        const char* what;
        void (*before)(EqualizerInstance&);
    };
    const Case cases[] = {
        {"connected, then activated",
         [](EqualizerInstance& eq) {
             eq.enable = 0.0f;
             eq.activate();
         }},
        {"activated before the switch was connected",
         [](EqualizerInstance& eq) {
             eq.connect(eq.enablePort(), nullptr);
             eq.activate();
             eq.enable = 0.0f;
             eq.connect(eq.enablePort(), &eq.enable);
         }},
        {"activated before any port was connected",
         [](EqualizerInstance& eq) {
             for (std::uint32_t port = 0; port <= eq.latencyPort(); ++port)
                 eq.connect(port, nullptr);
             eq.activate();
             eq.enable = 0.0f;
             for (std::uint32_t k = 0; k < eq.portParameter.size(); ++k) {
                 eq.connect(k, &eq.control[static_cast<std::size_t>(eq.portParameter[k])]);
             }
             eq.connect(eq.enablePort(), &eq.enable);
             eq.connectOwn();
             eq.connect(eq.latencyPort(), &eq.latency);
         }},
        {"set between activate and the first run",
         [](EqualizerInstance& eq) {
             eq.activate();
             eq.enable = 0.0f;
         }},
        {"never activated", [](EqualizerInstance& eq) { eq.enable = 0.0f; }},
        {"switched on again after a run",
         [](EqualizerInstance& eq) {
             eq.activate();
             eq.run(64);
             eq.deactivate();
             eq.enable = 0.0f;
             eq.activate();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EqualizerInstance eq(bundle.descriptor());
        eq.control[eq::kMidBellGain] = 6.0f;
        c.before(eq);
        std::copy_n(input.left.begin(), 512, eq.inL.begin());
        std::copy_n(input.right.begin(), 512, eq.inR.begin());
        eq.run(512);
        for (std::uint32_t i = 0; i < 512; ++i) {
            ASSERT_TRUE(sameBits(eq.outL[i], delayed(input.left, i))) << i;
            ASSERT_TRUE(sameBits(eq.outR[i], delayed(input.right, i))) << i;
        }
    }
}

// A fade back in that ends inside a block, with an infinite input sample among the last frames
// before it: every output frame after the fade is the never-bypassed twin's, finite.
TEST_F(Lv2Bypass, AFadeThatEndsInsideABlockLetsNoInfinityThrough) {
    reference.activate();
    bypassed.activate();
    play(0, 1024);
    for (EqualizerInstance* eq : {&reference, &bypassed}) {
        eq->inL[0] = input.left[1024];
        eq->inR[0] = std::numeric_limits<float>::infinity();
    }
    bypassed.enable = 0.0f;
    reference.run(1);
    bypassed.run(1);
    bypassed.enable = 1.0f;
    // The infinity's own block is lost to it on both; the next 17 frames are what matters.
    play(1025, 17);
    for (std::uint32_t i = 0; i < 17; ++i) {
        ASSERT_TRUE(std::isfinite(bypassed.outR[i])) << i;
        ASSERT_TRUE(sameBits(bypassed.outR[i], reference.outR[i])) << i;
    }
}

}  // namespace

// The fade lasts as long at every rate: 448 frames at 44.1 kHz, about 10 ms, and so 975 frames
// for the any-rate edition at 96 kHz; the default edition counts its 448 at any rate.
TEST(Lv2BypassFade, LastsTheSameTimeAtTheAnyRateEditionsRate) {
    Bundle bundle;
    const struct {
        std::uint32_t descriptor;
        double rate;
        std::uint32_t frames;
    } cases[] = {{0, 44100.0, 448}, {0, 96000.0, 448}, {1, 44100.0, 448}, {1, 96000.0, 975}};
    const eqtest::Stereo input = lv2test::testSignal(8192, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "descriptor " << c.descriptor << ", " << c.rate);
        EqualizerInstance eq(bundle.entry(c.descriptor),
                             lv2test::InstanceOptions{c.rate, true, 4096});
        eq.control[eq::kMidBellGain] = 6.0f;
        eq.activate();
        std::copy_n(input.left.begin(), 1024, eq.inL.begin());
        eq.run(1024);
        eq.enable = 0.0f;
        // The first frame from which on the output is the delayed input alone.
        const std::uint32_t block = 2048;
        std::copy_n(&input.left[1024], block, eq.inL.begin());
        eq.run(block);
        std::uint32_t dryFrom = block;
        while (dryFrom > 0 && eq.outL[dryFrom - 1] == input.left[1024 + dryFrom - 1 - kLatency]) {
            --dryFrom;
        }
        EXPECT_NEAR(dryFrom, c.frames, 1.0);
    }
}
