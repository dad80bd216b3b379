#include "design/least_squares.h"

#include <cmath>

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

}  // namespace

void accumulate(const double (&poles)[filter::kResonatorCount][2], ModelState& model, FitState& fit,
                int g) {
    if (g < 0 || g >= kGridPointCount) return;
    // The design job points basisTable at the shared table before the first grid step; fall back
    // to it here as well so that a model driven without that guard still reads valid data.
    const BasisTable& table = model.basisTable ? *model.basisTable : sharedBasisTable();
    const double w = gridWeight(g);
    const Complex z = table.unitPoints[g];

    // The very values the constant Gram factor was built from.
    Complex b[kFixedBasisCount];
    fixedBasisValues(table, g, b);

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
    if (g >= kFirstPhaseReleasePoint) target = releasePhase(target, gridFrequency(g));
    c[kTargetColumn] = target;
    for (Complex& v : c) v = v * w;

    for (int k = 0; k < kFitColumnCount; ++k) {
        if (fit.columnDirty[k]) {
            double* row = fit.crossSums[k];
            for (int m = 0; m < kFixedBasisCount; ++m) row[m] += dot(b[m], c[k]);
        }
        for (int n = 0; n <= k; ++n) fit.columnGram[k][n] += dot(c[k], c[n]);
    }
}

void reduceColumn(FitState& fit, int k) {
    if (k < 0 || k >= kFitColumnCount || !fit.columnDirty[k]) return;
    const auto& L = sharedGramFactor().L;
    const double* cross = fit.crossSums[k];
    double* reduced = fit.reducedColumns[k];
    for (int r = 0; r < kFixedBasisCount; ++r) {
        double v = cross[r];
        for (int m = 0; m < r; ++m) v -= L[r][m] * reduced[m];
        reduced[r] = v / L[r][r];
    }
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
            for (int m = 0; m < kFixedBasisCount; ++m) v -= reduced[r][m] * reduced[c][m];
            for (int m = 0; m < c; ++m) v -= R[r][m] * R[c][m];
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

    const auto& L = sharedGramFactor().L;
    double x[kFixedBasisCount];
    for (int i = kFixedBasisCount - 1; i >= 0; --i) {
        double v = reduced[kTargetColumn][i];
        for (int k = 0; k < kResonatorColumnCount; ++k) v -= reduced[k][i] * y[k];
        for (int m = i + 1; m < kFixedBasisCount; ++m) v -= L[m][i] * x[m];
        x[i] = v / L[i][i];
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
