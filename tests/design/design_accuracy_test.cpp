// How closely the designed filter follows the analog model at every supported design rate. Each
// setting is designed at the rate; the designed coefficients' own response
// (filter/coefficient_response, with the rate's fixed sections and unit points) is compared with
// the model at frequencies of its own, log-spaced through the band and linear from 20 kHz to
// Nyquist, none of them the design's grid points. The test prints one table of the figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "design/design_job.h"
#include "design/design_rate.h"
#include "filter/coefficient_response.h"
#include "tests/design/design_fixtures.h"

namespace design {
namespace {

using testing_support::modelTarget;

struct NamedSettings {
    std::string name;
    BandSettings settings;
    bool overlappingCuts = false;  // the one setting that loses both resonators at every rate
};

BandSettings bands(double low, double lowHz, double g1, double f1, double q1, double g2, double f2,
                   double q2, double g3, double f3, double q3, double high) {
    BandSettings s{};
    s.bands[0] = {low, lowHz, 0.5};
    s.bands[1] = {g1, f1, q1};
    s.bands[2] = {g2, f2, q2};
    s.bands[3] = {g3, f3, q3};
    s.bands[4] = {high, 10000.0, 0.5};
    return s;
}

// Every band at the ends of its ranges, the bells at their highest frequencies, narrow and wide,
// the high shelf at +6 dB, and the two overlapping cuts; then random settings across the
// parameters' ranges (shelf gains in tenths of a dB, as the effect gathers them).
std::vector<NamedSettings> accuracySettings(int randomCount) {
    std::vector<NamedSettings> table = {
        {"flat", bands(0, 100, 0, 100, 0.2, 0, 800, 0.2, 0, 5000, 0.4, 0)},
        {"all +6, wide, low ends", bands(6, 100, 6, 20, 0.05, 6, 150, 0.05, 6, 500, 0.05, 6)},
        {"all -6, narrow, low ends", bands(-6, 50, -6, 20, 0.95, -6, 150, 0.95, -6, 500, 0.95, -6)},
        {"all +6, narrow, top ends", bands(6, 50, 6, 750, 0.95, 6, 7500, 0.95, 6, 20000, 0.95, 6)},
        {"all -6, wide, top ends",
         bands(-6, 100, -6, 750, 0.05, -6, 7500, 0.05, -6, 20000, 0.05, -6)},
        {"high bell +6 at 20 kHz, narrow",
         bands(0, 100, 0, 100, 0.2, 0, 800, 0.2, 6, 20000, 0.95, 0)},
        {"high bell -6 at 20 kHz, narrow",
         bands(0, 100, 0, 100, 0.2, 0, 800, 0.2, -6, 20000, 0.95, 0)},
        {"high bell +6 at 20 kHz, wide",
         bands(0, 100, 0, 100, 0.2, 0, 800, 0.2, 6, 20000, 0.05, 0)},
        {"high bell +6 at 16 kHz, mid", bands(0, 100, 0, 100, 0.2, 0, 800, 0.2, 6, 16000, 0.5, 0)},
        {"mid bell +6 at 7.5 kHz, narrow",
         bands(0, 100, 0, 100, 0.2, 6, 7500, 0.95, 0, 5000, 0.4, 0)},
        {"mid bell -6 at 7.5 kHz, wide",
         bands(0, 100, 0, 100, 0.2, -6, 7500, 0.05, 0, 5000, 0.4, 0)},
        {"low bell +6 at 750 Hz, narrow",
         bands(0, 100, 6, 750, 0.95, 0, 800, 0.2, 0, 5000, 0.4, 0)},
        {"low bell -6 at 20 Hz, wide", bands(0, 100, -6, 20, 0.05, 0, 800, 0.2, 0, 5000, 0.4, 0)},
        {"high shelf +6", bands(0, 100, 0, 100, 0.2, 0, 800, 0.2, 0, 5000, 0.4, 6)},
        {"high shelf -6", bands(0, 100, 0, 100, 0.2, 0, 800, 0.2, 0, 5000, 0.4, -6)},
        {"low shelf +6 at 50 Hz", bands(6, 50, 0, 100, 0.2, 0, 800, 0.2, 0, 5000, 0.4, 0)},
        {"low shelf -6 at 100 Hz", bands(-6, 100, 0, 100, 0.2, 0, 800, 0.2, 0, 5000, 0.4, 0)},
        {"three narrow cuts", bands(0, 100, -6, 500, 0.9, -6, 1200, 0.9, -6, 3000, 0.9, 0)},
        {"cuts at 100 and 300 Hz", bands(0, 100, -6, 100, 0.5, -6, 300, 0.5, 0, 5000, 0.4, 0),
         true},
    };
    std::mt19937_64 rng(20240917);
    std::uniform_real_distribution<double> gain(-6.0, 6.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> shape(0.05, 0.95);
    const auto logUniform = [&](double lo, double hi) { return lo * std::pow(hi / lo, unit(rng)); };
    for (int i = 0; i < randomCount; ++i) {
        const double low = std::round(10.0 * gain(rng)) / 10.0;
        const double lowHz = unit(rng) < 0.5 ? 50.0 : 100.0;
        const double g1 = gain(rng), f1 = logUniform(20.0, 750.0), q1 = shape(rng);
        const double g2 = gain(rng), f2 = logUniform(150.0, 7500.0), q2 = shape(rng);
        const double g3 = gain(rng), f3 = logUniform(500.0, 20000.0), q3 = shape(rng);
        const double high = std::round(10.0 * gain(rng)) / 10.0;
        table.push_back({"random " + std::to_string(i),
                         bands(low, lowHz, g1, f1, q1, g2, f2, q2, g3, f3, q3, high)});
    }
    return table;
}

// What a rate must reach: within `bandDb` and `bandDeg` of the model from 20 Hz to the band's top
// (20 kHz, or 20 kHz x rate / 44100 below 44.1 kHz), the overlapping cuts within `overlapDb`;
// within `upperDb` from 20 kHz to Nyquist (no bound where the band reaches Nyquist).
struct RateCase {
    double rate;
    double bandDb;
    double bandDeg;
    double overlapDb;
    double upperDb;
};

struct Figures {
    double maxDb = 0.0;
    double maxDeg = 0.0;
    double sumSquares = 0.0;
    long points = 0;
    std::string worst;
    double worstDb = -1.0;
    double maxDbWithoutOverlap = 0.0;
    double maxDegWithoutOverlap = 0.0;
    double upperMaxDb = 0.0;
    int failedSolves = 0;
};

double bandTopHz(double rate) { return std::min(20000.0, 20000.0 * rate / 44100.0); }

Figures measureRate(double rate, const std::vector<NamedSettings>& table, int bandPoints,
                    int upperPoints) {
    const std::shared_ptr<const RateContext> context = rateContextFor(rate);
    const double top = bandTopHz(rate);
    const double nyquist = rate / 2.0;
    // No pole may reach the unit circle: sigma < -0.3 Hz keeps it within exp(-2 pi 0.3 / rate).
    const double poleBound = std::exp(-2.0 * M_PI * 0.3 / rate);
    Figures fig;
    auto job = std::make_unique<DesignJob>();
    job->useRate(*context);
    for (const NamedSettings& s : table) {
        if (!job->runToCompletion(s.settings, kLoadResistanceOhms)) {
            ++fig.failedSolves;
            ADD_FAILURE() << s.name << " at " << rate << " Hz: the solve failed";
            continue;
        }
        for (const auto& p : job->result.poles) {
            EXPECT_LT(std::hypot(p[0], p[1]), poleBound) << s.name << " at " << rate << " Hz";
        }
        const filter::CoefficientSet& set = job->result;  // as the filter plays it
        const auto errorAt = [&](double f, double& db, double& deg) {
            const filter::ResponseValue h =
                filter::responseAt(set, filter::unitPoint(f, rate), context->sections);
            const std::complex<double> ratio =
                std::complex<double>(h.re, h.im) / modelTarget(*job, f);
            db = 20.0 * std::log10(std::abs(ratio));
            deg = std::arg(ratio) * 180.0 / M_PI;
        };
        double settingDb = 0.0;
        for (int i = 0; i < bandPoints; ++i) {
            // Log-spaced, offset by half a step from both ends' grid points.
            const double f = 20.0 * std::pow(top / 20.0, (i + 0.5) / bandPoints);
            double db, deg;
            errorAt(f, db, deg);
            settingDb = std::max(settingDb, std::fabs(db));
            fig.maxDb = std::max(fig.maxDb, std::fabs(db));
            fig.maxDeg = std::max(fig.maxDeg, std::fabs(deg));
            fig.sumSquares += db * db;
            ++fig.points;
            if (!s.overlappingCuts) {
                fig.maxDbWithoutOverlap = std::max(fig.maxDbWithoutOverlap, std::fabs(db));
                fig.maxDegWithoutOverlap = std::max(fig.maxDegWithoutOverlap, std::fabs(deg));
            }
        }
        if (settingDb > fig.worstDb) {
            fig.worstDb = settingDb;
            fig.worst = s.name;
        }
        if (nyquist > 20000.0) {
            for (int i = 0; i <= upperPoints; ++i) {
                const double f = 20000.0 + (nyquist - 20000.0) * i / upperPoints;
                double db, deg;
                errorAt(f, db, deg);
                fig.upperMaxDb = std::max(fig.upperMaxDb, std::fabs(db));
            }
        }
    }
    return fig;
}

// Every setting on every target; under an emulator, where the comparison takes most of the time,
// at fewer points (still several times the grid's density below 1 kHz).
constexpr int kRandomSettings = 21;
#if defined(ORVANE_TESTS_UNDER_EMULATOR)
constexpr int kBandPoints = 400;
constexpr int kUpperPoints = 100;
#else
constexpr int kBandPoints = 1500;
constexpr int kUpperPoints = 400;
#endif

TEST(DesignAccuracy, EveryRateFollowsTheAnalogModel) {
    // Rates between the named ones are held to the looser of their neighbours' bounds.
    const RateCase cases[] = {
        {32000.0, 0.02, 0.4, 0.15, 0.0},  {37800.0, 0.02, 0.4, 0.15, 0.0},
        {44100.0, 0.01, 0.2, 0.15, 0.0},  {44100.5, 0.01, 0.2, 0.15, 0.0},
        {48000.0, 0.01, 0.1, 0.15, 0.5},  {64000.0, 0.01, 0.1, 0.15, 0.5},
        {88200.0, 0.01, 0.1, 0.15, 0.5},  {96000.0, 0.01, 0.1, 0.15, 0.5},
        {132300.0, 0.01, 0.1, 0.15, 0.5}, {176400.0, 0.01, 0.1, 0.15, 0.5},
        {192000.0, 0.01, 0.1, 0.15, 0.5},
    };
    const std::vector<NamedSettings> table = accuracySettings(kRandomSettings);
    std::printf(
        "%zu settings, %d points from 20 Hz to 20 kHz (or the band's top), %d from 20 kHz "
        "to Nyquist\n",
        table.size(), kBandPoints, kUpperPoints + 1);
    std::printf(
        "| rate | max dB | max degrees | RMS dB | worst setting | without the overlapping "
        "cuts: max dB / degrees | 20 kHz to Nyquist, max dB |\n");
    std::printf("|---|---:|---:|---:|---|---|---:|\n");
    for (const RateCase& c : cases) {
        const Figures fig = measureRate(c.rate, table, kBandPoints, kUpperPoints);
        const double rms = std::sqrt(fig.sumSquares / std::max(1L, fig.points));
        char upper[32] = "-";
        if (c.rate / 2.0 > 20000.0) std::snprintf(upper, sizeof upper, "%.3f", fig.upperMaxDb);
        std::printf("| %.1f | %.4f | %.3f | %.4f | %s | %.4f / %.3f | %s |\n", c.rate, fig.maxDb,
                    fig.maxDeg, rms, fig.worst.c_str(), fig.maxDbWithoutOverlap,
                    fig.maxDegWithoutOverlap, upper);
        EXPECT_EQ(fig.failedSolves, 0) << c.rate;
        EXPECT_LE(fig.maxDbWithoutOverlap, c.bandDb) << c.rate;
        EXPECT_LE(fig.maxDegWithoutOverlap, c.bandDeg) << c.rate;
        EXPECT_LE(fig.maxDb, c.overlapDb) << c.rate;
        if (c.upperDb > 0.0) {
            EXPECT_LE(fig.upperMaxDb, c.upperDb) << c.rate;
        }
    }
}

}  // namespace
}  // namespace design
