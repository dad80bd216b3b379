#include "design/least_squares.h"

#include <cmath>
#include <cstring>

#include "design/analysis_grid.h"
#include "design/cross_sums_kernel.h"
#include "design/least_squares_wide.h"
#include "design/response_model.h"
#include "numeric/elementary.h"
#include "platform/isa.h"
#include "platform/processor.h"

#if ORVANE_ISA_ARMHF
#include "design/least_squares_armhf.h"
#endif

namespace design {
namespace {

// Near Nyquist the model's phase is of no interest and a causal filter with 16 frames of
// latency cannot follow it; rotating the target smoothly to zero phase at Nyquist (where the
// filter's response is real) keeps those points from pulling on the fit. u is the point's
// position in the release (BasisTable::releasePosition), 1 at Nyquist.
Complex releasePhase(Complex target, double u) {
    const double theta = -arg(target) * u * u * (3.0 - 2.0 * u);
    Complex turn;
    numeric::sincos(theta, &turn.im, &turn.re);
    return target * turn;
}

bool outOfBounds(double weight) { return !(std::fabs(weight) < kWeightBound); }

#if ORVANE_WIDE_UNIT
const bool kHasWide = platform::processorHasWideUnit();
#endif

// v - a[m] b[m] for m = from, from + 1, .., to - 1, in that order: the chain of subtractions
// stays one chain, two products to a step.
double subtractProducts(double v, const double* a, const double* b, int from, int to) {
    int m = from;
#if ORVANE_ISA_ARMHF
    m = subtractSevensVfp(v, a, b, from, to);
#endif
    for (; m + 2 <= to; m += 2) {
        v -= a[m] * b[m];
        v -= a[m + 1] * b[m + 1];
    }
    if (m < to) v -= a[m] * b[m];
    return v;
}

static_assert(kCrossRowLength == kBasisRowLength && kCrossBasisCount == kFixedBasisCount &&
                  kCrossColumnCount == kFitColumnCount,
              "the cross sums' kernels know the rows' shape");

#if ORVANE_ISA_ARM64 || ORVANE_ISA_X86_64
// Two doubles side by side in a vector register: each lane rounds exactly as the same scalar
// expression does.
using Pair = CrossLanes<2>;
Pair loadPair(const double* p) { return crossLoad<Pair>(p); }
void storePair(double* p, Pair v) { crossStore<Pair>(p, v); }
Pair splat(double x) { return crossSplat<Pair>(x); }

// Every dirty column in one pass, for one point or two: the vector registers hold their values.
constexpr int kColumnsPerPass = kFitColumnCount;
constexpr int kTwoPointColumnsPerPass = kFitColumnCount;
constexpr bool kTwoPointKernel = true;

template <int N>
void baselineCrossSums(CrossRows sums, const int* columns, const double* cRe, const double* cIm,
                       const double* re, const double* im) {
    crossSumsVector<2, N>(sums, columns, cRe, cIm, re, im);
}
template <int N>
void baselineCrossSumsTwo(CrossRows sums, const int* columns, const double* aRe, const double* aIm,
                          const double* bRe, const double* bIm, const double* reA,
                          const double* imA, const double* reB, const double* imB) {
    crossSumsTwoVector<2, N>(sums, columns, aRe, aIm, bRe, bIm, reA, imA, reB, imB);
}

void addGram(double (&gram)[kFitColumnCount][kFitColumnCount], const double* cRe,
             const double* cIm) {
#pragma GCC unroll 7
    for (int k = 0; k < kFitColumnCount; ++k) {
        const Pair ck = splat(cRe[k]);
        const Pair dk = splat(cIm[k]);
#pragma GCC unroll 4
        for (int n = 0; n + 2 <= k + 1; n += 2) {
            storePair(gram[k] + n,
                      loadPair(gram[k] + n) + (ck * loadPair(cRe + n) + dk * loadPair(cIm + n)));
        }
        if (k % 2 == 0) gram[k][k] += cRe[k] * cRe[k] + cIm[k] * cIm[k];
    }
}

// Forward substitution column by column: once an entry is final, its share is taken out of
// every later entry at once, two entries to a vector. Each entry still sees its subtractions in
// the order m = 0, 1, .., r - 1 and is divided last, exactly as row by row.
void forwardSubstitute(const GramFactor& factor, double* x) {
    for (int m = 0; m < kFixedBasisCount; ++m) {
        const double xm = x[m] / factor.L[m][m];
        x[m] = xm;
        const double* column = factor.Lt[m];  // L[r][m]
        int r = m + 1;
        if ((kFixedBasisCount - r) % 2 != 0) {
            x[r] -= column[r] * xm;
            ++r;
        }
        const Pair s = splat(xm);
        for (; r < kFixedBasisCount; r += 2) {
            storePair(x + r, loadPair(x + r) - loadPair(column + r) * s);
        }
    }
}
#else
// 32-bit ARM has no double-precision vectors; its 16 double registers hold the values of three
// columns and the basis values they share, but not two points' worth: two points go one after
// the other (the NEON unit, where the processor has it, has the registers for both).
constexpr int kColumnsPerPass = 3;
constexpr int kTwoPointColumnsPerPass = 1;
constexpr bool kTwoPointKernel = false;

template <int N>
void baselineCrossSums(CrossRows sums, const int* columns, const double* cRe, const double* cIm,
                       const double* re, const double* im) {
    crossSumsScalar<N>(sums, columns, cRe, cIm, re, im);
}
template <int N>
void baselineCrossSumsTwo(CrossRows, const int*, const double*, const double*, const double*,
                          const double*, const double*, const double*, const double*,
                          const double*) {}

// columnGram[k][n] += Re c[k] Re c[n] + Im c[k] Im c[n] for n = 0..k, straight through.
void addGram(double (&gram)[kFitColumnCount][kFitColumnCount], const double* cRe,
             const double* cIm) {
#pragma GCC unroll 7
    for (int k = 0; k < kFitColumnCount; ++k) {
#pragma GCC unroll 7
        for (int n = 0; n <= k; ++n) gram[k][n] += cRe[k] * cRe[n] + cIm[k] * cIm[n];
    }
}

// Forward substitution row by row, the running value in a register.
void forwardSubstitute(const GramFactor& factor, double* x) {
    for (int r = 0; r < kFixedBasisCount; ++r) {
        x[r] = subtractProducts(x[r], factor.L[r], x, 0, r) / factor.L[r][r];
    }
}
#endif

// Grid point g's cross sums for the dirty columns, with the column values cRe, cIm.
void addCrossSums(const BasisTable& table, CrossRows sums, const DirtyColumns& dirty,
                  const double* cRe, const double* cIm, int g) {
    const double* re = table.basisRe[g];
    const double* im = table.basisIm[g];
#if ORVANE_WIDE_UNIT
    if (kHasWide) {
        addCrossSumsWide(sums[0], dirty.index, dirty.count, cRe, cIm, re, im);
        return;
    }
#endif
    forColumnPasses<kColumnsPerPass>(dirty.index, dirty.count, [&](auto n, const int* c) {
        baselineCrossSums<decltype(n)::value>(sums, c, cRe, cIm, re, im);
    });
}

// Whether two successive points' cross sums go in one pass over the rows here: the wider units
// take one point at a time.
bool twoPointsAtOnce() {
#if ORVANE_WIDE_UNIT
    if (kHasWide) return false;
#endif
    return kTwoPointKernel;
}

// Grid points ga and ga + 1, with the column values a and b, in one pass.
void addCrossSumsTwo(const BasisTable& table, CrossRows sums, const DirtyColumns& dirty,
                     const double* aRe, const double* aIm, const double* bRe, const double* bIm,
                     int ga) {
    const double* reA = table.basisRe[ga];
    const double* imA = table.basisIm[ga];
    const double* reB = table.basisRe[ga + 1];
    const double* imB = table.basisIm[ga + 1];
    forColumnPasses<kTwoPointColumnsPerPass>(dirty.index, dirty.count, [&](auto n, const int* c) {
        baselineCrossSumsTwo<decltype(n)::value>(sums, c, aRe, aIm, bRe, bIm, reA, imA, reB, imB);
    });
}

}  // namespace

void accumulate(const double (&poles)[filter::kResonatorCount][2], ModelState& model, FitState& fit,
                int g, bool deferCrossSums) {
    if (g < 0 || g >= kGridPointCount) return;
    // The design job points basisTable at the shared table before the first grid step; fall back
    // to it here as well so that a model driven without that guard still reads valid data.
    const BasisTable& table = model.basisTable ? *model.basisTable : sharedBasisTable();
    const double w = table.weights[g];
    const Complex z = table.unitPoints[g];

    // The seven column values at this point, weighted. A resonator pair whose pole did not move
    // has the very values the last design that accumulated it computed and kept.
    double cRe[kFitColumnCount];
    double cIm[kFitColumnCount];
    for (int j = 0; j < filter::kResonatorCount; ++j) {
        const int k = 2 * j;
        if (fit.columnDirty[k]) {
            const Complex p{poles[j][0], poles[j][1]};
            Complex sum{};
            Complex difference{};
            if (!(p.re == 0.0 && p.im == 0.0)) {
                // The pole's margin, the very one the solve multiplies this pair's weights by
                // for the residue the filter plays (poleMargin).
                const double a = poleMargin(poles[j]);
                const Complex P = a / (z - p);
                const Complex Q = a / (z - conj(p));
                sum = P + Q;
                difference = timesI(P - Q);
            }
            sum = sum * w;
            difference = difference * w;
            fit.resonatorRe[g][k] = sum.re;
            fit.resonatorIm[g][k] = sum.im;
            fit.resonatorRe[g][k + 1] = difference.re;
            fit.resonatorIm[g][k + 1] = difference.im;
        }
        cRe[k] = fit.resonatorRe[g][k];
        cIm[k] = fit.resonatorIm[g][k];
        cRe[k + 1] = fit.resonatorRe[g][k + 1];
        cIm[k + 1] = fit.resonatorIm[g][k + 1];
    }
    Complex target = gridTarget(model, g);
    if (table.releasePosition[g] > 0.0) target = releasePhase(target, table.releasePosition[g]);
    target = target * w;
    cRe[kTargetColumn] = target.re;
    cIm[kTargetColumn] = target.im;

    // The dirty columns' cross sums. Where two points can go in one pass, a point held back by
    // the previous call goes in with this one's; held back for the next one, this one waits.
    CrossRows sums = fit.crossSums;
    const DirtyColumns& dirty = fit.dirty;
    const int held = fit.deferredPoint;
    fit.deferredPoint = -1;
    if (held == g - 1 && !deferCrossSums && held >= 0) {
        addCrossSumsTwo(table, sums, dirty, fit.deferredRe, fit.deferredIm, cRe, cIm, held);
    } else {
        if (held >= 0) addCrossSums(table, sums, dirty, fit.deferredRe, fit.deferredIm, held);
        if (deferCrossSums && twoPointsAtOnce()) {
            for (int k = 0; k < kFitColumnCount; ++k) {
                fit.deferredRe[k] = cRe[k];
                fit.deferredIm[k] = cIm[k];
            }
            fit.deferredPoint = g;
        } else {
            addCrossSums(table, sums, dirty, cRe, cIm, g);
        }
    }

#if ORVANE_WIDE_UNIT && ORVANE_ISA_ARMHF
    if (kHasWide) {
        addGramWide(fit.columnGram[0], cRe, cIm);
        return;
    }
#endif
    addGram(fit.columnGram, cRe, cIm);
}

void listDirtyColumns(FitState& fit) {
    fit.dirty.count = 0;
    for (int k = 0; k < kFitColumnCount; ++k) {
        if (fit.columnDirty[k]) fit.dirty.index[fit.dirty.count++] = k;
    }
}

void reduceColumn(FitState& fit, int k, const GramFactor& factor) {
    if (k < 0 || k >= kFitColumnCount || !fit.columnDirty[k]) return;
    double* reduced = fit.reducedColumns[k];
    for (int r = 0; r < kFixedBasisCount; ++r) reduced[r] = fit.crossSums[k][r];
    forwardSubstitute(factor, reduced);
}

bool solve(FitState& fit, filter::CoefficientSet& result, const GramFactor& factor) {
    auto& R = fit.columnGram;
    const auto& reduced = fit.reducedColumns;

    // Cholesky factor of the Schur complement of the fixed block, row by row; the target column
    // rides along as the last row and comes out forward-substituted.
    for (int r = 0; r < kFitColumnCount; ++r) {
        for (int c = 0; c <= r; ++c) {
            if (r == kTargetColumn && c == kTargetColumn) break;
            double v = R[r][c] + (r == c ? kRidge : 0.0);
            v = subtractProducts(v, reduced[r], reduced[c], 0, kFixedBasisCount);
            v = subtractProducts(v, R[r], R[c], 0, c);
            if (r == c) {
                if (!(v > 0.0)) return false;
                R[r][r] = std::sqrt(v);
            } else {
                R[r][c] = v / R[c][c];
            }
        }
    }

    double y[kResonatorColumnCount];
    for (int j = kResonatorColumnCount - 1; j >= 0; --j) {
        double v = R[kTargetColumn][j];
        for (int m = j + 1; m < kResonatorColumnCount; ++m) v -= R[m][j] * y[m];
        y[j] = v / R[j][j];
        result.residues[j / 2][j % 2] = y[j] * poleMargin(result.poles[j / 2]);
        if (outOfBounds(y[j])) return false;
    }

    double x[kFixedBasisCount];
    for (int i = kFixedBasisCount - 1; i >= 0; --i) {
        double v = reduced[kTargetColumn][i];
        for (int k = 0; k < kResonatorColumnCount; ++k) v -= reduced[k][i] * y[k];
        v = subtractProducts(v, factor.Lt[i], x, i + 1, kFixedBasisCount);  // L[m][i] x[m]
        x[i] = v / factor.L[i][i];
        if (outOfBounds(x[i])) return false;
        if (i < filter::kTapCount) {
            result.taps[i] = x[i];
        } else {
            result.fixedGains[i - filter::kTapCount] = x[i];
        }
    }
    return true;
}

}  // namespace design
