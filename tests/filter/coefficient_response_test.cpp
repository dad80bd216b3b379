// The response routine against the filter that runs the same set: the per-sample reference
// kernel's impulse response, transformed at each frequency. Every fast mode has died away after
// 2^16 frames (2^17 at 96 kHz); the two slowest fixed sections have not (time constants of 16 000
// and 157 000 frames), so their tails are summed in closed form from the states the kernel ends
// with.
#include "filter/coefficient_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "filter/filter_runtime.h"
#include "tests/filter/filter_peer.h"
#include "tests/filter/random_set.h"

namespace filter {
namespace {

using Cx = std::complex<double>;

// z^16 times the transform of the kernel's impulse response at `hz`, with the slow tails, for a
// set designed for `sections` and run at `rate`.
std::vector<Cx> kernelResponse(const CoefficientSet& set, const std::vector<double>& hz,
                               const FixedSections& sections, double rate) {
    // Long enough for the pair (a time constant of 2005 frames at 44100 Hz, 4365 at 96 kHz).
    const int kFrames = rate > kSampleRate ? 1 << 17 : 1 << 16;
    const CoefficientSet slots[2] = {set, {}};
    ChannelFilter filter;
    std::vector<double> impulse(kFrames);
    for (int n = 0; n < kFrames; ++n) {
        impulse[n] = filter.processSample(n == 0 ? 1.0 : 0.0, slots, 0, 0.0, sections);
    }
    std::vector<Cx> out;
    for (double f : hz) {
        const double w = 2.0 * M_PI * f / rate;
        Cx sum = 0.0;
        for (int n = 0; n < kFrames; ++n) sum += impulse[n] * std::polar(1.0, -w * n);
        // From frame N on the slow states only decay: y[N + m] = sum_j G_j p_j^m s_j[N - 1].
        const Cx zInverse = std::polar(1.0, -w);
        for (int j = 0; j < 2; ++j) {
            const double p = sections.poles[j];
            sum += set.fixedGains[j] * testsupport::FilterPeer::state(filter).fixedStates[j] *
                   std::polar(1.0, -w * kFrames) / (1.0 - p * zInverse);
        }
        out.push_back(sum * std::polar(1.0, w * kLatencyFrames));
    }
    return out;
}

TEST(CoefficientResponse, MatchesTheReferenceKernelsImpulseResponse) {
    Lcg rng(777u);
    const std::vector<double> hz = {0.0,  0.05,   1.0,    3.5,     20.0,
                                    97.0, 1000.0, 5512.5, 15000.0, 22000.0};
    CoefficientSet onlySlowRows = {};
    onlySlowRows.fixedGains[0] = 0.8;
    onlySlowRows.fixedGains[1] = -0.5;
    CoefficientSet onlyPair = {};
    onlyPair.fixedGains[kPairFirstRow] = 0.7;
    onlyPair.fixedGains[kPairFirstRow + 1] = -0.4;
    // At 44100 Hz, and two of the sets again at 96 kHz with that rate's fixed sections (the
    // slow rows' time constants grow with the rate, and the tails' closed form covers them).
    const FixedSections other = fixedSectionsAt(96000.0);
    struct Case {
        CoefficientSet set;
        const FixedSections* sections;
        double rate;
    };
    const Case cases[] = {{randomSet(rng, 0.2, 0.01), &kStoredSections, kSampleRate},
                          {randomSet(rng, 0.2, 0.01), &kStoredSections, kSampleRate},
                          {onlySlowRows, &kStoredSections, kSampleRate},
                          {onlyPair, &kStoredSections, kSampleRate},
                          {randomSet(rng, 0.2, 0.01), &other, 96000.0},
                          {onlyPair, &other, 96000.0}};
    for (const Case& c : cases) {
        const CoefficientSet& set = c.set;
        const std::vector<Cx> expected = kernelResponse(set, hz, *c.sections, c.rate);
        for (std::size_t i = 0; i < hz.size(); ++i) {
            const ResponseValue r = responseAt(set, unitPoint(hz[i], c.rate), *c.sections);
            EXPECT_NEAR(r.re, expected[i].real(), 1e-9) << hz[i] << " Hz";
            EXPECT_NEAR(r.im, expected[i].imag(), 1e-9) << hz[i] << " Hz";
            EXPECT_NEAR(gainDb(r), 20.0 * std::log10(std::abs(expected[i])), 1e-6) << hz[i];
            if (std::abs(expected[i]) > 1e-6) {
                EXPECT_NEAR(phaseDeg(r), std::arg(expected[i]) * 180.0 / M_PI, 1e-5) << hz[i];
            }
        }
    }
}

TEST(CoefficientResponse, SilenceReadsAsTheFloorAndNonFiniteAsNaN) {
    const CoefficientSet zero = {};
    EXPECT_EQ(gainDb(responseAt(zero, unitPoint(1000.0, kSampleRate), kStoredSections)),
              kSilentGainDb);
    CoefficientSet broken = {};
    broken.taps[3] = NAN;
    EXPECT_TRUE(
        std::isnan(gainDb(responseAt(broken, unitPoint(1000.0, kSampleRate), kStoredSections))));
}

}  // namespace
}  // namespace filter
