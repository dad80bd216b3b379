#include "design/least_squares.h"

#include <cmath>
#include <cstring>

#include "design/analysis_grid.h"
#include "design/least_squares_wide.h"
#include "design/response_model.h"

namespace design {
namespace {

constexpr int kFirstPhaseReleasePoint = kFirstUpperGridPoint;
constexpr double kPhaseReleaseStartHz = 20000.0;
constexpr double kPhaseReleaseWidthHz = 2050.0;

// Above 20 kHz the model's phase is of no interest and a causal filter with 16 frames of
// latency cannot follow it up to Nyquist; rotating the target smoothly to zero phase at 22050 Hz
// (where the filter's response is real) keeps those points from pulling on the fit.
Complex releasePhase(Complex target, double frequencyHz) {
    const double u = (frequencyHz - kPhaseReleaseStartHz) / kPhaseReleaseWidthHz;
    const double theta = -arg(target) * u * u * (3.0 - 2.0 * u);
    return target * Complex{std::cos(theta), std::sin(theta)};
}

bool outOfBounds(double weight) { return !(std::fabs(weight) < kWeightBound); }

#if defined(ORVANE_DESIGN_WIDE)
// Read once while the library loads; the processor's features do not change afterwards.
bool detectWide() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
const bool kHasWide = detectWide();
#endif

// v - a[m] b[m] for m = from, from + 1, .., to - 1, in that order: the chain of subtractions
// stays one chain, two products to a step.
double subtractProducts(double v, const double* a, const double* b, int from, int to) {
    int m = from;
    for (; m + 2 <= to; m += 2) {
        v -= a[m] * b[m];
        v -= a[m + 1] * b[m + 1];
    }
    if (m < to) v -= a[m] * b[m];
    return v;
}

#if defined(__aarch64__) || defined(__x86_64__)
// Two doubles side by side in a vector register: each lane rounds exactly as the same scalar
// expression does. Rows of 49 doubles (the factor's) leave every other pair on an odd 8-byte
// boundary, hence the alignment of 8.
using Pair = double __attribute__((vector_size(2 * sizeof(double)), aligned(sizeof(double))));
Pair loadPair(const double* p) { return *reinterpret_cast<const Pair*>(p); }
void storePair(double* p, Pair v) { *reinterpret_cast<Pair*>(p) = v; }

// Every dirty column in one pass: the vector registers hold all their values.
constexpr int kColumnsPerPass = kFitColumnCount;

// crossSums[k][m] += Re(b[m]) Re(c[k]) + Im(b[m]) Im(c[k]) for N dirty columns at once: each
// basis value is loaded once for all of them, two basis functions at a time.
template <int N>
void addCrossSums(double* const* rows, const double* cRe, const double* cIm, const double* re,
                  const double* im) {
    Pair cr[N];
    Pair ci[N];
    for (int r = 0; r < N; ++r) {
        cr[r] = Pair{cRe[r], cRe[r]};
        ci[r] = Pair{cIm[r], cIm[r]};
    }
    // The last pair takes the 49th basis function and the zero that pads it.
    for (int m = 0; m < kFixedBasisCount; m += 2) {
        const Pair br = loadPair(re + m);
        const Pair bi = loadPair(im + m);
        for (int r = 0; r < N; ++r) {
            storePair(rows[r] + m, loadPair(rows[r] + m) + (br * cr[r] + bi * ci[r]));
        }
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
        const Pair s = Pair{xm, xm};
        for (; r < kFixedBasisCount; r += 2)
            storePair(x + r, loadPair(x + r) - loadPair(column + r) * s);
    }
}
#else
// 32-bit ARM has no double-precision vectors; its 16 double registers hold the values of three
// columns and the basis values they share.
constexpr int kColumnsPerPass = 3;

template <int N>
void addCrossSums(double* const* rows, const double* cRe, const double* cIm, const double* re,
                  const double* im) {
    double cr[N];
    double ci[N];
    for (int r = 0; r < N; ++r) {
        cr[r] = cRe[r];
        ci[r] = cIm[r];
    }
    for (int m = 0; m < kFixedBasisCount; ++m) {
        const double br = re[m];
        const double bi = im[m];
        for (int r = 0; r < N; ++r) rows[r][m] += br * cr[r] + bi * ci[r];
    }
}

// Forward substitution row by row, the running value in a register.
void forwardSubstitute(const GramFactor& factor, double* x) {
    for (int r = 0; r < kFixedBasisCount; ++r) {
        x[r] = subtractProducts(x[r], factor.L[r], x, 0, r) / factor.L[r][r];
    }
}
#endif

// The cross sums of `count` dirty columns at one grid point, in passes of kColumnsPerPass.
void addCrossSums(double* const* rows, const double* cRe, const double* cIm, int count,
                  const double* re, const double* im) {
#if defined(ORVANE_DESIGN_WIDE)
    if (kHasWide) {
        addCrossSumsWide(rows, cRe, cIm, count, re, im);
        return;
    }
#endif
    for (int first = 0; first < count; first += kColumnsPerPass) {
        const int n = count - first < kColumnsPerPass ? count - first : kColumnsPerPass;
        double* const* r = rows + first;
        const double* dr = cRe + first;
        const double* di = cIm + first;
        switch (n) {
            case 1:
                addCrossSums<1>(r, dr, di, re, im);
                break;
            case 2:
                addCrossSums<2>(r, dr, di, re, im);
                break;
            case 3:
                addCrossSums<3>(r, dr, di, re, im);
                break;
            case 4:
                addCrossSums<4>(r, dr, di, re, im);
                break;
            case 5:
                addCrossSums<5>(r, dr, di, re, im);
                break;
            case 6:
                addCrossSums<6>(r, dr, di, re, im);
                break;
            case 7:
                addCrossSums<7>(r, dr, di, re, im);
                break;
            default:
                break;
        }
    }
}

}  // namespace

void accumulate(const double (&poles)[filter::kResonatorCount][2], ModelState& model, FitState& fit,
                int g) {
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
                const double a = 1.0 - abs(p);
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
    if (g >= kFirstPhaseReleasePoint) target = releasePhase(target, table.frequencies[g]);
    target = target * w;
    cRe[kTargetColumn] = target.re;
    cIm[kTargetColumn] = target.im;

    // The dirty columns' rows of cross sums.
    double* rows[kFitColumnCount];
    double dirtyRe[kFitColumnCount];
    double dirtyIm[kFitColumnCount];
    int n = 0;
    for (int k = 0; k < kFitColumnCount; ++k) {
        if (!fit.columnDirty[k]) continue;
        rows[n] = fit.crossSums[k];
        dirtyRe[n] = cRe[k];
        dirtyIm[n] = cIm[k];
        ++n;
    }
    addCrossSums(rows, dirtyRe, dirtyIm, n, table.basisRe[g], table.basisIm[g]);

    // The Gram block, but for the entries between two kept pairs: their sums are the last
    // design's, which the solve puts back.
    for (int k = 0; k < kFitColumnCount; ++k) {
        const bool keptK = !fit.columnDirty[k];
        double* gram = fit.columnGram[k];
        for (int m = 0; m <= k; ++m) {
            if (keptK && !fit.columnDirty[m]) continue;
            gram[m] += cRe[k] * cRe[m] + cIm[k] * cIm[m];
        }
    }
}

void reduceColumn(FitState& fit, int k) {
    if (k < 0 || k >= kFitColumnCount || !fit.columnDirty[k]) return;
    double* reduced = fit.reducedColumns[k];
    for (int r = 0; r < kFixedBasisCount; ++r) reduced[r] = fit.crossSums[k][r];
    forwardSubstitute(sharedGramFactor(), reduced);
}

bool solve(FitState& fit, filter::CoefficientSet& result) {
    auto& R = fit.columnGram;
    const auto& reduced = fit.reducedColumns;

    // Entries between two kept pairs were not accumulated: they are the sums this design would
    // have made, kept from the one that made them. The others are kept for the next design.
    for (int k = 0; k < kResonatorColumnCount; ++k) {
        for (int m = 0; m <= k; ++m) {
            if (!fit.columnDirty[k] && !fit.columnDirty[m]) {
                R[k][m] = fit.keptGram[k][m];
            } else {
                fit.keptGram[k][m] = R[k][m];
            }
        }
    }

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
        result.residues[j / 2][j % 2] = y[j];
        if (outOfBounds(y[j])) return false;
    }

    const GramFactor& factor = sharedGramFactor();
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
