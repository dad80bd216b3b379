#include "design/design_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "design/design_job.h"
#include "filter/fixed_sections.h"
#include "tests/design/design_fixtures.h"

namespace design {
namespace {

bool sameBits(const void* a, const void* b, std::size_t bytes) {
    return std::memcmp(a, b, bytes) == 0;
}

TEST(DesignRate, HostRatesMapIntoTheSupportedRange) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        double host;
        double design;
    } cases[] = {
        {0.0, 44100.0},       {-0.0, 44100.0},    {-48000.0, 44100.0},  {kNaN, 44100.0},
        {kInf, 44100.0},      {-kInf, 44100.0},   {1e-310, 32000.0},    {1.0, 32000.0},
        {8000.0, 32000.0},    {31999.9, 32000.0}, {32000.0, 32000.0},   {44100.0, 44100.0},
        {44100.5, 44100.5},   {48000.0, 48000.0}, {192000.0, 192000.0}, {192000.1, 192000.0},
        {768000.0, 192000.0}, {1e300, 192000.0},
    };
    for (const auto& c : cases) EXPECT_EQ(designRateFor(c.host), c.design) << c.host;
}

// The stored table is the formula at 44100 Hz to within an ulp or so, and at every rate each
// section keeps its analog frequency: p^rate, the pair's radius^rate and its angle x rate are
// the same at every rate.
TEST(DesignRate, FixedSectionsKeepTheirAnalogFrequencies) {
    const filter::FixedSections& stored = filter::kStoredSections;
    const filter::FixedSections computed = filter::computedFixedSections(44100.0);
    for (int j = 0; j < filter::kFixedCount; ++j) {
        EXPECT_NEAR(computed.poles[j], stored.poles[j], 2.3e-16) << j;
        EXPECT_NEAR(computed.gains[j], stored.gains[j], 2.3e-16) << j;
    }
    EXPECT_NEAR(computed.pairRe, stored.pairRe, 2.3e-16);
    EXPECT_NEAR(computed.pairIm, stored.pairIm, 2.3e-16);
    EXPECT_NEAR(computed.pairGain, stored.pairGain, 2.3e-16);
    const filter::FixedSections at44100 = filter::fixedSectionsAt(44100.0);
    EXPECT_TRUE(sameBits(&at44100, &stored, sizeof stored));

    const double storedRadius = std::hypot(stored.pairRe, stored.pairIm);
    const double storedAngle = std::atan2(stored.pairIm, stored.pairRe);
    for (const double rate : {32000.0, 44100.5, 96000.0, 192000.0}) {
        const filter::FixedSections s = filter::fixedSectionsAt(rate);
        for (int j : filter::kRealRows) {
            EXPECT_NEAR(std::log(s.poles[j]) * rate, std::log(stored.poles[j]) * 44100.0,
                        1e-9 * std::fabs(std::log(stored.poles[j]) * 44100.0))
                << "row " << j << " at " << rate;
            EXPECT_EQ(s.gains[j], 1.0 - s.poles[j]) << "row " << j << " at " << rate;
        }
        for (int q = 0; q < filter::kRealRowPairs; ++q) {
            for (int lane = 0; lane < 4; ++lane) {
                const int row = filter::kRealRows[2 * q + lane / 2];
                EXPECT_EQ(s.pairedPoles[q][lane], s.poles[row]);
                EXPECT_EQ(s.pairedGains[q][lane], s.gains[row]);
            }
        }
        const double radius = std::hypot(s.pairRe, s.pairIm);
        EXPECT_NEAR(std::log(radius) * rate, std::log(storedRadius) * 44100.0, 1e-9);
        EXPECT_NEAR(std::atan2(s.pairIm, s.pairRe) * rate, storedAngle * 44100.0, 1e-9);
        EXPECT_NEAR(s.pairGain, 1.0 - radius, 3e-16);
        EXPECT_EQ(s.poles[filter::kPairFirstRow], 0.0);
        EXPECT_EQ(s.gains[filter::kPairFirstRow + 1], 0.0);
    }
}

// The rules for other rates reduce to the default rate's constants at 44100 Hz, to the bit: the
// default design depends on it.
TEST(DesignRate, RulesGiveTheDefaultConstantsAt44100) {
    const GridShape grid = gridShapeAt(44100.0);
    const PhaseRelease release = phaseReleaseAt(44100.0);
    const PoleLimits poles = poleLimitsAt(44100.0);
    EXPECT_TRUE(sameBits(&grid, &kDefaultGridShape, sizeof grid));
    EXPECT_TRUE(sameBits(&release, &kDefaultPhaseRelease, sizeof release));
    EXPECT_TRUE(sameBits(&poles, &kDefaultPoleLimits, sizeof poles));
    const FadeLengths fades = fadeLengthsAt(44100.0);
    EXPECT_EQ(fades.quiet, kQuietFadeFrames);
    EXPECT_EQ(fades.busy, kBusyFadeFrames);
    EXPECT_EQ(fades.reset, kResetFadeFrames);
    const RateContext& d = defaultRateContext();
    for (int g = 0; g < kGridPointCount; ++g) {
        ASSERT_EQ(d.basis.frequencies[g], gridFrequency(g)) << g;
        ASSERT_EQ(d.basis.weights[g], gridWeight(g)) << g;
    }
}

