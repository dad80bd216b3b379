// Hours of audio through one equalizer instance at fast-forward, within a bounded wall time:
// cycles of random automation every few blocks, a steady stretch whose output level is checked
// against the response the circuit model gives for the settings in force, and a silence in which
// the effect must fall asleep, stay asleep (exact zeros, almost no cost) for minutes to an hour
// of audio, and wake again. Nothing may drift: no sample is ever NaN or infinite, the level stays
// within the designed response, sleep and wake keep working, and not one allocation is made in
// the whole run, so memory stays flat.
//
// Native x86-64 only (under an emulator the same audio would take far too long). The wall-time
// budget is ORVANE_SOAK_SECONDS (default 40; 0 skips the test).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "design/design_job.h"
#include "design/response_model.h"
#include "eq/eq_parameters.h"
#include "eq/orvane.h"
#include "numeric/elementary.h"
#include "platform/isa.h"
#include "support/allocation_counter.h"
#include "support/fake_host.h"
#include "tests/eq/eq_peer.h"
#include "tests/eq/plugin_instance.h"

namespace eqtest {
namespace {

using Peer = testsupport::EqPeer;
#if ORVANE_ISA_X86_64

constexpr int kMaxBlock = 4096;
constexpr std::size_t kNoiseLength = 1 << 16;
constexpr double kRate = 44100.0;

double wallBudgetSeconds() {
    if (const char* text = std::getenv("ORVANE_SOAK_SECONDS")) return std::atof(text);
    return 40.0;
}

// The smallest and largest gain of the modelled equalizer for the design that plays now.
struct GainRange {
    double lowest;
    double highest;
};

GainRange modelledGainRange(const design::DesignJob& job) {
    const design::ShelfControl low{job.model.lowShelfControl[0], job.model.lowShelfControl[1]};
    const design::ShelfControl high{job.model.highShelfControl[0], job.model.highShelfControl[1]};
    GainRange range{1e300, 0.0};
    for (double hz = 1.0; hz < kRate / 2; hz *= 1.01) {
        const design::Complex t = design::responseAt(
            hz, job.model.sections, job.model.lowShelfRange, low, high, job.model.loadResistance);
        const double gain = std::hypot(t.re, t.im);
        range.lowest = std::min(range.lowest, gain);
        range.highest = std::max(range.highest, gain);
    }
    return range;
}

class Soak {
  public:
    Soak() : rng(20240611u), noiseLeft(kNoiseLength), noiseRight(kNoiseLength) {
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        for (std::size_t i = 0; i < kNoiseLength; ++i) {
            noiseLeft[i] = uniform(rng);
            noiseRight[i] = uniform(rng);
        }
    }

    // ---- figures, checked by the test ----
    double awakeFrames = 0.0;
    double asleepFrames = 0.0;
    long cycles = 0;
    long nonFinite = 0;
    long levelOutsideModel = 0;
    double worstLevelExcessDb = -1e9;  // dB beyond the modelled range; negative: inside
    long neverFellAsleep = 0;
    long asleepNotSilent = 0;
    long didNotWake = 0;

    void cycle() {
        automate();
        steadyLevel();
        sleepAndWake();
        ++cycles;
    }

    PluginInstance p;

  private:
    std::int32_t pick(std::int32_t lo, std::int32_t hi) {
        return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng);
    }

    // One block of noise at `level` (0: silence) from a running position in the noise table.
    void block(std::int32_t frames, float level) {
        for (std::int32_t i = 0; i < frames; ++i) {
            inLeft[i] = level * noiseLeft[noisePosition];
            inRight[i] = level * noiseRight[noisePosition];
            noisePosition = (noisePosition + 1) % kNoiseLength;
        }
        p.block(inLeft, inRight, outLeft, outRight, frames);
        for (std::int32_t i = 0; i < frames; ++i) {
            if (!std::isfinite(outLeft[i]) || !std::isfinite(outRight[i])) ++nonFinite;
        }
        awakeFrames += frames;
    }

    // A few seconds of noise with a random parameter change every 2 to 8 blocks.
    void automate() {
        const double until = awakeFrames + pick(1, 4) * kRate;
        const float level = 0.5f * static_cast<float>(pick(1, 100)) / 100.0f;
        while (awakeFrames < until) {
            for (int k = pick(2, 8); k > 0; --k) block(pick(16, 2048), level);
            p.set(pick(0, eq::kParameterCount - 1), static_cast<float>(pick(0, 1000)) / 1000.0f);
        }
    }

