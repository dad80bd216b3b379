// Block-level behaviour of the equalizer, driven through its AEffect record: the report after a
// reset, the trim ramp, silence, sleep and waking, buffers, design and fade hand-over, bad input.
#include "eq/orvane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "eq/eq_parameters.h"
#include "numeric/elementary.h"
#include "support/fake_host.h"
#include "tests/eq/eq_peer.h"
#include "tests/eq/plugin_instance.h"

namespace eqtest {
namespace {

using Peer = testsupport::EqPeer;

// The states of the left channel's filter inside the effect.
filter::ChannelState& leftStates(eq::Orvane& fx) {
    return Peer::state(Peer::left(Peer::engine(fx)));
}
using testsupport::FakeHost;

Stereo sine(std::size_t frames, double hz, float amplitude = 0.5f) {
    Stereo s(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        const double phase = 2.0 * M_PI * hz * static_cast<double>(n) / 44100.0;
        s.left[n] = amplitude * static_cast<float>(std::sin(phase));
        s.right[n] = amplitude * static_cast<float>(std::cos(1.3 * phase));
    }
    return s;
}

class OrvaneTest : public ::testing::Test {
  protected:
    // Silent blocks of `blockSize` until the effect sleeps; the blocks it took.
    int sleepWithSilence(PluginInstance& p, std::int32_t blockSize, int limit = 400) {
        const Stereo quiet(static_cast<std::size_t>(blockSize));
        Stereo out(static_cast<std::size_t>(blockSize));
        for (int b = 1; b <= limit; ++b) {
            p.block(quiet.left.data(), quiet.right.data(), out.left.data(), out.right.data(),
                    blockSize);
            if (p.fx->isAsleep()) return b;
        }
        return -1;
    }

