#include "design/least_squares.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "design/analysis_grid.h"
#include "design/design_job.h"
#include "numeric/elementary.h"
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

// Random settings over the controls' whole ranges (shelves on their 0.1 dB grid, bell
// frequencies spread evenly in octaves): magnitude and phase against the model from 20 Hz to
// 20 kHz. Records the worst of each, which a change to the numerics underneath the design must
// leave where it was.
TEST(FitQuality, RandomSettingsFollowTheModelInMagnitudeAndPhase) {
    constexpr int kSettings = 500;
    constexpr int kPoints = 240;
    const double bellLowHz[3] = {20.0, 150.0, 500.0};
    const double bellHighHz[3] = {750.0, 7500.0, 20000.0};
    std::mt19937 rng(27);
    const auto unit = [&rng] { return static_cast<double>(rng() >> 8) * 0x1p-24; };
    const auto tenths = [&] { return std::round(unit() * 120.0 - 60.0) * 0.1; };
    double worstDb = 0.0, worstDeg = 0.0;
    for (int i = 0; i < kSettings; ++i) {
        BandSettings s{};
        s.bands[0] = {tenths(), unit() < 0.5 ? 50.0 : 100.0, 0.5};
        for (int b = 0; b < 3; ++b) {
            const double hz = bellLowHz[b] * std::pow(bellHighHz[b] / bellLowHz[b], unit());
            s.bands[b + 1] = {unit() * 12.0 - 6.0, hz, 0.05 + 0.9 * unit()};
        }
        s.bands[4] = {tenths(), 10000.0, 0.5};
        DesignJob job;
        ASSERT_TRUE(job.runToCompletion(s, kLoadResistanceOhms)) << "setting " << i;
        double db = 0.0, deg = 0.0;
        for (int k = 0; k < kPoints; ++k) {
            const double f = 20.0 * std::pow(1000.0, k / double(kPoints - 1));
            const std::complex<double> ratio = testing_support::closedFormResponse(job.result, f) /
                                               testing_support::modelTarget(job, f);
            db = std::max(db, std::fabs(20.0 * std::log10(std::abs(ratio))));
            deg = std::max(deg, std::fabs(std::arg(ratio)) * (180.0 / 3.141592653589793));
        }
        // Nearly all stay within 0.03 dB; two cuts close together share one pole, and with a
        // third cut near 20 kHz that leaves about 0.16 dB and 1 degree.
        EXPECT_LT(db, 0.25) << "setting " << i;
        EXPECT_LT(deg, 1.5) << "setting " << i;
        worstDb = std::max(worstDb, db);
        worstDeg = std::max(worstDeg, deg);
    }
    std::printf("%d random settings, 20 Hz to 20 kHz: worst %.9f dB, %.9f degrees\n", kSettings,
                worstDb, worstDeg);
}

// A design in which no pole moved: the resonator columns are clean. Their cross sums stay; their
// values, kept from the last design, still enter the Gram block.
TEST(Accumulation, CleanColumnsKeepTheirCrossSumsButEnterTheGram) {
    DesignJob job;
    const BandSettings before = withBand(flatSettings(), 2, 6.0, 1000.0, 0.5);
    ASSERT_TRUE(job.runToCompletion(before, kLoadResistanceOhms));
    const double keptCross = job.fit.crossSums[2][5];
    runUntil(job, withBand(before, 4, 2.0, 10000.0, 0.5), kFirstGridStep);
    for (int k = 0; k < kFitColumnCount; ++k) ASSERT_EQ(job.fit.columnDirty[k], k == 6) << k;

    accumulate(job.result.poles, job.model, job.fit, 100);
    EXPECT_EQ(job.fit.crossSums[2][5], keptCross);
    EXPECT_NE(job.fit.crossSums[6][16], 0.0);
    EXPECT_GT(job.fit.columnGram[2][2], 0.0);  // the mid bell's resonator
    EXPECT_GT(job.fit.columnGram[6][6], 0.0);
    EXPECT_NE(job.fit.columnGram[6][2], 0.0);
    EXPECT_EQ(job.fit.columnGram[0][0], 0.0);  // bell 1 has no pole
}

bool sameBits(const void* a, const void* b, std::size_t bytes) {
    return std::memcmp(a, b, bytes) == 0;
}

