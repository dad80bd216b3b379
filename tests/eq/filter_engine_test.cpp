#include "eq/filter_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "eq/eq_parameters.h"
#include "eq/orvane.h"
#include "tests/eq/eq_peer.h"
#include "tests/filter/random_set.h"

namespace filter {
namespace {

using Peer = testsupport::EqPeer;

// An engine as reset leaves it: the first design run at once and installed into slot 0.
std::unique_ptr<eq::FilterEngine> designedEngine(const design::BandSettings& settings) {
    auto engine = std::make_unique<eq::FilterEngine>();
    EXPECT_TRUE(engine->designNow(settings));
    return engine;
}

design::BandSettings defaultSettings() {
    eq::Orvane effect;
    return effect.gatherBandSettings();
}

float sineAt(int n) { return 0.5f * static_cast<float>(std::sin(0.05 * n)); }

// Slot 0 silent, slot 1 passing its input through: with a constant input of 1 the output of
// each frame is the fade weight.
std::vector<float> fadeWeights(std::int32_t length) {
    auto engine = std::make_unique<eq::FilterEngine>();
    Peer::slots(*engine)[1].taps[kTapCount - 1] = 1.0;
    Peer::job(*engine).fadeLength = length;
    Peer::fadeRemaining(*engine) = length;
    std::vector<float> weights;
    for (int j = 1; j <= length + 2; ++j) {
        float l;
        float r;
        engine->processFrame(1.0f, 1.0f, l, r);
        weights.push_back(l);
        EXPECT_EQ(l, r);
        if (j < length) {
            EXPECT_EQ(Peer::activeSlot(*engine), 0);
        }
    }
    EXPECT_EQ(Peer::activeSlot(*engine), 1);
    EXPECT_EQ(Peer::fadeRemaining(*engine), 0);
    return weights;
}

TEST(FilterEngineTest, CrossFadeFollowsSmoothstepAndFlipsAfterLastFrame) {
    const std::vector<float> w448 = fadeWeights(448);
    EXPECT_NEAR(w448[0], 1.4925e-5, 1e-9);
    EXPECT_NEAR(w448[1], 5.9612e-5, 1e-9);
    EXPECT_EQ(w448[223], 0.5f);
    EXPECT_EQ(w448[447], 1.0f);
    EXPECT_EQ(w448[448], 1.0f);  // the new slot alone
    for (int j = 1; j < 448; ++j) ASSERT_GT(w448[j], w448[j - 1]) << "frame " << j + 1;

    const std::vector<float> w704 = fadeWeights(704);
    EXPECT_NEAR(w704[0], 6.0473e-6, 1e-10);
    EXPECT_EQ(w704[351], 0.5f);
    EXPECT_EQ(w704[703], 1.0f);
}

TEST(FilterEngineTest, StepsRunFirstFrameThenAtThePaceEachStepSets) {
    const design::BandSettings before = defaultSettings();
    auto engine = designedEngine(before);
    design::BandSettings after = before;
    after.bands[2].gain = 4.0;  // one bell: the quiet pace
    engine->startDesign(after);
    const design::DesignJob& job = Peer::job(*engine);

    std::vector<int> stepFrames;
    std::vector<int> delays;
    int frame = 0;
    for (; frame < 5000 && job.stepIndex >= 0; ++frame) {
        const std::int32_t index = job.stepIndex;
        float l;
        float r;
        engine->processFrame(sineAt(frame), sineAt(frame), l, r);
        if (job.stepIndex != index) {
            stepFrames.push_back(frame);
            delays.push_back(job.nextStepDelay);
        }
    }
    ASSERT_LT(frame, 5000) << "design never finished";
    ASSERT_GT(stepFrames.size(), 200u);
    EXPECT_EQ(stepFrames[0], 0);
    for (std::size_t i = 1; i < stepFrames.size(); ++i) {
        ASSERT_EQ(stepFrames[i] - stepFrames[i - 1], delays[i - 1]) << "step " << i;
    }
    // The design finished in its last step's frame and its fade started there.
    EXPECT_EQ(Peer::fadeRemaining(*engine), job.fadeLength - 1);
    EXPECT_EQ(job.fadeLength, 448);
    EXPECT_EQ(Peer::stepCountdown(*engine), 0);
}

TEST(FilterEngineTest, FailedDesignLeavesOutputExactlyAsBefore) {
    auto playing = designedEngine(defaultSettings());
    for (int n = 0; n < 300; ++n) {
        float l;
        float r;
        playing->processFrame(sineAt(n), -sineAt(n), l, r);
    }
    auto failing = std::make_unique<eq::FilterEngine>(*playing);
    design::DesignJob& failingJob = Peer::job(*failing);
    // Only the solve remains, and its first pivot is NaN: the design ends without a result.
    failingJob.stepIndex = design::kSolveStep;
    failingJob.fit.columnGram[0][0] = std::nan("");

    for (int n = 300; n < 1500; ++n) {
        float expectedL, expectedR, l, r;
        playing->processFrame(sineAt(n), -sineAt(n), expectedL, expectedR);
        failing->processFrame(sineAt(n), -sineAt(n), l, r);
        ASSERT_EQ(l, expectedL) << "frame " << n;
        ASSERT_EQ(r, expectedR) << "frame " << n;
    }
    EXPECT_EQ(failingJob.stepIndex, -1);
    EXPECT_EQ(Peer::fadeRemaining(*failing), 0);
    EXPECT_EQ(Peer::activeSlot(*failing), 0);
    EXPECT_EQ(Peer::stepCountdown(*failing), 0);
}

// install() into slot 1 with slot 0 playing a pole at 0.9 (margin 0.1): the resonator state
// is kept while the new pole moved at most half the smaller margin, falls linearly to zero at
// twice it, and is rescaled by the margin ratio; the design's set plays as it came.
TEST(FilterEngineTest, InstallCarriesResonatorStatesByPoleDistance) {
    struct Case {
        double newRe;
        double newIm;
        double c;  // share of the state that carries over
    };
    const Case cases[] = {
        {0.9, 0.0, 1.0},         // unmoved
        {0.9, 0.04, 1.0},        // within half the smaller margin
        {0.85, 0.0, 1.0},        // exactly half of it
        {0.95, 0.0, 2.0 / 3.0},  // moved by the smaller (new) margin
        {0.8, 0.0, 2.0 / 3.0},   // moved by the smaller (old) margin
        {0.75, 0.0, 1.0 / 3.0},  // one and a half margins
        {0.7, 0.0, 0.0},         // twice the smaller margin
        {-0.5, 0.3, 0.0},        // far
    };
    for (const Case& c : cases) {
        auto engine = std::make_unique<eq::FilterEngine>();
        Peer::Slots& slots = Peer::slots(*engine);
        design::DesignJob& job = Peer::job(*engine);
        ChannelState& left = Peer::state(Peer::left(*engine));
        ChannelState& right = Peer::state(Peer::right(*engine));
        slots[0].poles[1][0] = 0.9;
        left.resonatorStates[0][1][0] = 0.8;
        left.resonatorStates[0][1][1] = -0.4;
        right.resonatorStates[0][1][0] = 2.0;
        job.result.poles[1][0] = c.newRe;
        job.result.poles[1][1] = c.newIm;
        job.result.residues[1][0] = 3.0;
        job.result.residues[1][1] = -1.0;
        Peer::install(*engine, 1);

        const double marginNew = 1.0 - std::hypot(c.newRe, c.newIm);
        const double keep = c.c * 0.1 / marginNew;
        EXPECT_EQ(slots[1].residues[1][0], 3.0);
        EXPECT_EQ(slots[1].residues[1][1], -1.0);
        EXPECT_NEAR(left.resonatorStates[1][1][0], 0.8 * keep, 1e-12) << c.newRe;
        EXPECT_NEAR(left.resonatorStates[1][1][1], -0.4 * keep, 1e-12) << c.newRe;
        EXPECT_NEAR(right.resonatorStates[1][1][0], 2.0 * keep, 1e-12) << c.newRe;
        // The playing slot is untouched.
        EXPECT_EQ(left.resonatorStates[0][1][0], 0.8);
    }
}

TEST(FilterEngineTest, UnmovedPoleCarriesStateBitForBit) {
    auto engine = std::make_unique<eq::FilterEngine>();
    ChannelState& left = Peer::state(Peer::left(*engine));
    const double pole[2] = {0.61, -0.7};
    for (int slot = 0; slot < 2; ++slot) {
        Peer::slots(*engine)[0].poles[2][slot] = pole[slot];
        Peer::job(*engine).result.poles[2][slot] = pole[slot];
    }
    left.resonatorStates[0][2][0] = 0.123456789;
    left.resonatorStates[0][2][1] = -9.87654321;
    Peer::install(*engine, 1);
    EXPECT_EQ(left.resonatorStates[1][2][0], 0.123456789);
    EXPECT_EQ(left.resonatorStates[1][2][1], -9.87654321);
}

// ---- processBlock against processFrame, the reference ----

bool sameBits(const void* a, const void* b, std::size_t bytes) {
    return std::memcmp(a, b, bytes) == 0;
}

// What the filter plays and the pacing holds, field by field (the channel record has padding).
::testing::AssertionResult sameEngine(const eq::FilterEngine& a, const eq::FilterEngine& b) {
    const auto sameChannel = [](const ChannelFilter& filterX, const ChannelFilter& filterY) {
        const ChannelState& x = Peer::state(filterX);
        const ChannelState& y = Peer::state(filterY);
        return x.historyIndex == y.historyIndex &&
               sameBits(x.history, y.history, sizeof x.history) &&
               sameBits(x.fixedStates, y.fixedStates, sizeof x.fixedStates) &&
               sameBits(x.pairState, y.pairState, sizeof x.pairState) &&
               sameBits(x.resonatorStates, y.resonatorStates, sizeof x.resonatorStates);
    };
    if (Peer::activeSlot(a) != Peer::activeSlot(b) ||
        Peer::fadeRemaining(a) != Peer::fadeRemaining(b) ||
        Peer::stepCountdown(a) != Peer::stepCountdown(b) ||
        Peer::job(a).stepIndex != Peer::job(b).stepIndex ||
        Peer::job(a).nextStepDelay != Peer::job(b).nextStepDelay) {
        return ::testing::AssertionFailure()
               << "slot " << Peer::activeSlot(a) << "/" << Peer::activeSlot(b) << ", fade "
               << Peer::fadeRemaining(a) << "/" << Peer::fadeRemaining(b) << ", countdown "
               << Peer::stepCountdown(a) << "/" << Peer::stepCountdown(b) << ", step "
               << Peer::job(a).stepIndex << "/" << Peer::job(b).stepIndex;
    }
    if (!sameBits(Peer::slots(a), Peer::slots(b), sizeof Peer::slots(a))) {
        return ::testing::AssertionFailure() << "coefficient slots differ";
    }
    if (!sameChannel(Peer::left(a), Peer::left(b)) ||
        !sameChannel(Peer::right(a), Peer::right(b))) {
        return ::testing::AssertionFailure() << "channel states differ";
    }
    return ::testing::AssertionSuccess();
}

// One block of n frames of noise into both engines, the reference frame by frame: the outputs
// must match bit for bit, and so must both engines afterwards.
::testing::AssertionResult sameBlock(eq::FilterEngine& reference, eq::FilterEngine& fast,
                                     std::int32_t n, std::mt19937_64& rng) {
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> inL(n), inR(n), expectedL(n), expectedR(n), outL(n), outR(n);
    for (std::int32_t i = 0; i < n; ++i) {
        inL[i] = sample(rng);
        inR[i] = sample(rng);
        reference.processFrame(inL[i], inR[i], expectedL[i], expectedR[i]);
    }
    fast.processBlock(inL.data(), inR.data(), outL.data(), outR.data(), n);
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(n);
    if (!sameBits(outL.data(), expectedL.data(), bytes) ||
        !sameBits(outR.data(), expectedR.data(), bytes)) {
        return ::testing::AssertionFailure() << "outputs differ";
    }
    return sameEngine(fast, reference);
}

// Block lengths 1 to 512, each held for a whole paced design, its fade and beyond, so that the
// steps, the install and the fade's end fall at every offset of a block: one changed cut bell at
// the quiet pace (even lengths) or two changed bands at the busy pace (odd). The steps run ahead
// of the filter within a block; nothing may show it.
TEST(FilterEngineBlocks, EveryBlockLengthPlaysAPacedDesignAsFrameByFrame) {
    const design::BandSettings before = defaultSettings();
    const auto designed = designedEngine(before);
    design::BandSettings quiet = before;
    quiet.bands[2].gain = -4.0;
    design::BandSettings busy = quiet;
    busy.bands[4].gain = 2.5;
    std::mt19937_64 rng(7);
    for (std::int32_t n = 1; n <= 512; ++n) {
        auto reference = std::make_unique<eq::FilterEngine>(*designed);
        reference->startDesign(n % 2 == 0 ? quiet : busy);
        auto fast = std::make_unique<eq::FilterEngine>(*reference);
        std::int32_t frames = 0;
        while (!reference->idle() || frames < 1500) {
            ASSERT_LT(frames, 3000) << "blocks of " << n << ": the design never finished";
            ASSERT_TRUE(sameBlock(*reference, *fast, n, rng))
                << "blocks of " << n << ", frame " << frames;
            frames += n;
        }
        EXPECT_EQ(Peer::activeSlot(*reference), 1) << "blocks of " << n;
    }
}

// At another design rate: the same, for a paced design and its fade of that rate's length (975
// frames at 96 kHz for one changed band), through the rate's fade curve and fixed sections. A
// reset's fresh engine (restart) keeps the rate.
TEST(FilterEngineBlocks, AtAnotherRateBlocksPlayAPacedDesignAndItsFadeAsFrameByFrame) {
    const std::shared_ptr<const design::RateContext> rate = design::rateContextFor(96000.0);
    const design::BandSettings before = defaultSettings();
    auto designed = std::make_unique<eq::FilterEngine>();
    designed->useRate(*rate);
    ASSERT_TRUE(designed->designNow(before));
    auto restarted = std::make_unique<eq::FilterEngine>(*designed);
    restarted->restart();
    EXPECT_EQ(&restarted->rateContext(), rate.get());
    ASSERT_TRUE(restarted->designNow(before));
    EXPECT_TRUE(sameEngine(*restarted, *designed));

    design::BandSettings quiet = before;
    quiet.bands[2].gain = -4.0;
    std::mt19937_64 rng(96);
    for (const std::int32_t n : {1, 7, 64, 127, 128, 129, 500}) {
        auto reference = std::make_unique<eq::FilterEngine>(*designed);
        reference->startDesign(quiet);
        auto fast = std::make_unique<eq::FilterEngine>(*reference);
        std::int32_t frames = 0;
        bool faded = false;
        while (!reference->idle() || frames < 2000) {
            ASSERT_LT(frames, 4000) << "blocks of " << n << ": the design never finished";
            ASSERT_TRUE(sameBlock(*reference, *fast, n, rng))
                << "blocks of " << n << ", frame " << frames;
            faded = faded || reference->fading();
            frames += n;
        }
        EXPECT_TRUE(faded);
        EXPECT_EQ(Peer::job(*reference).fadeLength, 975) << "blocks of " << n;
        EXPECT_EQ(Peer::activeSlot(*reference), 1) << "blocks of " << n;
    }
}

// A host's automation in blocks of random length (1 to 512): whenever the engine is idle at the
// start of a block, a band moves and a design starts, as the effect does; now and then to
// settings whose solve fails, which must leave the output alone. Every install happens in the
// frame the reference installs in.
TEST(FilterEngineBlocks, AutomationInRandomBlocksPlaysAsFrameByFrame) {
    design::BandSettings settings = defaultSettings();
    auto reference = designedEngine(settings);
    auto fast = std::make_unique<eq::FilterEngine>(*reference);
    // Three cut bells whose fit needs weights beyond the bound.
    design::BandSettings failing = settings;
    failing.bands[1] = {-12.0, 532.0, 0.9};
    failing.bands[2] = {-8.0, 807.0, 0.8};
    failing.bands[3] = {-14.0, 2294.0, 0.8};

    std::mt19937_64 rng(2024);
    std::uniform_int_distribution<std::int32_t> length(1, 512);
    std::uniform_real_distribution<double> gain(-6.0, 6.0);
    int designs = 0;
    int installs = 0;
    int failures = 0;
    std::int32_t frame = 0;
    while (frame < 150000) {
        if (reference->idle()) {
            ++designs;
            if (designs % 7 == 0) {
                settings = failing;
            } else {
                settings = defaultSettings();
                settings.bands[1 + designs % 3].gain = gain(rng);
                if (designs % 4 == 0) settings.bands[4].gain = gain(rng);
            }
            reference->startDesign(settings);
            fast->startDesign(settings);
        }
        const std::int32_t n = length(rng);
        const bool designing = reference->designing();
        const std::int32_t slotBefore = Peer::activeSlot(*reference);
        ASSERT_TRUE(sameBlock(*reference, *fast, n, rng)) << "frame " << frame << ", block " << n;
        frame += n;
        if (designing && !reference->designing()) {
            const bool installed =
                Peer::fadeRemaining(*reference) > 0 || Peer::activeSlot(*reference) != slotBefore;
            EXPECT_NE(installed, design::sameBytes(settings, failing)) << "design " << designs;
            ++(installed ? installs : failures);
        }
    }
    EXPECT_GT(installs, 20);
    EXPECT_GT(failures, 2);
}

// Two random slots and a fade of 100 frames started by hand: a first block of 1 to 70 frames,
// then blocks of 97 and 3 in turn, put the fade's end at every offset of a block and of a run.
TEST(FilterEngineBlocks, FadeEndsAtEveryOffsetOfABlockAsFrameByFrame) {
    Lcg values(99);
    std::mt19937_64 rng(99);
    for (std::int32_t first = 1; first <= 70; ++first) {
        auto reference = std::make_unique<eq::FilterEngine>();
        Peer::slots(*reference)[0] = randomSet(values);
        Peer::slots(*reference)[1] = randomSet(values);
        Peer::job(*reference).fadeLength = 100;
        Peer::fadeRemaining(*reference) = 100;
        auto fast = std::make_unique<eq::FilterEngine>(*reference);
        const std::int32_t lengths[] = {first, 97, 3};
        for (std::int32_t frames = 0, next = 0; frames < 260; ++next) {
            const std::int32_t n = std::min(lengths[next % 3], 260 - frames);
            ASSERT_TRUE(sameBlock(*reference, *fast, n, rng))
                << "first block " << first << ", frame " << frames;
            frames += n;
        }
        ASSERT_EQ(Peer::activeSlot(*fast), 1);
    }
}

// A whole paced design, its fade and a little of the new design alone, in blocks whose lengths
// cycle through a list, short ones and long ones: each step frame lands at many offsets of a
// block.
TEST(FilterEngineBlocks, CycledBlockLengthsPlayAPacedDesignAsFrameByFrame) {
    const design::BandSettings before = defaultSettings();
    struct Case {
        std::vector<std::int32_t> lengths;
        double gain;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 4.0},
        {{63, 64, 65, 127, 128, 129, 511, 512, 33}, -5.5},
    };
    std::mt19937_64 rng(1234);
    for (const Case& c : cases) {
        auto reference = designedEngine(before);
        design::BandSettings after = before;
        after.bands[2].gain = c.gain;
        after.bands[1].gain = -c.gain / 2;
        reference->startDesign(after);
        auto fast = std::make_unique<eq::FilterEngine>(*reference);
        std::int32_t frames = 0;
        std::int32_t alone = 0;  // frames since the design and its fade ended
        for (std::size_t next = 0; alone < 300; ++next) {
            ASSERT_LT(frames, 20000) << "design never finished";
            const std::int32_t n = c.lengths[next % c.lengths.size()];
            ASSERT_TRUE(sameBlock(*reference, *fast, n, rng)) << "frame " << frames;
            frames += n;
            if (reference->idle()) alone += n;
        }
        EXPECT_GT(frames, 1000);  // the design really was paced over many blocks
    }
}

}  // namespace
}  // namespace filter