    std::unique_ptr<FakeHost> host = std::make_unique<FakeHost>();
};

TEST_F(OrvaneTest, FirstBlockAfterResetReportsEveryParameterOnce) {
    PluginInstance p;
    p.set(eq::kMidBellGain, 0.8f);
    host->clear();
    p.silence(64, 64);
    ASSERT_EQ(host->countOf(vst::audioMasterAutomate), eq::kParameterCount);
    int seen = 0;
    for (std::size_t i = 0; i < host->callCount(); ++i) {
        const testsupport::HostCall& call = host->call(i);
        if (call.opcode != vst::audioMasterAutomate) continue;
        EXPECT_EQ(call.index, seen);
        EXPECT_EQ(call.value, 0);
        EXPECT_EQ(call.ptr, nullptr);
        EXPECT_EQ(call.opt, p.get(seen));
        ++seen;
    }
    host->clear();
    p.silence(64, 64);
    EXPECT_EQ(host->countOf(vst::audioMasterAutomate), 0);

    // A state chunk loaded between blocks resets on the audio thread and reports again.
    void* chunk = nullptr;
    const auto size = testsupport::dispatch(p.e, vst::effGetChunk, 0, 0, &chunk);
    const std::vector<std::uint8_t> saved(static_cast<std::uint8_t*>(chunk),
                                          static_cast<std::uint8_t*>(chunk) + size);
    ASSERT_EQ(testsupport::dispatch(p.e, vst::effSetChunk, 0, size,
                                    const_cast<std::uint8_t*>(saved.data())),
              1);
    host->clear();
    p.silence(64, 64);
    EXPECT_EQ(host->countOf(vst::audioMasterAutomate), eq::kParameterCount);
}

TEST_F(OrvaneTest, TrimRampsByTwoThousandthsPerFrameToTarget) {
    PluginInstance p;
    EXPECT_EQ(Peer::trimGain(*p.fx), 1.0f);
    p.set(eq::kTrim, 0.0f);  // -24 dB
    const float target = numeric::powf(10.0f, -24.0f / 20.0f);
    Stereo one(1);
    for (int frame = 1; frame <= 468; ++frame) {
        p.block(one.left.data(), one.right.data(), one.left.data(), one.right.data(), 1);
        ASSERT_NE(Peer::trimGain(*p.fx), target) << "frame " << frame;
        ASSERT_NEAR(Peer::trimGain(*p.fx), 1.0f - 0.002f * frame, 2e-5f) << "frame " << frame;
    }
    p.block(one.left.data(), one.right.data(), one.left.data(), one.right.data(), 1);
    EXPECT_EQ(Peer::trimGain(*p.fx), target);
    EXPECT_NEAR(target, 0.0630957f, 1e-7f);

    // A reset takes the target at once.
    p.set(eq::kTrim, 1.0f);
    testsupport::dispatch(p.e, vst::effMainsChanged, 0, 1);
    EXPECT_EQ(Peer::trimGain(*p.fx), 1.0f);
}

// The editions at the rates they design for, and the default edition at a rate it ignores: the
// frame counts of its times at 44100 Hz whatever the host runs at.
struct TimedCase {
    eq::Edition edition;
    float hostRate;
    double designRate;  // the rate whose seconds the effect counts
};

const TimedCase kTimedCases[] = {
    {eq::Edition::Default, 44100.0f, 44100.0}, {eq::Edition::Default, 96000.0f, 44100.0},
    {eq::Edition::AnyRate, 44100.0f, 44100.0}, {eq::Edition::AnyRate, 48000.0f, 48000.0},
    {eq::Edition::AnyRate, 96000.0f, 96000.0}, {eq::Edition::AnyRate, 192000.0f, 192000.0},
};

// The trim's ramp from full gain to -24 dB lasts as long at every design rate: 469 frames at
// 44.1 kHz.
TEST_F(OrvaneTest, TrimRampLastsTheSameTimeAtEveryDesignRate) {
    for (const TimedCase& c : kTimedCases) {
        PluginInstance p(c.edition, c.hostRate);
        p.set(eq::kTrim, 0.0f);
        const float target = std::pow(10.0f, -24.0f / 20.0f);
        Stereo one(1);
        int frames = 0;
        while (Peer::trimGain(*p.fx) != target && frames < 10000) {
            p.block(one.left.data(), one.right.data(), one.left.data(), one.right.data(), 1);
            ++frames;
        }
        // Each count ends on a whole frame: within a frame at 44.1 kHz of each other.
        EXPECT_NEAR(frames / c.designRate, 469.0 / 44100.0, 1.0 / 44100.0)
            << "host rate " << c.hostRate;
    }
}

// One second of silence stops the full filter and a second and the latency of quiet frames
// after it the effect sleeps, at every design rate; the default edition counts 44100 and 44116
// frames at every host rate.
TEST_F(OrvaneTest, FallsAsleepAfterStatedQuietFramesAndAnswersExactZeros) {
    for (const TimedCase& c : kTimedCases) {
        SCOPED_TRACE(c.hostRate);
        PluginInstance p(c.edition, c.hostRate);
        // A slow mode still ringing far below audibility: the tail path plays it until sleep.
        leftStates(*p.fx).fixedStates[0] = 1e-8;
        const auto second = static_cast<std::int32_t>(c.designRate);
        Stereo quiet(100);
        Stereo out(100);
        // Silence reaches a second in block ceil(second / 100); from that block on, second + 16
        // quiet frames put the effect to sleep: 882 blocks at 44.1 kHz.
        const int lastAwake = (second + 99) / 100 + (second + 16 + 99) / 100 - 1;
        for (int b = 1; b <= lastAwake; ++b) {
            ASSERT_FALSE(p.fx->isAsleep()) << "block " << b;
            p.block(quiet.left.data(), quiet.right.data(), out.left.data(), out.right.data(), 100);
            ASSERT_LE(Peer::silentFrames(*p.fx), second);
        }
        EXPECT_TRUE(p.fx->isAsleep());
        EXPECT_EQ(Peer::silentFrames(*p.fx), second);
        EXPECT_NE(out.left[99], 0.0f);  // the tail was still audible to the bit

        for (int b = 0; b < 5; ++b) {
            p.block(quiet.left.data(), quiet.right.data(), out.left.data(), out.right.data(), 100);
            for (int i = 0; i < 100; ++i) {
                ASSERT_EQ(out.left[i], 0.0f);
                ASSERT_EQ(out.right[i], 0.0f);
            }
        }
        EXPECT_EQ(Peer::skippedFrames(*p.fx), 500);
    }
}

// What the editions design for, whatever rate the host names: the any-rate edition the host's
// rate within 32-192 kHz, the nearest end of it beyond, and 44.1 kHz for what is not a positive
// number; the default edition 44.1 kHz always. A host that never switches the effect on gets the
// rate it was made with, 44.1 kHz. Each design still ends and plays finite samples.
TEST_F(OrvaneTest, DesignRateOfEveryHostRateAndTheDesignsEnd) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float hostRate;
        double anyRate;
    } cases[] = {{0.0f, 44100.0},     {-48000.0f, 44100.0},  {nan, 44100.0},
                 {inf, 44100.0},      {-inf, 44100.0},       {1.0f, 32000.0},
                 {8000.0f, 32000.0},  {32000.0f, 32000.0},   {44100.5f, 44100.5},
                 {96000.0f, 96000.0}, {192000.0f, 192000.0}, {768000.0f, 192000.0}};
    const Stereo in = sine(256, 1000.0);
    for (const auto& c : cases) {
        for (eq::Edition edition : {eq::Edition::Default, eq::Edition::AnyRate}) {
            SCOPED_TRACE(testing::Message() << "host rate " << c.hostRate << ", edition "
                                            << static_cast<int>(edition));
            PluginInstance p(edition, c.hostRate);
            const double expected = edition == eq::Edition::AnyRate ? c.anyRate : 44100.0;
            EXPECT_EQ(p.fx->designRate(), expected);
            EXPECT_EQ(p.fx->frameTimes().silenceFrames, std::lround(expected));
            p.set(eq::kMidBellGain, gainCell(-6.0));
            Stereo out(256);
            bool finite = true;
            for (int b = 0; b < 40; ++b) {
                p.block(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 256);
                for (std::size_t i = 0; i < out.size(); ++i) {
                    finite = finite && std::isfinite(out.left[i]) && std::isfinite(out.right[i]);
                }
            }
            EXPECT_TRUE(finite);
            EXPECT_TRUE(Peer::engine(*p.fx).idle());
            EXPECT_EQ(Peer::engine(*p.fx).designedSettings().bands[2].gain, -6.0);
        }
    }
    // Never switched on: the block driver's reset designs at the rate the effect was made with.
    PluginInstance never(eq::Edition::AnyRate, 96000.0f, false);
    never.silence(64, 64);
    EXPECT_EQ(never.fx->designRate(), 44100.0);
}