// The fit's sums as they are defined, one grid point and one product at a time: the basis by
// repeated multiplication with z, the resonator columns from the poles, the target released
// above 20 kHz, each weighted, then row[m] += Re b Re c + Im b Im c. The accumulation reads its
// basis from the table, takes every dirty column in one pass (four lanes wide where AVX2 runs),
// two points at once when the first is held back for the second (as the design's steps do, or
// at random) and keeps the columns of unmoved poles: the sums must come out the same to the last
// bit.
void accumulateAsDefined(DesignJob& job, int g) {
    FitState& fit = job.fit;
    const BasisTable& table = sharedBasisTable();
    const double w = gridWeight(g);
    const Complex z = table.unitPoints[g];
    Complex b[kFixedBasisCount];
    fixedBasisValues(table, g, b);
    Complex c[kFitColumnCount];
    for (int j = 0; j < filter::kResonatorCount; ++j) {
        const Complex p{job.result.poles[j][0], job.result.poles[j][1]};
        if (p.re == 0.0 && p.im == 0.0) continue;
        const double a = 1.0 - abs(p);
        const Complex P = a / (z - p);
        const Complex Q = a / (z - conj(p));
        c[2 * j] = P + Q;
        c[2 * j + 1] = timesI(P - Q);
    }
    Complex t = gridTarget(job.model, g);
    if (g >= kFirstUpperGridPoint) {
        const double u = (gridFrequency(g) - 20000.0) / 2050.0;
        const double theta = -arg(t) * u * u * (3.0 - 2.0 * u);
        Complex turn;
        numeric::sincos(theta, &turn.im, &turn.re);
        t = t * turn;
    }
    c[kTargetColumn] = t;
    for (Complex& v : c) v = v * w;
    for (int k = 0; k < kFitColumnCount; ++k) {
        for (int m = 0; fit.columnDirty[k] && m < kFixedBasisCount; ++m) {
            fit.crossSums[k][m] += b[m].re * c[k].re + b[m].im * c[k].im;
        }
        for (int n = 0; n <= k; ++n) {
            fit.columnGram[k][n] += c[k].re * c[n].re + c[k].im * c[n].im;
        }
    }
}

