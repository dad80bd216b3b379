#include "design/least_squares.h"

#include <cmath>

#include "design/analysis_grid.h"
#include "design/design_job.h"
#include "design/response_model.h"

namespace design {
namespace {

constexpr int kResonatorColumns = 6;
constexpr int kTargetColumn = 6;
constexpr int kCenterTap = 16;  // basis z^0
constexpr int kFirstPhaseReleasePoint = 196;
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

void accumulate(DesignJob& job, int g) {
    if (g < 0 || g >= kGridPointCount) return;
    // The design job points basisTable at the shared table before the first grid step; fall back
    // to it here as well so that a job driven without that guard still reads valid data.
    const BasisTable& table = job.basisTable ? *job.basisTable : sharedBasisTable();
    const double w = gridWeight(g);
    const Complex z = table.unitPoints[g];

    Complex b[kFixedBasisCount];
    b[kCenterTap] = Complex{w, 0.0};
    for (int n = 0; n < kCenterTap; ++n) {
        b[kCenterTap + 1 + n] = b[kCenterTap + n] * z;
        b[kCenterTap - 1 - n] = conj(b[kCenterTap + 1 + n]);
    }
    for (int j = 0; j < 16; ++j) b[filter::kTapCount + j] = table.poleResponses[g][j];

    Complex c[kFitColumnCount];
    for (int j = 0; j < kBellCount; ++j) {
        const Complex p{job.result.poles[j][0], job.result.poles[j][1]};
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
    Complex target = gridTarget(job, g);
    if (g >= kFirstPhaseReleasePoint) target = releasePhase(target, gridFrequency(g));
    c[kTargetColumn] = target;
    for (Complex& v : c) v = v * w;

    for (int k = 0; k < kFitColumnCount; ++k) {
        if (job.columnDirty[k]) {
            double* row = job.crossSums[k];
            for (int m = 0; m < kFixedBasisCount; ++m) row[m] += dot(b[m], c[k]);
        }
        for (int n = 0; n <= k; ++n) job.columnGram[k][n] += dot(c[k], c[n]);
    }
}

void reduceColumn(DesignJob& job, int k) {
    if (k < 0 || k >= kFitColumnCount || !job.columnDirty[k]) return;
    const auto& L = sharedGramFactor().L;
    const double* cross = job.crossSums[k];
    double* reduced = job.reducedColumns[k];
    for (int r = 0; r < kFixedBasisCount; ++r) {
        double v = cross[r];
        for (int m = 0; m < r; ++m) v -= L[r][m] * reduced[m];
        reduced[r] = v / L[r][r];
    }
}

bool solve(DesignJob& job) {
    auto& R = job.columnGram;
    const auto& reduced = job.reducedColumns;

    // Cholesky factor of the Schur complement of the fixed block, row by row; the target column
    // rides along as row 6 and comes out forward-substituted.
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

    double y[kResonatorColumns];
    for (int j = kResonatorColumns - 1; j >= 0; --j) {
        double v = R[kTargetColumn][j];
        for (int m = j + 1; m < kResonatorColumns; ++m) v -= R[m][j] * y[m];
        y[j] = v / R[j][j];
        job.result.residues[j / 2][j % 2] = y[j];
        if (outOfBounds(y[j])) return false;
    }

    const auto& L = sharedGramFactor().L;
    double x[kFixedBasisCount];
    for (int i = kFixedBasisCount - 1; i >= 0; --i) {
        double v = reduced[kTargetColumn][i];
        for (int k = 0; k < kResonatorColumns; ++k) v -= reduced[k][i] * y[k];
        for (int m = i + 1; m < kFixedBasisCount; ++m) v -= L[m][i] * x[m];
        x[i] = v / L[i][i];
        if (outOfBounds(x[i])) return false;
        if (i < filter::kTapCount) {
            job.result.taps[i] = x[i];
        } else {
            job.result.fixedGains[i - filter::kTapCount] = x[i];
        }
    }
    return true;
}

}  // namespace design