TEST_F(OrvaneTest, WakesOnAnyParameterChangeOrOneNonZeroSample) {
    constexpr std::int32_t kBlock = 4096;
    for (int k = -1; k < eq::kParameterCount; ++k) {
        PluginInstance p;
        ASSERT_GT(sleepWithSilence(p, kBlock), 0);
        Stereo in(kBlock);
        if (k < 0) {
            in.right[kBlock - 1] = 1e-3f;  // the very last sample of channel 1
        } else {
            const float v = p.get(k);
            p.set(k, v < 0.5f ? v + 0.25f : v - 0.25f);
        }
        Stereo out(kBlock);
        p.block(in.left.data(), in.right.data(), out.left.data(), out.right.data(), kBlock);
        EXPECT_EQ(Peer::skippedFrames(*p.fx), 0) << "parameter " << k;
        if (k < 0) {
            EXPECT_FALSE(p.fx->isAsleep());
        }
    }
}

// Writes only make the sleeping block read the cells again: a value written back to what it was
// when the effect fell asleep keeps it asleep, block after block.
TEST_F(OrvaneTest, ValueWrittenBackBeforeTheNextBlockKeepsItAsleep) {
    constexpr std::int32_t kBlock = 4096;
    PluginInstance p;
    ASSERT_GT(sleepWithSilence(p, kBlock), 0);
    const float v = p.get(eq::kMidBellGain);
    p.set(eq::kMidBellGain, v < 0.5f ? v + 0.25f : v - 0.25f);
    p.set(eq::kMidBellGain, v);
    for (int b = 0; b < 3; ++b) {
        p.silence(kBlock, kBlock);
        EXPECT_TRUE(p.fx->isAsleep()) << "block " << b;
        EXPECT_EQ(Peer::skippedFrames(*p.fx), std::int64_t{b + 1} * kBlock) << "block " << b;
    }
}

