/*
 * Exercises a weighted grid of 210 frequencies and what is built on it: a table of basis values at
 * each point, the Gram matrix of that basis, and the matrix's triangular factor. Each stage is
 * recomputed here from a closed form or by multiplying the factor back, so a failure points at the
 * stage that broke. The table and the factor are shared objects obtained through accessor
 * functions, and the last test has eight threads ask for them at once.
 */
#include "design/analysis_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "filter/coefficient_set.h"

namespace design {
namespace {

constexpr int kN = kFixedBasisCount;

// 47 points at 0.012, 149 at 1 and 14 at 0.025.
constexpr double kSumOfSquaredWeights = 47 * 0.012 * 0.012 + 149.0 + 14 * 0.025 * 0.025;

// Three runs of points share one index: logarithmic from 0 to 95, linear from 96 to 195, and a
// short run from 196 up to 22050 Hz. The linear step is (20000 - 20) / 99 = 201.818 Hz, which puts
// point 97 at 221.818 Hz.
TEST(AnalysisGrid, EndPointsAndWeightBands) {
    struct Case {
        int g;
        double frequency;
        double tolerance;
        double weight;
    };
    const Case cases[] = {
        {0, 0.03, 1e-15, 0.012},   {46, 19.82, 0.005, 0.012},  {47, 22.83, 0.005, 1.0},
        {95, 20000.0, 1e-8, 1.0},  {96, 20.0, 0.0, 1.0},       {97, 221.8181818, 1e-6, 1.0},
        {195, 20000.0, 1e-9, 1.0}, {196, 20010.0, 0.0, 0.025}, {209, 22050.0, 1e-9, 0.025},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(gridFrequency(c.g), c.frequency, c.tolerance) << "g = " << c.g;
        EXPECT_EQ(gridWeight(c.g), c.weight) << "g = " << c.g;
    }
    // The weight steps up at the first logarithmic point above 20 Hz.
    EXPECT_LT(gridFrequency(46), 20.0);
    EXPECT_GT(gridFrequency(47), 20.0);
    // An index outside the grid, on either side, reads as zero.
    EXPECT_EQ(gridFrequency(-1), 0.0);
    EXPECT_EQ(gridWeight(kGridPointCount), 0.0);
}

TEST(AnalysisGrid, NyquistPointIsMinusOne) {
    const BasisTable& t = sharedBasisTable();
    EXPECT_NEAR(t.unitPoints[209].re, -1.0, 1e-15);
    EXPECT_NEAR(t.unitPoints[209].im, 0.0, 1e-15);
    EXPECT_NEAR(t.unitPoints[96].re, std::cos(2.0 * M_PI * 20.0 / 44100.0), 1e-15);
}

TEST(AnalysisGrid, PoleResponsesMatchComplexDivision) {
    const BasisTable& t = sharedBasisTable();
    const Complex pair{filter::kPairPoleRe, filter::kPairPoleIm};
    const double k = filter::kPairInputGain;
    for (int g : {0, 40, 100, 150, 209}) {
        const double w = gridWeight(g);
        const Complex z = t.unitPoints[g];
        for (int j = 0; j < filter::kFixedCount; ++j) {
            Complex expected;
            // Entries 2 and 3 stand for a conjugate pole pair. Their sum u + v and i(u - v),
            // written out as {-im, re}, both belong to real time sequences, so real coefficients
            // suffice for them.
            if (j == 2 || j == 3) {
                const Complex u = k / (z - pair);
                const Complex v = k / (z - conj(pair));
                expected = j == 2 ? w * (u + v) : w * Complex{-(u - v).im, (u - v).re};
            } else {
                expected = w * filter::kFixedPoles[j].inputGain / (z - filter::kFixedPoles[j].pole);
            }
            // The tolerance follows the magnitude, as the stored responses already carry weights
            // from 0.012 to 1.
            const double scale = abs(expected);
            EXPECT_NEAR(t.poleResponses[g][j].re, expected.re, 1e-12 * scale) << g << " " << j;
            EXPECT_NEAR(t.poleResponses[g][j].im, expected.im, 1e-12 * scale) << g << " " << j;
        }
    }
}

TEST(AnalysisGrid, DelayBasisValuesArePowersOfZ) {
    const BasisTable& t = sharedBasisTable();
    Complex b[kN];
    for (int g : {3, 120, 205}) {
        fixedBasisValues(t, g, b);
        const double w0 = 2.0 * M_PI * gridFrequency(g) / 44100.0;
        // Entry m is the weight times z^(m - 16), so m = 16 is the bare weight and the exponents
        // run from -16 to 16.
        for (int m = 0; m < 33; ++m) {
            const double w = gridWeight(g);
            EXPECT_NEAR(b[m].re, w * std::cos((m - 16) * w0), 1e-13) << g << " " << m;
            EXPECT_NEAR(b[m].im, w * std::sin((m - 16) * w0), 1e-13) << g << " " << m;
        }
        // The pole responses follow the 33 delays: 33 + 7 = 40.
        EXPECT_EQ(b[40].re, t.poleResponses[g][7].re);
    }
}

// Each power of z has magnitude 1 on the unit circle, which leaves only the squared weights on the
// diagonal.
TEST(AnalysisGrid, GramDiagonalOfDelaysIsSumOfSquaredWeights) {
    static double gram[kN][kN];
    buildGramMatrix(sharedBasisTable(), gram);
    EXPECT_NEAR(kSumOfSquaredWeights, 149.0155, 1e-4);
    for (int m = 0; m < 33; ++m) EXPECT_NEAR(gram[m][m], kSumOfSquaredWeights, 1e-11) << m;
}

TEST(AnalysisGrid, GramFactorCheckValues) {
    const GramFactor& f = sharedGramFactor();
    EXPECT_NEAR(f.L[0][0], 12.20719124491789, 1e-13);
    EXPECT_NEAR(f.L[0][0], std::sqrt(kSumOfSquaredWeights + 9e-8), 1e-13);
    // Squared, this pivot is about 1.15e-7, close to the 9e-8 ridge, while the diagonal started
    // near 149.
    EXPECT_NEAR(f.L[1][0], 3.90266313, 5e-9);
    // The last pivot is the most cancellation-prone entry: reproducible to about 1e-6.
    EXPECT_NEAR(f.L[48][48], 0.000339160637, 0.000339160637 * 1e-6);
}

TEST(AnalysisGrid, GramFactorReproducesRidgedGram) {
    static double gram[kN][kN];
    buildGramMatrix(sharedBasisTable(), gram);
    const GramFactor& f = sharedGramFactor();
    for (int r = 0; r < kN; ++r) {
        for (int c = r + 1; c < kN; ++c) EXPECT_EQ(f.L[r][c], 0.0);
        for (int c = 0; c <= r; ++c) {
            double sum = 0.0;
            for (int m = 0; m <= c; ++m) sum += f.L[r][m] * f.L[c][m];
            const double expected = gram[r][c] + (r == c ? 9e-8 : 0.0);
            // The allowance is about 1.5e-10, far below the ridge, so a factor built without the
            // ridge would fail on the diagonal.
            EXPECT_NEAR(sum, expected, 1e-12 * kSumOfSquaredWeights) << r << " " << c;
        }
    }
}

TEST(AnalysisGrid, ConcurrentFirstUseBuildsOneTable) {
    // Each test runs in its own process under ctest, so this is a true first use.
    constexpr int kThreads = 8;
    const GramFactor* factors[kThreads] = {};
    const BasisTable* tables[kThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread writes only its own slot, and the joins come before any read, so the arrays
        // need no lock.
        threads.emplace_back([i, &factors, &tables] {
            factors[i] = &sharedGramFactor();
            tables[i] = &sharedBasisTable();
        });
    }
    for (std::thread& t : threads) t.join();
    static GramFactor reference;
    ASSERT_TRUE(buildGramFactor(*tables[0], reference));
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(factors[i], factors[0]);
        EXPECT_EQ(tables[i], tables[0]);
    }
    EXPECT_EQ(factors[0]->L[48][48], reference.L[48][48]);
}

}  // namespace
}  // namespace design
