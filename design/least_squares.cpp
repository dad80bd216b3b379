#include "design/least_squares.h"

#include <cmath>
#include <cstring>

#include "design/analysis_grid.h"
#include "design/response_model.h"

namespace design {
namespace {

constexpr int kFirstPhaseReleasePoint = kFirstUpperGridPoint;
constexpr double kPhaseReleaseStartHz = 20000.0;
constexpr double kPhaseReleaseWidthHz = 2050.0;

// Real inner product of two complex values seen as vectors in R^2.
double dot(Complex a, Complex b) { return a.re * b.re + a.im * b.im; }

// Above 20 kHz the model's phase is of no interest and a causal filter with 16 frames of
// latency cannot follow it up to Nyquist; rotating the target smoothly to zero phase at 22050 Hz
// (where the filter's response is real) keeps those points from pulling on the fit.
Complex releasePhase(Complex target, double frequencyHz) {
    const double u = (frequencyHz - kPhaseReleaseStartHz) / kPhaseReleaseWidthHz;
    const double theta = -arg(target) * u * u * (3.0 - 2.0 * u);
    return target * Complex{std::cos(theta), std::sin(theta)};
}

bool outOfBounds(double weight) { return !(std::fabs(weight) < kWeightBound); }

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
// expression does. Rows of 49 doubles leave every other pair on an odd 8-byte boundary, hence
// the alignment of 8.
using Pair = double __attribute__((vector_size(2 * sizeof(double)), aligned(sizeof(double))));
Pair loadPair(const double* p) { return *reinterpret_cast<const Pair*>(p); }
void storePair(double* p, Pair v) { *reinterpret_cast<Pair*>(p) = v; }

// Every dirty column in one pass: the vector registers hold all their values.
constexpr int kColumnsPerPass = kFitColumnCount;

// crossSums[k][m] += Re(b[m]) Re(c[k]) + Im(b[m]) Im(c[k]) for N dirty columns at once: each
// basis value is loaded once for all of them, two basis functions at a time.
template <int N>
void addCrossSums(double* const* rows, const Complex* c, const double* re, const double* im) {
    Pair cr[N];
    Pair ci[N];
    for (int r = 0; r < N; ++r) {
        cr[r] = Pair{c[r].re, c[r].re};
        ci[r] = Pair{c[r].im, c[r].im};
    }
    int m = 0;
    for (; m + 2 <= kFixedBasisCount; m += 2) {
        const Pair br = loadPair(re + m);
        const Pair bi = loadPair(im + m);
        for (int r = 0; r < N; ++r) {
            storePair(rows[r] + m, loadPair(rows[r] + m) + (br * cr[r] + bi * ci[r]));
        }
    }
    for (; m < kFixedBasisCount; ++m) {
        for (int r = 0; r < N; ++r) rows[r][m] += re[m] * c[r].re + im[m] * c[r].im;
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
void addCrossSums(double* const* rows, const Complex* c, const double* re, const double* im) {
    double cr[N];
    double ci[N];
    for (int r = 0; r < N; ++r) {
        cr[r] = c[r].re;
        ci[r] = c[r].im;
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

}  // namespace

void accumulate(const double (&poles)[filter::kResonatorCount][2], ModelState& model, FitState& fit,
                int g) {
    if (g < 0 || g >= kGridPointCount) return;
    // The design job points basisTable at the shared table before the first grid step; fall back
    // to it here as well so that a model driven without that guard still reads valid data.
    const BasisTable& table = model.basisTable ? *model.basisTable : sharedBasisTable();
    const double w = table.weights[g];
    const Complex z = table.unitPoints[g];

    Complex c[kFitColumnCount];
    for (int j = 0; j < filter::kResonatorCount; ++j) {
        const Complex p{poles[j][0], poles[j][1]};
        if (p.re == 0.0 && p.im == 0.0) {
            c[2 * j] = Complex{};
            c[2 * j + 1] = Complex{};
            continue;
        }
        const double a = 1.0 - abs(p);
        const Complex P = a / (z - p);
        const Complex Q = a / (z - conj(p));
        c[2 * j] = P + Q;
        c[2 * j + 1] = timesI(P - Q);
    }
    Complex target = gridTarget(model, g);
    if (g >= kFirstPhaseReleasePoint) target = releasePhase(target, table.frequencies[g]);
    c[kTargetColumn] = target;
    for (Complex& v : c) v = v * w;

    // The dirty columns' rows, then every column's entries of the Gram block.
    double* rows[kFitColumnCount];
    Complex dirty[kFitColumnCount];
    int n = 0;
    for (int k = 0; k < kFitColumnCount; ++k) {
        if (!fit.columnDirty[k]) continue;
        rows[n] = fit.crossSums[k];
        dirty[n] = c[k];
        ++n;
    }
    const double* re = table.basisRe[g];
    const double* im = table.basisIm[g];
    for (int first = 0; first < n; first += kColumnsPerPass) {
        const int count = n - first < kColumnsPerPass ? n - first : kColumnsPerPass;
        double* const* r = rows + first;
        const Complex* d = dirty + first;
        switch (count) {
            case 1:
                addCrossSums<1>(r, d, re, im);
                break;
            case 2:
                addCrossSums<2>(r, d, re, im);
                break;
            case 3:
                addCrossSums<3>(r, d, re, im);
                break;
            case 4:
                addCrossSums<4>(r, d, re, im);
                break;
            case 5:
                addCrossSums<5>(r, d, re, im);
                break;
            case 6:
                addCrossSums<6>(r, d, re, im);
                break;
            case 7:
                addCrossSums<7>(r, d, re, im);
                break;
            default:
                break;
        }
    }
    for (int k = 0; k < kFitColumnCount; ++k) {
        for (int n2 = 0; n2 <= k; ++n2) fit.columnGram[k][n2] += dot(c[k], c[n2]);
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