TEST_F(OrvaneTest, AppliesSkippedFramesToSlowModesExactlyOnce) {
    constexpr std::int32_t kBlock = 4096;
    PluginInstance p;
    leftStates(*p.fx).fixedStates[1] = 1e-8;
    ASSERT_GT(sleepWithSilence(p, kBlock), 0);
    const double atSleep = leftStates(*p.fx).fixedStates[1];
    p.silence(10 * kBlock, kBlock);  // asleep: the state stands still
    EXPECT_EQ(leftStates(*p.fx).fixedStates[1], atSleep);

    // "Reserved 1" wakes the effect without touching the sound: the waking block plays the tail
    // and the effect falls asleep again at its end.
    p.set(eq::kReserved1, 0.5f);
    p.silence(kBlock, kBlock);
    EXPECT_TRUE(p.fx->isAsleep());
    EXPECT_EQ(Peer::skippedFrames(*p.fx), 0);
    const double p1 = filter::kFixedPoles[1].pole;
    EXPECT_NEAR(leftStates(*p.fx).fixedStates[1], atSleep * std::pow(p1, 11.0 * kBlock),
                1e-9 * atSleep);
}

TEST_F(OrvaneTest, InPlaceBuffersGiveSameOutputAsSeparateOnes) {
    PluginInstance separate;
    PluginInstance inPlace;
    const Stereo in = sine(6000, 440.0);
    Stereo out(in.size());
    Stereo io = in;
    for (std::size_t at = 0; at < in.size(); at += 300) {
        if (at == 900) {
            for (PluginInstance* p : {&separate, &inPlace}) p->set(eq::kMidBellGain, 1.0f);
        }
        separate.block(&in.left[at], &in.right[at], &out.left[at], &out.right[at], 300);
        inPlace.blockInPlace(&io.left[at], &io.right[at], 300);
    }
    EXPECT_EQ(out.left, io.left);
    EXPECT_EQ(out.right, io.right);
}

TEST_F(OrvaneTest, NoDesignStartsWhileFadeRunsAndChangeIsTakenUpAfter) {
    PluginInstance p;
    const eq::FilterEngine& engine = Peer::engine(*p.fx);
    const Stereo in = sine(64, 300.0);
    Stereo out(64);
    p.set(eq::kMidBellGain, 1.0f);
    int blocks = 0;
    while (Peer::fadeRemaining(engine) == 0 && blocks++ < 200) {
        p.block(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 64);
    }
    ASSERT_GT(Peer::fadeRemaining(engine), 64 * 2);
    p.set(eq::kLowBellGain, 0.0f);
    const design::BandSettings designed = engine.designedSettings();
    while (Peer::fadeRemaining(engine) != 0) {
        p.block(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 64);
        ASSERT_LT(Peer::job(engine).stepIndex, 0);
        ASSERT_TRUE(design::sameBytes(engine.designedSettings(), designed));
    }
    p.block(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 64);
    EXPECT_GE(Peer::job(engine).stepIndex, 0);
    EXPECT_EQ(engine.designedSettings().bands[1].gain, -6.0);
}

// A host that never switches the effect on still gets the sound of the current settings from
// the first frame, and the report.
TEST_F(OrvaneTest, ProcessingWithoutSwitchOnSoundsLikeSwitchedOn) {
    PluginInstance switchedOn;
    PluginInstance never(false);
    for (PluginInstance* p : {&switchedOn, &never}) p->set(eq::kMidBellGain, gainCell(6.0));
    testsupport::dispatch(switchedOn.e, vst::effMainsChanged, 0, 1);
    const Stereo in = sine(4000, 1000.0);
    host->clear();
    const Stereo heard = never.run(in, 256);
    EXPECT_EQ(host->countOf(vst::audioMasterAutomate), eq::kParameterCount);
    const Stereo expected = switchedOn.run(in, 256);
    EXPECT_EQ(heard.left, expected.left);
    EXPECT_EQ(heard.right, expected.right);
    float peak = 0.0f;
    for (float v : heard.left) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.9f);  // +6 dB on a 0.5 sine at the bell's centre
}

