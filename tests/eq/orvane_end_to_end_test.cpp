// The equalizer as a host sees it: created by VSTPluginMain, switched on, fed through
// processReplacing. Its measured response must be the modelled analog equalizer's, a change
// while audio plays must not click, and no block may allocate in any state.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "design/design_job.h"
#include "design/response_model.h"
#include "eq/eq_parameters.h"
#include "eq/orvane.h"
#include "support/allocation_counter.h"
#include "support/fake_host.h"
#include "tests/eq/eq_peer.h"
#include "tests/eq/plugin_instance.h"

namespace eqtest {
namespace {

using Peer = testsupport::EqPeer;
using Cx = std::complex<double>;

// One setParameter call: the parameter's index and its cell value, as the cell helpers compute it,
// not a value in dB or Hz.
struct Setting {
    std::int32_t index;
    float normalized;
};

// Settings are written in list order, so a later entry for the same index wins. The name also
// becomes the test's name suffix, so it must be unique and hold no spaces or punctuation.
struct ResponseCase {
    const char* name;
    std::vector<Setting> settings;
    double toleranceDb;
    double toleranceDegrees;
};

// Every band gain at 0 dB, which is cell (0 + 6) / 12 = 0.5. Frequencies and shapes are not
// written and keep the values the instance starts with.
std::vector<Setting> flatGains() {
    return {{eq::kLowShelfGain, gainCell(0.0)},
            {eq::kLowBellGain, gainCell(0.0)},
            {eq::kMidBellGain, gainCell(0.0)},
            {eq::kHighBellGain, gainCell(0.0)},
            {eq::kHighShelfGain, gainCell(0.0)}};
}

// Appends, so entries in `more` override those for the same index in `base`: the 6 dB mid bell
// gain is written after the flat 0 dB one.
std::vector<Setting> plus(std::vector<Setting> base, const std::vector<Setting>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// The modelled response for the settings the effect gathers now, from a design of its own.
Cx modelResponse(const design::DesignJob& job, double hz) {
    const design::ShelfControl low{job.model.lowShelfControl[0], job.model.lowShelfControl[1]};
    const design::ShelfControl high{job.model.highShelfControl[0], job.model.highShelfControl[1]};
    const design::Complex t = design::responseAt(hz, job.model.sections, job.model.lowShelfRange,
                                                 low, high, job.model.loadResistance);
    return {t.re, t.im};
}

// The spectrum of a measured impulse response at one frequency, its 16-frame latency removed.
Cx spectrumAt(const std::vector<float>& h, double hz) {
    const double w = 2.0 * M_PI * hz / 44100.0;
    // One frame's rotation. Multiplying it up replaces a sine and cosine per frame, at the price
    // of rounding that slowly moves the phasor's magnitude away from 1.
    const Cx turn = std::polar(1.0, -w);
    Cx phasor = 1.0;
    Cx sum = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        sum += static_cast<double>(h[n]) * phasor;
        phasor *= turn;
        if ((n & 1023) == 1023) phasor /= std::abs(phasor);  // keep the rotation on the circle
    }
    // Turning forward by 16 frames undoes the delay. At 1000 Hz those frames are 16 * 360 * 1000 /
    // 44100 = 130.6 degrees, which would swamp a phase tolerance of a fraction of a degree.
    return sum * std::polar(1.0, w * filter::kLatencyFrames);
}

class OrvaneEndToEndTest : public ::testing::TestWithParam<ResponseCase> {
  protected:
    // Built before the test body and destroyed after it, so the host callback can answer from the
    // instance's creation to its effClose.
    std::unique_ptr<testsupport::FakeHost> host = std::make_unique<testsupport::FakeHost>();
};

// An impulse through the callbacks, long enough that even the slowest fixed mode has mostly
// died away (its remainder is far below the tolerance from 22 Hz on).
TEST_P(OrvaneEndToEndTest, MeasuredResponseMatchesModelledEqualizer) {
    const ResponseCase& c = GetParam();
    // Left switched off so that the settings are in place before switchOn. The impulse then meets
    // the final response, not a design or fade still under way.
    PluginInstance p(false);
    for (const Setting& s : c.settings) p.set(s.index, s.normalized);
    p.switchOn();

    Stereo impulse(1 << 17);
    impulse.left[0] = 1.0f;
    impulse.right[0] = 1.0f;
    const Stereo h = p.run(impulse, 512);
    // Both channels got the same impulse and must agree to the bit, which is why only the left one
    // is analysed below.
    EXPECT_EQ(h.left, h.right);

    auto job = std::make_unique<design::DesignJob>();
    // The job takes the settings back from the effect, so the rounding of cells to float enters
    // the model and the measurement alike.
    ASSERT_TRUE(job->runToCompletion(p.fx->gatherBandSettings(), design::kLoadResistanceOhms));
    for (double hz :
         {22.0, 40.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 15000.0, 20000.0}) {
        const Cx measured = spectrumAt(h.left, hz);
        const Cx target = modelResponse(*job, hz);
        // One division yields both errors. The argument of the ratio also avoids wrap trouble:
        // phases of 179 and -179 degrees differ by 2 here, not by 358.
        const Cx ratio = measured / target;
        EXPECT_NEAR(20.0 * std::log10(std::abs(ratio)), 0.0, c.toleranceDb) << c.name << hz;
        EXPECT_NEAR(std::arg(ratio) * 180.0 / M_PI, 0.0, c.toleranceDegrees) << c.name << hz;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, OrvaneEndToEndTest,
    ::testing::Values(
        ResponseCase{"flat", flatGains(), 0.005, 0.05},
        ResponseCase{"midBellBoost",
                     plus(flatGains(), {{eq::kMidBellGain, gainCell(6.0)},
                                        {eq::kMidBellFreq, frequencyCell(2, 1000.0)}}),
                     0.01, 0.1},
        ResponseCase{"midBellCut",
                     plus(flatGains(), {{eq::kMidBellGain, gainCell(-6.0)},
                                        {eq::kMidBellFreq, frequencyCell(2, 1000.0)}}),
                     0.01, 0.1},
        ResponseCase{"mixed",
                     {{eq::kLowShelfGain, gainCell(3.0)},
                      {eq::kLowShelfFreq, 1.0f},
                      {eq::kLowBellGain, gainCell(6.0)},
                      {eq::kLowBellFreq, frequencyCell(1, 200.0)},
                      {eq::kLowBellShape, shapeCell(0.5)},
                      {eq::kMidBellGain, gainCell(-6.0)},
                      {eq::kMidBellFreq, frequencyCell(2, 2000.0)},
                      {eq::kMidBellShape, shapeCell(0.7)},
                      {eq::kHighBellGain, gainCell(6.0)},
                      {eq::kHighBellFreq, frequencyCell(3, 12000.0)},
                      {eq::kHighBellShape, shapeCell(0.3)},
                      {eq::kHighShelfGain, gainCell(-4.0)}},
                     0.01,
                     0.5}),
    [](const ::testing::TestParamInfo<ResponseCase>& info) { return info.param.name; });

// Compares neighbours within [from, to); fewer than two frames give 0. For a steady sine the
// result is proportional to amplitude, about 2 * 0.25 * sin(pi * 1000 / 44100) = 0.0356 for the
// input used below, so it serves as a level measure as well as a click detector.
double largestStep(const std::vector<float>& y, std::size_t from, std::size_t to) {
    double worst = 0.0;
    for (std::size_t n = from + 1; n < to; ++n) {
        worst = std::max(worst, std::fabs(static_cast<double>(y[n]) - y[n - 1]));
    }
    return worst;
}

TEST(OrvaneChangeTest, BellChangeWhileSinePlaysReachesNewResponseWithoutClick) {
    testsupport::FakeHost host;
    PluginInstance p(false);
    const eq::FilterEngine& engine = Peer::engine(*p.fx);
    for (const Setting& s : flatGains()) p.set(s.index, s.normalized);
    // Set before playing, so that the later change is one of gain alone and the 1000 Hz sine sits
    // on the bell's centre.
    p.set(eq::kMidBellFreq, frequencyCell(2, 1000.0));
    p.switchOn();

    // Both lengths must stay multiples of the 128-frame block: otherwise `at` would never equal
    // kBefore and the gain would not change, or the last block would run past the buffers.
    constexpr std::size_t kBefore = 8192;
    constexpr std::size_t kTotal = kBefore + 16384;
    Stereo in(kTotal);
    for (std::size_t n = 0; n < kTotal; ++n) {
        in.left[n] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * n / 44100.0));
        in.right[n] = in.left[n];
    }
    Stereo out(kTotal);
    for (std::size_t at = 0; at < kTotal; at += 128) {
        if (at == kBefore) p.set(eq::kMidBellGain, gainCell(6.0));
        p.block(&in.left[at], &in.right[at], &out.left[at], &out.right[at], 128);
    }
    EXPECT_LT(Peer::job(engine).stepIndex, 0);
    EXPECT_EQ(Peer::fadeRemaining(engine), 0);