TEST(Accumulation, EveryGridPointAddsItsDefiningSumsBitForBit) {
    const BandSettings base = mixedSettings();
    // The mid bell moves, so its pair is dirty and the others are kept; then only a shelf
    // moves, and every pair is kept; then every band moves.
    const BandSettings cases[] = {withBand(base, 2, -4.0, 2000.0, 0.7),
                                  withBand(base, 4, 1.0, 10000.0, 0.5), flatSettings()};
    enum Holding { kNever, kInPairs, kAtRandom };
    std::mt19937 rng(12345);
    for (const Holding holding : {kNever, kInPairs, kAtRandom}) {
        for (const BandSettings& next : cases) {
            auto job = std::make_unique<DesignJob>();
            ASSERT_TRUE(job->runToCompletion(base, kLoadResistanceOhms));
            runUntil(*job, next, kFirstGridStep);
            EXPECT_EQ(job->fit.columnDirty[0], &next == &cases[2]);
            auto reference = std::make_unique<DesignJob>(*job);
            for (int g = 0; g < kGridPointCount; ++g) {
                const bool hold =
                    g + 1 < kGridPointCount &&
                    (holding == kInPairs ? g % 2 == 0 : holding == kAtRandom && rng() % 2 == 0);
                accumulate(job->result.poles, job->model, job->fit, g, hold);
                accumulateAsDefined(*reference, g);
            }
            for (int k = 0; k < kFitColumnCount; ++k) {
                EXPECT_TRUE(sameBits(job->fit.crossSums[k], reference->fit.crossSums[k],
                                     kFixedBasisCount * sizeof(double)))
                    << "column " << k << ", holding " << holding;
            }
            EXPECT_TRUE(sameBits(job->fit.columnGram, reference->fit.columnGram,
                                 sizeof job->fit.columnGram))
                << "holding " << holding;
        }
    }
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

// The substitutions as they are defined, row by row from the first entry and from the last,
// every sum in index order: reduceColumn (column by column where vectors run) and the solve
// must give the same weights to the last bit.
TEST(Solve, SubstitutionsFollowTheirDefiningOrderBitForBit) {
    auto job = std::make_unique<DesignJob>();
    runUntil(*job, mixedSettings(), kFirstReduceStep);
    const auto& L = sharedGramFactor().L;
    double reduced[kFitColumnCount][kFixedBasisCount];
    for (int k = 0; k < kFitColumnCount; ++k) {
        reduceColumn(job->fit, k, sharedGramFactor());
        for (int r = 0; r < kFixedBasisCount; ++r) {
            double v = job->fit.crossSums[k][r];
            for (int m = 0; m < r; ++m) v -= L[r][m] * reduced[k][m];
            reduced[k][r] = v / L[r][r];
        }
    }
    ASSERT_TRUE(sameBits(job->fit.reducedColumns, reduced, sizeof reduced));

    double R[kFitColumnCount][kFitColumnCount];
    std::memcpy(R, job->fit.columnGram, sizeof R);
    for (int r = 0; r < kFitColumnCount; ++r) {
        for (int c = 0; c <= r && !(r == kTargetColumn && c == kTargetColumn); ++c) {
            double v = R[r][c] + (r == c ? kRidge : 0.0);
            for (int m = 0; m < kFixedBasisCount; ++m) v -= reduced[r][m] * reduced[c][m];
            for (int m = 0; m < c; ++m) v -= R[r][m] * R[c][m];
            R[r][c] = r == c ? std::sqrt(v) : v / R[c][c];
        }
    }
    double y[kResonatorColumnCount];
    for (int j = kResonatorColumnCount - 1; j >= 0; --j) {
        double v = R[kTargetColumn][j];
        for (int m = j + 1; m < kResonatorColumnCount; ++m) v -= R[m][j] * y[m];
        y[j] = v / R[j][j];
    }
    // The filter plays each resonator weight times its pole's distance to the unit circle.
    double played[kResonatorColumnCount];
    for (int j = 0; j < kResonatorColumnCount; ++j) {
        const double* p = job->result.poles[j / 2];
        played[j] = y[j] * (1.0 - std::sqrt(p[0] * p[0] + p[1] * p[1]));
    }
    double x[kFixedBasisCount];
    for (int i = kFixedBasisCount - 1; i >= 0; --i) {
        double v = reduced[kTargetColumn][i];
        for (int k = 0; k < kResonatorColumnCount; ++k) v -= reduced[k][i] * y[k];
        for (int m = i + 1; m < kFixedBasisCount; ++m) v -= L[m][i] * x[m];
        x[i] = v / L[i][i];
    }

    ASSERT_TRUE(solve(job->fit, job->result, sharedGramFactor()));
    EXPECT_TRUE(sameBits(job->result.taps, x, sizeof job->result.taps));
    EXPECT_TRUE(
        sameBits(job->result.fixedGains, x + filter::kTapCount, sizeof job->result.fixedGains));
    EXPECT_TRUE(sameBits(job->result.residues, played, sizeof job->result.residues));
}

TEST(Solve, FailsOnANonPositivePivot) {
    DesignJob job;
    runUntil(job, mixedSettings(), kSolveStep);
    job.fit.columnGram[1][1] = -1.0;
    EXPECT_FALSE(solve(job.fit, job.result, sharedGramFactor()));
}

TEST(Solve, TargetNeedingWeightsBeyondTheBoundFails) {
    DesignJob job;
    runUntil(job, flatSettings(), kSolveStep);
    // Scaling the target by 100 scales every weight by 100: taps[16] would be about 100.
    for (int m = 0; m < kFixedBasisCount; ++m) job.fit.reducedColumns[6][m] *= 100.0;
    const double before = job.result.taps[16];
    EXPECT_FALSE(solve(job.fit, job.result, sharedGramFactor()));
    EXPECT_EQ(job.result.taps[16], before);  // the out-of-bound weight is not stored
}

TEST(Solve, SkippedColumnsLeaveReducedRowsUntouched) {
    DesignJob job;
    job.fit.crossSums[3][0] = 1.0;
    job.fit.reducedColumns[3][0] = 7.0;
    job.fit.columnDirty[3] = 0;
    reduceColumn(job.fit, 3, sharedGramFactor());
    EXPECT_EQ(job.fit.reducedColumns[3][0], 7.0);
    job.fit.columnDirty[3] = 1;
    reduceColumn(job.fit, 3, sharedGramFactor());
    EXPECT_DOUBLE_EQ(job.fit.reducedColumns[3][0], 1.0 / sharedGramFactor().L[0][0]);
}

}  // namespace
}  // namespace design