// At every rate: the band's two parts end at 20 kHz (below 44.1 kHz at 20 kHz x rate / 44100,
// so that no point aliases), the top points rise to Nyquist, the phase release covers the top
// 9.3 % of the band, and the fades keep their durations.
TEST(DesignRate, GridReachesNyquistAndNoFurther) {
    const struct {
        double rate;
        double bandTop;
        FadeLengths fades;
    } cases[] = {
        {32000.0, 14512.47165532880, {325, 511, 372}}, {48000.0, 20000.0, {488, 766, 557}},
        {96000.0, 20000.0, {975, 1533, 1115}},         {192000.0, 20000.0, {1950, 3065, 2229}},
        {44100.5, 20000.0, {448, 704, 512}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::shared_ptr<const RateContext> context = rateContextFor(c.rate);
        const BasisTable& t = context->basis;
        const double nyquist = c.rate / 2.0;
        EXPECT_NEAR(t.frequencies[95], c.bandTop, 1e-9 * c.bandTop);
        EXPECT_NEAR(t.frequencies[195], c.bandTop, 1e-9 * c.bandTop);
        EXPECT_EQ(t.frequencies[96], 20.0);
        EXPECT_EQ(t.frequencies[209], nyquist);
        EXPECT_NEAR(t.unitPoints[209].re, -1.0, 1e-15);
        for (int g = 1; g < kGridPointCount; ++g) {
            if (g == 96 || g == kFirstUpperGridPoint) continue;  // where a part starts
            ASSERT_GT(t.frequencies[g], t.frequencies[g - 1]) << g;
        }
        EXPECT_GT(t.frequencies[kFirstUpperGridPoint], c.bandTop);
        const double releaseStart = 0.5 * c.rate * 20000.0 / 22050.0;
        for (int g = 0; g < kGridPointCount; ++g) {
            const double u = t.releasePosition[g];
            if (t.frequencies[g] <= releaseStart || g < kFirstUpperGridPoint) {
                ASSERT_EQ(u, 0.0) << g;
            } else {
                ASSERT_GT(u, 0.0) << g;
                ASSERT_LE(u, 1.0) << g;
            }
        }
        EXPECT_NEAR(t.releasePosition[209], 1.0, 1e-12);
        EXPECT_EQ(context->fades.quiet, c.fades.quiet);
        EXPECT_EQ(context->fades.busy, c.fades.busy);
        EXPECT_EQ(context->fades.reset, c.fades.reset);
        ASSERT_NE(context->fadeCurve(c.fades.busy), nullptr);
        EXPECT_EQ(context->fadeCurve(c.fades.busy)[c.fades.busy - 1], 1.0);
        EXPECT_EQ(context->fadeCurve(c.fades.busy + 1), nullptr);
    }
}

// Figures of an independent model of the fit at 96 kHz: the factor's first pivot is the root of
// the sum of the squared weights at every rate, and a flat design's centre tap grows from 0.99998
// to about 1.00057.
TEST(DesignRate, CheckValuesAt96kHz) {
    const std::shared_ptr<const RateContext> context = rateContextFor(96000.0);
    EXPECT_NEAR(context->gram.L[0][0], 12.20719124491789, 1e-12);
    auto job = std::make_unique<DesignJob>();
    job->useRate(*context);
    ASSERT_TRUE(job->runToCompletion(testing_support::flatSettings(), kLoadResistanceOhms));
    EXPECT_NEAR(job->result.taps[16], 1.00057, 5e-6);
    EXPECT_EQ(job->fadeLength, 1533);  // every band counts as changed in a first design
}

TEST(DesignRate, ContextsAreSharedPerRateAndFreedWhenNoneHoldsThem) {
    EXPECT_EQ(rateContextFor(44100.0).get(), &defaultRateContext());
    EXPECT_EQ(rateContextFor(std::nan("")).get(), &defaultRateContext());
    EXPECT_EQ(rateContextFor(-1.0).get(), &defaultRateContext());

    std::shared_ptr<const RateContext> a = rateContextFor(48000.0);
    std::shared_ptr<const RateContext> b = rateContextFor(48000.0);
    std::shared_ptr<const RateContext> top = rateContextFor(768000.0);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->rate, 48000.0);
    EXPECT_EQ(top->rate, 192000.0);
    EXPECT_EQ(top.get(), rateContextFor(192000.0).get());
    EXPECT_NE(a.get(), top.get());

    const std::weak_ptr<const RateContext> watch = a;
    a.reset();
    EXPECT_FALSE(watch.expired());  // b holds it still
    b.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(rateContextFor(48000.0)->rate, 48000.0);  // built again when asked again
}

// Instances switched on together at a new rate: one build, one context for all. Under
// ThreadSanitizer this also checks the registry's locking.
TEST(DesignRate, ConcurrentFirstUseOfARateBuildsOneContext) {
    constexpr int kThreads = 6;
    std::shared_ptr<const RateContext> got[kThreads];
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([i, &got] { got[i] = rateContextFor(i % 2 ? 88200.0 : 176400.0); });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 2; i < kThreads; ++i) EXPECT_EQ(got[i].get(), got[i % 2].get()) << i;
    EXPECT_EQ(got[0]->rate, 176400.0);
    EXPECT_EQ(got[1]->rate, 88200.0);
}

}  // namespace
}  // namespace design