// After a block with a NaN or an infinity the next finite block plays exactly what a fresh
// effect would: nothing of the bad block stays in the filter.
TEST_F(OrvaneTest, RecoversFromNonFiniteInputWithinOneBlock) {
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        PluginInstance hit;
        PluginInstance fresh;
        const Stereo before = sine(1024, 700.0);
        hit.run(before, 256);
        Stereo poisoned = sine(256, 700.0);
        poisoned.left[100] = bad;
        hit.run(poisoned, 256);

        const Stereo after = sine(2048, 500.0);
        const Stereo got = hit.run(after, 256);
        const Stereo want = fresh.run(after, 256);
        for (std::size_t n = 0; n < after.size(); ++n) {
            ASSERT_TRUE(std::isfinite(got.left[n]) && std::isfinite(got.right[n])) << n;
            ASSERT_NEAR(got.left[n], want.left[n], 1e-6f) << "value " << bad << " frame " << n;
            ASSERT_NEAR(got.right[n], want.right[n], 1e-6f) << "value " << bad << " frame " << n;
        }
        // The sleep logic is not stuck either: silence still leads to sleep.
        EXPECT_GT(sleepWithSilence(hit, 4096), 0) << bad;
    }
}

TEST_F(OrvaneTest, SilenceRightAfterResetPlaysTheFilterRinging) {
    PluginInstance p;
    Stereo impulse(64);
    impulse.left[0] = 1.0f;
    p.run(impulse, 64);
    const Stereo ring = p.silence(64, 64);
    EXPECT_NE(ring.left[0], 0.0f);  // full path: the recursive parts still answer the impulse
    EXPECT_FALSE(p.fx->isAsleep());
}

// Silence in gives +0.0 out on every path it takes: the filter while the input has been silent
// for less than a second, the tail of the slow modes after that, and sleep; whatever sign the
// silent input's zeros carry, in place or not. A -0.0 would break a host's or a user's bit
// comparison of two silent stretches that only differ in how long the silence before them was.
TEST_F(OrvaneTest, SilenceComesOutAsPositiveZeroOnEveryPath) {
    struct Case {
        const char* what;
        float gainCell;  // every band's gain
        float trimCell;
        float zero;  // the input's silence
        bool inPlace;
    } cases[] = {
        {"defaults", -1.0f, 1.0f, 0.0f, false},
        {"every band cut", 0.0f, 1.0f, 0.0f, false},
        {"every band boosted, negative zeros in", 1.0f, 1.0f, -0.0f, false},
        {"every band cut, trimmed, negative zeros in place", 0.0f, 0.0f, -0.0f, true},
    };
    constexpr std::int32_t kBlock = 512;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginInstance p(false);
        if (c.gainCell >= 0.0f) {
            for (std::int32_t k : {eq::kLowShelfGain, eq::kLowBellGain, eq::kMidBellGain,
                                   eq::kHighBellGain, eq::kHighShelfGain}) {
                p.set(k, c.gainCell);
            }
        }
        p.set(eq::kTrim, c.trimCell);
        p.switchOn();
        Stereo in(kBlock);
        Stereo out(kBlock);
        std::size_t negative = 0;
        std::size_t first = 0;
        int blocks = 0;
        // Three seconds: a second of filter, the tail, then sleep.
        for (; blocks * kBlock < 3 * 44100; ++blocks) {
            std::fill(in.left.begin(), in.left.end(), c.zero);
            std::fill(in.right.begin(), in.right.end(), c.zero);
            if (c.inPlace) {
                p.blockInPlace(in.left.data(), in.right.data(), kBlock);
                out = in;
            } else {
                p.block(in.left.data(), in.right.data(), out.left.data(), out.right.data(), kBlock);
            }
            for (std::int32_t i = 0; i < kBlock; ++i) {
                for (float v : {out.left[i], out.right[i]}) {
                    ASSERT_EQ(v, 0.0f) << "frame " << blocks * kBlock + i;
                    if (std::signbit(v) && negative++ == 0) {
                        first = static_cast<std::size_t>(blocks * kBlock + i);
                    }
                }
            }
        }
        EXPECT_TRUE(p.fx->isAsleep());
        EXPECT_EQ(negative, 0u) << "the first -0.0 at frame " << first;
    }
}

}  // namespace
}  // namespace eqtest