    const double before = largestStep(out.left, kBefore - 4096, kBefore);
    const double after = largestStep(out.left, kTotal - 4096, kTotal);
    // Starts one frame early so that the step from the last old frame into the first block after
    // the change is counted too.
    const double during = largestStep(out.left, kBefore - 1, kTotal);
    // The gain rises by about 6 dB, so the larger steady step is the one after the change, near
    // 0.071. A jump on top of the sine would exceed the 10 percent margin.
    EXPECT_LT(during, 1.1 * std::max(before, after));

    // The new steady level is the model's gain change at the bell's centre.
    auto flat = std::make_unique<design::DesignJob>();
    auto boosted = std::make_unique<design::DesignJob>();
    design::BandSettings settings = p.fx->gatherBandSettings();
    ASSERT_TRUE(boosted->runToCompletion(settings, design::kLoadResistanceOhms));
    // Index 2 is the mid bell. Clearing its gain in the gathered settings recreates the state
    // before the change, with all else identical.
    settings.bands[2].gain = 0.0;
    ASSERT_TRUE(flat->runToCompletion(settings, design::kLoadResistanceOhms));
    const double modelRatio =
        std::abs(modelResponse(*boosted, 1000.0)) / std::abs(modelResponse(*flat, 1000.0));
    // Steady steps scale with amplitude, so their ratio is the measured gain at 1000 Hz.
    EXPECT_NEAR(20.0 * std::log10(after / before), 20.0 * std::log10(modelRatio), 0.05);
}

// Every state a block can meet, counted block by block; host-side calls (parameter writes,
// chunk loads) are left out of the counted windows, the reset they force on the audio thread
// is not.
TEST(OrvaneRealTimeTest, NoBlockAllocatesInAnyState) {
    testsupport::FakeHost host;
    PluginInstance p;
    const eq::FilterEngine& engine = Peer::engine(*p.fx);
    void* chunk = nullptr;
    const auto chunkSize = testsupport::dispatch(p.e, vst::effGetChunk, 0, 0, &chunk);
    // Taken before any parameter is written, so loading it later brings back a mid bell gain other
    // than the 0.9 set below.
    const std::vector<std::uint8_t> saved(static_cast<std::uint8_t*>(chunk),
                                          static_cast<std::uint8_t*>(chunk) + chunkSize);
    constexpr std::int32_t kBlock = 256;
    constexpr std::int32_t kQuietBlock = 4096;  // the slowest modes take seconds to fade
    Stereo tone(kBlock);
    for (int n = 0; n < kBlock; ++n) tone.left[n] = tone.right[n] = 0.3f * std::sin(0.07f * n);
    const Stereo quiet(kQuietBlock);
    // Sized for the longer block, since tone and quiet blocks share it.
    Stereo out(kQuietBlock);

    testsupport::AllocationCounter counter;
    // The buffers exist beforehand and only the process calls lie between start and stop, so a
    // nonzero count comes from the blocks themselves.
    auto counted = [&](const Stereo& in, int blocks) {
        const auto n = static_cast<std::int32_t>(in.size());
        counter.start();
        for (int b = 0; b < blocks; ++b) {
            p.block(in.left.data(), in.right.data(), out.left.data(), out.right.data(), n);
        }
        counter.stop();
        return counter.count();
    };

    EXPECT_EQ(counted(tone, 20), 0) << "steady";
    p.set(eq::kMidBellGain, 0.9f);
    EXPECT_EQ(counted(tone, 1), 0) << "design start";
    // One block must not finish the design, or the loop below would have no designing blocks to
    // count.
    EXPECT_GE(Peer::job(engine).stepIndex, 0);
    int blocks = 0;
    // The limit ends the loop if a design never finishes; the fade check after it then fails
    // instead of the test hanging.
    while (Peer::job(engine).stepIndex >= 0 && blocks++ < 100) {
        ASSERT_EQ(counted(tone, 1), 0) << "designing";
    }
    ASSERT_GT(Peer::fadeRemaining(engine), 0);
    while (Peer::fadeRemaining(engine) > 0) ASSERT_EQ(counted(tone, 1), 0) << "fading";
    blocks = 0;
    while (!p.fx->isAsleep() && blocks++ < 1000) {
        ASSERT_EQ(counted(quiet, 1), 0) << "silence, tail and falling asleep";
    }
    ASSERT_TRUE(p.fx->isAsleep());
    EXPECT_EQ(counted(quiet, 10), 0) << "asleep";
    // Two blocks: the one that wakes the effect and one played awake after it.
    EXPECT_EQ(counted(tone, 2), 0) << "waking";

    ASSERT_EQ(testsupport::dispatch(p.e, vst::effSetChunk, 0, chunkSize,
                                    const_cast<std::uint8_t*>(saved.data())),
              1);
    EXPECT_EQ(counted(tone, 1), 0) << "reset forced by a chunk";
    // The reset plays the engine the load designed: the playing one is another now.
    EXPECT_EQ(Peer::engine(*p.fx).designedSettings().bands[2].gain,
              static_cast<double>(p.fx->plainValue(eq::kMidBellGain)));
}

}  // namespace
}  // namespace eqtest
