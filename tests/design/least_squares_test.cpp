#include "design/least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "design/analysis_grid.h"
#include "design/design_job.h"
#include "tests/design/design_fixtures.h"

namespace design {
namespace {

using testing_support::flatSettings;
using testing_support::mixedSettings;
using testing_support::withBand;
using testing_support::worstDeviationDb;

// Runs a design up to (not including) step `last`.
void runUntil(DesignJob& job, const BandSettings& settings, int last) {
    job.model.basisTable = &sharedBasisTable();
    job.start(settings, kLoadResistanceOhms);
    while (job.stepIndex >= 0 && job.stepIndex < last) job.step();
}

TEST(FitWeights, FlatSettingsGiveANearUnitCentreTapAndSlowDcCorrection) {
    DesignJob job;
    ASSERT_TRUE(job.runToCompletion(flatSettings(), kLoadResistanceOhms));
    const filter::CoefficientSet& r = job.result;
    EXPECT_NEAR(r.taps[16], 0.99998, 5e-6);
    EXPECT_NEAR(r.fixedGains[0], -0.1807, 5e-5);
    EXPECT_NEAR(r.fixedGains[1], -0.8191, 5e-5);
    for (int k = 0; k < filter::kTapCount; ++k) {
        if (k == 16) continue;
        EXPECT_LT(std::fabs(r.taps[k]), 0.016) << "tap " << k;
    }
    for (int j = 2; j < filter::kFixedCount; ++j) {
        EXPECT_LT(std::fabs(r.fixedGains[j]), 0.016) << "fixed " << j;
    }
    for (int k = 0; k < filter::kResonatorCount; ++k) {
        EXPECT_EQ(r.poles[k][0], 0.0);
        EXPECT_EQ(r.poles[k][1], 0.0);
    }
}

// A resonator without a pole has zero columns: only the ridge stays on its diagonal, and its
// weights come out exactly zero while the other resonators are in use.
TEST(FitWeights, ResonatorWithoutPoleGetsZeroWeights) {
    const BandSettings cases[] = {
        flatSettings(),
        withBand(flatSettings(), 2, 5.0, 1200.0, 0.4),
        withBand(withBand(flatSettings(), 1, -3.0, 80.0, 0.6), 3, 4.0, 9000.0, 0.2),
    };
    for (const BandSettings& s : cases) {
        DesignJob job;
        ASSERT_TRUE(job.runToCompletion(s, kLoadResistanceOhms));
        for (int k = 0; k < filter::kResonatorCount; ++k) {
            const bool hasPole = job.result.poles[k][0] != 0.0 || job.result.poles[k][1] != 0.0;
            EXPECT_EQ(hasPole, s.bands[k + 1].gain != 0.0) << k;
            if (!hasPole) {
                EXPECT_EQ(job.result.residues[k][0], 0.0) << k;
                EXPECT_EQ(job.result.residues[k][1], 0.0) << k;
            } else {
                EXPECT_GT(
                    std::fabs(job.result.residues[k][0]) + std::fabs(job.result.residues[k][1]),
                    0.0);
            }
        }
    }
}

TEST(FitQuality, FlatSettingsMatchTheModelWithinAHundredthOfAMillibel) {
    DesignJob job;
    ASSERT_TRUE(job.runToCompletion(flatSettings(), kLoadResistanceOhms));
    EXPECT_LT(worstDeviationDb(job), 1e-4);
}

TEST(FitQuality, EveryBandInUseMatchesTheModelWithinAHundredthOfADecibel) {
    DesignJob job;
    ASSERT_TRUE(job.runToCompletion(mixedSettings(), kLoadResistanceOhms));
    const double worst = worstDeviationDb(job);
    EXPECT_LT(worst, 0.012);
    std::printf("mixed example: worst deviation %.5f dB\n", worst);
}

// Boosts and cuts on every band at the ends of the parameter ranges and in between. Records the
// worst deviation; a failed solve counts separately.
TEST(FitQuality, VariedSettingsStayCloseToTheModel) {
    struct Row {
        double low, lowHz, g1, f1, q1, g2, f2, q2, g3, f3, q3, high;
    };
    const Row rows[] = {
        {6, 100, 6, 20, 0.05, 6, 150, 0.05, 6, 500, 0.05, 6},
        {-6, 50, -6, 20, 0.95, -6, 150, 0.95, -6, 500, 0.95, -6},
        {6, 50, 6, 750, 0.95, 6, 7500, 0.95, 6, 20000, 0.95, 6},
        {-6, 100, -6, 750, 0.05, -6, 7500, 0.05, -6, 20000, 0.05, -6},
        {0, 100, 6, 100, 0.2, 0, 800, 0.2, 0, 5000, 0.4, 0},
        {0, 100, -6, 100, 0.2, 0, 800, 0.2, 0, 5000, 0.4, 0},
        {0, 100, 0, 100, 0.2, 6, 800, 0.2, 0, 5000, 0.4, 0},
        {0, 100, 0, 100, 0.2, -6, 800, 0.2, 0, 5000, 0.4, 0},
        {0, 100, 0, 100, 0.2, 0, 800, 0.2, 6, 5000, 0.4, 0},
        {0, 100, 0, 100, 0.2, 0, 800, 0.2, -6, 5000, 0.4, 0},
        {3, 50, 0, 100, 0.2, 0, 800, 0.2, 0, 5000, 0.4, 0},
        {-3, 100, 0, 100, 0.2, 0, 800, 0.2, 0, 5000, 0.4, -3},
        {1, 100, 1, 100, 0.2, -0.5, 800, 0.2, 0.75, 5000, 0.4, 1},  // parameter defaults
        {0, 100, -6, 400, 0.5, -6, 400, 0.5, -6, 600, 0.5, 0},      // crowded cuts
        {0, 100, -1, 700, 0.5, -2, 750, 0.5, 0, 5000, 0.4, 0},      // refined pole
        {0, 100, -6, 750, 0.3, -6, 150, 0.3, 0, 5000, 0.4, 0},
        {0, 100, -4, 300, 0.7, -4, 2000, 0.7, -4, 2500, 0.7, 0},
        {2, 100, 6, 40, 0.5, -6, 300, 0.5, 6, 1000, 0.5, -2},
        {-6, 50, 6, 30, 0.05, 6, 6000, 0.05, -6, 15000, 0.05, 6},
        {6, 100, -6, 25, 0.95, 6, 200, 0.1, 6, 18000, 0.9, -6},
        {0, 100, 0.1, 200, 0.5, -0.1, 2000, 0.5, 0.1, 10000, 0.5, 0},
        {0, 100, 4.5, 500, 0.35, 2.5, 3000, 0.65, -3.5, 12000, 0.15, 0},
        {-2, 50, -5, 60, 0.8, 5, 1500, 0.3, -5, 7000, 0.6, 2},
        {5, 100, 3, 180, 0.45, -3, 600, 0.55, 3, 2000, 0.45, -5},
        {0, 100, 6, 750, 0.5, 6, 150, 0.5, 6, 500, 0.5, 0},
        {0, 100, -6, 20, 0.5, 6, 7500, 0.5, -6, 20000, 0.5, 0},
        {0, 100, 6, 20, 0.5, -6, 7500, 0.5, 6, 20000, 0.5, 0},
        {-1, 100, -6, 150, 0.05, -6, 300, 0.05, -6, 900, 0.05, 1},
        {1, 50, 6, 150, 0.95, 6, 300, 0.95, 6, 900, 0.95, -1},
        {0, 100, -3, 250, 0.25, -3, 250, 0.75, 0, 5000, 0.4, 0},
        {4, 100, 0, 100, 0.2, -6, 1000, 0.5, 0, 5000, 0.4, 4},
        {-4, 50, 6, 60, 0.2, 0, 800, 0.2, -6, 16000, 0.8, -4},
        {0, 100, -6, 500, 0.9, -6, 1200, 0.9, -6, 3000, 0.9, 0},
        {0, 100, 6, 500, 0.1, 6, 1200, 0.1, 6, 3000, 0.1, 0},
    };
    double worst = 0.0;
    int worstRow = -1, failures = 0, index = 0;
    for (const Row& r : rows) {
        BandSettings s{};
        s.bands[0] = {r.low, r.lowHz, 0.5};
        s.bands[1] = {r.g1, r.f1, r.q1};
        s.bands[2] = {r.g2, r.f2, r.q2};
        s.bands[3] = {r.g3, r.f3, r.q3};
        s.bands[4] = {r.high, 10000.0, 0.5};
        DesignJob job;
        if (!job.runToCompletion(s, kLoadResistanceOhms)) {
            ++failures;
            ADD_FAILURE() << "solve failed for row " << index;
        } else {
            const double d = worstDeviationDb(job);
            // Three narrow cuts leave no complex pole to place (about 0.055 dB), crowded cuts share
            // one; everything else stays near 0.01 dB.
            EXPECT_LT(d, 0.1) << "row " << index;
            if (d > worst) {
                worst = d;
                worstRow = index;
            }
        }
        ++index;
    }
    std::printf("%d settings: worst deviation %.5f dB (row %d), %d failed solves\n", index, worst,
                worstRow, failures);
}

// A design in which no pole moved: the resonator columns are clean. Their cross sums stay, and
// so do their Gram entries among each other (the solve takes them from the last design); their
// entries with the target are accumulated, from the column values the last design kept.
TEST(Accumulation, CleanColumnsKeepTheirCrossSumsAndTheirGramAmongThemselves) {
    DesignJob job;
    const BandSettings before = withBand(flatSettings(), 2, 6.0, 1000.0, 0.5);
    ASSERT_TRUE(job.runToCompletion(before, kLoadResistanceOhms));
    const double keptCross = job.fit.crossSums[2][5];
    runUntil(job, withBand(before, 4, 2.0, 10000.0, 0.5), kFirstGridStep);
    for (int k = 0; k < kFitColumnCount; ++k) ASSERT_EQ(job.fit.columnDirty[k], k == 6) << k;

    const Complex midColumn{job.fit.resonatorRe[100][2], job.fit.resonatorIm[100][2]};
    accumulate(job.result.poles, job.model, job.fit, 100);
    EXPECT_EQ(job.fit.crossSums[2][5], keptCross);
    EXPECT_NE(job.fit.crossSums[6][16], 0.0);
    EXPECT_EQ(job.fit.columnGram[2][2], 0.0);
    EXPECT_EQ(job.fit.columnGram[3][2], 0.0);
    EXPECT_NE(midColumn.re, 0.0);  // the mid bell's pair, kept from the first design
    const double target = job.fit.columnGram[6][6];
    EXPECT_GT(target, 0.0);
    EXPECT_NE(job.fit.columnGram[6][2], 0.0);
    EXPECT_LE(std::fabs(job.fit.columnGram[6][2]), std::sqrt(target * norm(midColumn)) * 1.000001);
    EXPECT_EQ(job.fit.columnGram[6][0], 0.0);  // bell 1 has no pole
}

TEST(Accumulation, PhaseReleaseMakesTheTargetRealAtNyquist) {
    DesignJob job;
    runUntil(job, mixedSettings(), kFirstGridStep);
    std::memset(job.fit.crossSums, 0, sizeof job.fit.crossSums);
    accumulate(job.result.poles, job.model, job.fit, kGridPointCount - 1);
    // At z = -1 the centre delay is real (weight w) and its neighbour z^1 is -w: a real target
    // T w gives crossSums T w^2 on the centre and -T w^2 next to it with no imaginary part left.
    const double w = gridWeight(kGridPointCount - 1);
    const double centre = job.fit.crossSums[6][16];
    EXPECT_GT(centre, 0.0);
    EXPECT_NEAR(job.fit.crossSums[6][17], -centre, 1e-12 * centre + 1e-18);
    EXPECT_NEAR(job.fit.columnGram[6][6], centre * centre / (w * w),
                1e-9 * job.fit.columnGram[6][6]);
}

TEST(Solve, FailsOnANonPositivePivot) {
    DesignJob job;
    runUntil(job, mixedSettings(), kSolveStep);
    job.fit.columnGram[1][1] = -1.0;
    EXPECT_FALSE(solve(job.fit, job.result));
}

TEST(Solve, TargetNeedingWeightsBeyondTheBoundFails) {
    DesignJob job;
    runUntil(job, flatSettings(), kSolveStep);
    // Scaling the target by 100 scales every weight by 100: taps[16] would be about 100.
    for (int m = 0; m < kFixedBasisCount; ++m) job.fit.reducedColumns[6][m] *= 100.0;
    const double before = job.result.taps[16];
    EXPECT_FALSE(solve(job.fit, job.result));
    EXPECT_EQ(job.result.taps[16], before);  // the out-of-bound weight is not stored
}

TEST(Solve, SkippedColumnsLeaveReducedRowsUntouched) {
    DesignJob job;
    job.fit.crossSums[3][0] = 1.0;
    job.fit.reducedColumns[3][0] = 7.0;
    job.fit.columnDirty[3] = 0;
    reduceColumn(job.fit, 3);
    EXPECT_EQ(job.fit.reducedColumns[3][0], 7.0);
    job.fit.columnDirty[3] = 1;
    reduceColumn(job.fit, 3);
    EXPECT_DOUBLE_EQ(job.fit.reducedColumns[3][0], 1.0 / sharedGramFactor().L[0][0]);
}

}  // namespace
}  // namespace design