    // With the settings left in place, wait for the design, the fade and the trim ramp to end,
    // then compare the output level over one second with the modelled gain range.
    void steadyLevel() {
        const float level = 0.05f + 0.4f * static_cast<float>(pick(0, 100)) / 100.0f;
        eq::Orvane& fx = *p.fx;
        const eq::FilterEngine& engine = Peer::engine(fx);
        const float trimTarget = numeric::powf(10.0f, fx.plainValue(eq::kTrim) / 20.0f);
        for (int b = 0; b < 200; ++b) {
            const bool settled =
                engine.idle() && Peer::trimGain(fx) == trimTarget &&
                design::sameBytes(fx.gatherBandSettings(), engine.designedSettings());
            block(1024, level);
            if (settled) break;
        }
        block(4096, level);  // the filter's memory of what played before
        double in2 = 0.0, out2 = 0.0;
        for (int b = 0; b < 11; ++b) {
            block(4096, level);
            for (int i = 0; i < 4096; ++i) {
                in2 += static_cast<double>(inLeft[i]) * inLeft[i] +
                       static_cast<double>(inRight[i]) * inRight[i];
                out2 += static_cast<double>(outLeft[i]) * outLeft[i] +
                        static_cast<double>(outRight[i]) * outRight[i];
            }
        }
        const GainRange range = modelledGainRange(Peer::job(engine));
        const double gain = std::sqrt(out2 / in2) / Peer::trimGain(fx);
        // Measured over one second of noise: a quarter of a decibel for the estimate.
        const double excessDb = std::max(20.0 * std::log10(gain / range.highest),
                                         20.0 * std::log10(range.lowest / gain));
        worstLevelExcessDb = std::max(worstLevelExcessDb, excessDb);
        if (excessDb > 0.25) ++levelOutsideModel;
    }

    // Silence until asleep (at most 30 s of audio), then minutes to an hour asleep, then sound.
    void sleepAndWake() {
        eq::Orvane& fx = *p.fx;
        for (int b = 0; b < 330 && !fx.isAsleep(); ++b) block(kMaxBlock, 0.0f);
        if (!fx.isAsleep()) {
            ++neverFellAsleep;
            return;
        }
        const long blocks = static_cast<long>(pick(5, 60) * 60 * kRate / kMaxBlock);
        for (long b = 0; b < blocks; ++b) {
            p.block(inLeft, inRight, outLeft, outRight, kMaxBlock);
            // Spot checks: the zeros are written by one fill, so its two ends stand for it.
            if (outLeft[0] != 0.0f || outRight[kMaxBlock - 1] != 0.0f) ++asleepNotSilent;
        }
        asleepFrames += static_cast<double>(blocks) * kMaxBlock;
        if (!fx.isAsleep()) ++asleepNotSilent;
        block(256, 0.1f);
        if (fx.isAsleep()) ++didNotWake;
    }

    std::mt19937 rng;
    std::vector<float> noiseLeft;
    std::vector<float> noiseRight;
    std::size_t noisePosition = 0;
    float inLeft[kMaxBlock] = {};
    float inRight[kMaxBlock] = {};
    float outLeft[kMaxBlock] = {};
    float outRight[kMaxBlock] = {};
};

TEST(SoakTest, HoursOfAutomatedAudioNeitherDriftNorAllocate) {
    const double budget = wallBudgetSeconds();
    if (budget <= 0.0) GTEST_SKIP() << "ORVANE_SOAK_SECONDS is 0";
    auto host = std::make_unique<testsupport::FakeHost>();
    auto soak = std::make_unique<Soak>();

    testsupport::AllocationCounter counter;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // modelledGainRange and the design job it reads allocate nothing either.
    counter.start();
    while (elapsed() < budget) soak->cycle();
    counter.stop();

    const double awakeHours = soak->awakeFrames / kRate / 3600.0;
    const double asleepHours = soak->asleepFrames / kRate / 3600.0;
    std::printf(
        "soak: %ld cycles, %.1f h of audio (%.2f h awake, %.1f h asleep) in %.0f s; "
        "worst level beyond the model %.3f dB\n",
        soak->cycles, awakeHours + asleepHours, awakeHours, asleepHours, elapsed(),
        soak->worstLevelExcessDb);
    RecordProperty("audio_hours", std::to_string(awakeHours + asleepHours));
    EXPECT_GT(soak->cycles, 0);
    EXPECT_EQ(soak->nonFinite, 0);
    EXPECT_EQ(soak->levelOutsideModel, 0) << "worst " << soak->worstLevelExcessDb << " dB";
    EXPECT_EQ(soak->neverFellAsleep, 0);
    EXPECT_EQ(soak->asleepNotSilent, 0);
    EXPECT_EQ(soak->didNotWake, 0);
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(counter.releases(), 0);
}

#else

TEST(SoakTest, HoursOfAutomatedAudioNeitherDriftNorAllocate) {
    GTEST_SKIP() << "native x86-64 only: far too slow under an emulator";
}

#endif

}  // namespace
}  // namespace eqtest
