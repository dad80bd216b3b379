// Grid, fixed basis and the constant Gram factor.
//
// Grid at 44100 Hz: 96 logarithmic points 0.03 Hz .. 20 kHz, 100 linear points 20 Hz .. 20 kHz
// and 14 linear points 20010 Hz .. 22050 Hz, weighted 0.012 below 20 Hz, 1 in the audio band,
// 0.025 above; at other rates the parts end where GridShape says.
// Fixed basis at z = exp(i 2 pi f / rate): z^(m - 16) for m = 0..32, (1 - p) / (z - p) for the
// real poles and k (1/(z - p) +- 1/(z - conj p)) for the pair; b[m] = w x basis m.
// G[m][n] = sum_g Re(b[m] conj(b[n])); L = chol(G + 9e-8 I).
#include "design/analysis_grid.h"

#include <algorithm>
#include <cmath>

#include "design/design_rate.h"
#include "design/response_model.h"
#include "numeric/elementary.h"

namespace design {
namespace {

constexpr int kLogPointCount = 96;      // 0.03 Hz .. 20 kHz
constexpr int kLinearPointCount = 100;  // 20 Hz .. 20 kHz
constexpr int kUpperPointCount = 14;    // 20010 Hz .. 22050 Hz
static_assert(kLogPointCount + kLinearPointCount == kFirstUpperGridPoint &&
              kFirstUpperGridPoint + kUpperPointCount == kGridPointCount);
constexpr int kLastLowWeightPoint = 46;  // f[46] is about 19.82 Hz at 44100 Hz
constexpr double kLowestGridHz = 0.03;
constexpr double kLinearStartHz = 20.0;

}  // namespace

GridShape gridShapeAt(double rate) {
    const double nyquist = 0.5 * rate;
    if (rate >= filter::kSampleRate) {
        return {kDefaultGridShape.bandTopHz, kDefaultGridShape.upperStartHz, nyquist};
    }
    const double scale = rate / filter::kSampleRate;
    return {kDefaultGridShape.bandTopHz * scale, kDefaultGridShape.upperStartHz * scale, nyquist};
}

PhaseRelease phaseReleaseAt(double rate) {
    const double scale = rate / filter::kSampleRate;
    return {kDefaultPhaseRelease.startHz * scale, kDefaultPhaseRelease.widthHz * scale};
}

double gridFrequency(int g, const GridShape& shape) {
    if (g < 0 || g >= kGridPointCount) return 0.0;
    if (g < kLogPointCount) {
        const double ratio =
            numeric::pow(shape.bandTopHz / kLowestGridHz, 1.0 / (kLogPointCount - 1));
        return kLowestGridHz * numeric::pow(ratio, static_cast<double>(g));
    }
    if (g < kFirstUpperGridPoint) {
        return kLinearStartHz +
               (g - kLogPointCount) * (shape.bandTopHz - kLinearStartHz) / (kLinearPointCount - 1);
    }
    return shape.upperStartHz + (g - kFirstUpperGridPoint) *
                                    (shape.nyquistHz - shape.upperStartHz) / (kUpperPointCount - 1);
}

double gridFrequency(int g) { return gridFrequency(g, kDefaultGridShape); }

double gridWeight(int g) {
    if (g < 0 || g >= kGridPointCount) return 0.0;
    if (g <= kLastLowWeightPoint) return 0.012;
    if (g < kFirstUpperGridPoint) return 1.0;
    return 0.025;
}

void buildBasisTable(BasisTable& table) {
    buildBasisTable(table, filter::kSampleRate, filter::kStoredSections, kDefaultGridShape,
                    kDefaultPhaseRelease);
}

void buildBasisTable(BasisTable& table, double rate, const filter::FixedSections& sections,
                     const GridShape& shape, const PhaseRelease& release) {
    const Complex pair{sections.pairRe, sections.pairIm};
    const double pairGain = sections.pairGain;

    for (int g = 0; g < kGridPointCount; ++g) {
        const double f = gridFrequency(g, shape);
        const double w = gridWeight(g);
        const NetworkTerms terms = networkTerms(f);
        for (int k = 0; k < kNetworkTermCount; ++k) table.networkTerms[g][k] = terms.n[k];

        const double w0 = f * kTwoPi / rate;
        double c, v;
        numeric::sincos(w0, &v, &c);
        table.unitPoints[g] = Complex{c, v};

        for (int j = 0; j < filter::kFixedCount; ++j) {
            if (j == filter::kPairFirstRow) {
                const double d = c - pair.re;
                const double e0 = v - pair.im;
                const double e1 = v + pair.im;
                const double n0 = 1.0 / flooredNorm(d * d + e0 * e0);
                const double n1 = 1.0 / flooredNorm(d * d + e1 * e1);
                const Complex u{pairGain * n0 * d, -pairGain * n0 * e0};  // k / (z - p)
                const Complex l{pairGain * n1 * d, -pairGain * n1 * e1};  // k / (z - conj p)
                table.poleResponses[g][j] = w * (u + l);
                table.poleResponses[g][j + 1] = w * timesI(u - l);
                ++j;
                continue;
            }
            const double e = c - sections.poles[j];
            const double scale = w * sections.gains[j] / flooredNorm(e * e + v * v);
            table.poleResponses[g][j] = Complex{scale * e, -scale * v};
        }

        table.frequencies[g] = f;
        table.weights[g] = w;
        double u = 0.0;
        if (g >= kFirstUpperGridPoint) u = (f - release.startHz) / release.widthHz;
        table.releasePosition[g] = u > 0.0 ? std::min(u, 1.0) : 0.0;
        Complex b[kFixedBasisCount];
        fixedBasisValues(table, g, b);
        for (int m = 0; m < kFixedBasisCount; ++m) {
            table.basisRe[g][m] = b[m].re;
            table.basisIm[g][m] = b[m].im;
        }
        const ModelPoint point = modelPoint(Complex{0.0, f});
        table.modelPoints[g] = point;
        table.chainTerms[g] = chainPointTerms(point.s, point.opampB);
    }
}

void fixedBasisValues(const BasisTable& table, int g, Complex (&b)[kFixedBasisCount]) {
    const Complex z = table.unitPoints[g];
    b[kCenterTap] = Complex{gridWeight(g), 0.0};
    for (int n = 0; n < kCenterTap; ++n) {
        b[kCenterTap + 1 + n] = b[kCenterTap + n] * z;
        b[kCenterTap - 1 - n] = conj(b[kCenterTap + 1 + n]);
    }
    for (int j = 0; j < filter::kFixedCount; ++j) {
        b[filter::kTapCount + j] = table.poleResponses[g][j];
    }
}

void buildGramMatrix(const BasisTable& table, double (&gram)[kFixedBasisCount][kFixedBasisCount]) {
    for (auto& row : gram)
        for (double& x : row) x = 0.0;
    Complex b[kFixedBasisCount];
    for (int g = 0; g < kGridPointCount; ++g) {
        fixedBasisValues(table, g, b);
        for (int m = 0; m < kFixedBasisCount; ++m)
            for (int n = 0; n <= m; ++n) gram[m][n] += b[m].re * b[n].re + b[m].im * b[n].im;
    }
    for (int m = 0; m < kFixedBasisCount; ++m)
        for (int n = m + 1; n < kFixedBasisCount; ++n) gram[m][n] = gram[n][m];
}

bool buildGramFactor(const BasisTable& table, GramFactor& factor) {
    double(&l)[kFixedBasisCount][kFixedBasisCount] = factor.L;
    buildGramMatrix(table, l);
    // In-place Cholesky, row by row; only the lower triangle is read.
    bool ok = true;
    for (int r = 0; r < kFixedBasisCount; ++r) {
        for (int c = 0; c <= r; ++c) {
            double v = l[r][c] + (r == c ? kRidge : 0.0);
            for (int m = 0; m < c; ++m) v -= l[r][m] * l[c][m];
            if (r == c) {
                // The ridge keeps G + 9e-8 I positive definite; failing here would mean a
                // broken table. Falling back to the ridge keeps the substitutions finite.
                if (!(v > 0.0)) {
                    ok = false;
                    v = kRidge;
                }
                l[r][r] = std::sqrt(v);
            } else {
                l[r][c] = v / l[c][c];
            }
        }
        for (int c = r + 1; c < kFixedBasisCount; ++c) l[r][c] = 0.0;
    }
    for (int r = 0; r < kFixedBasisCount; ++r) {
        for (int c = 0; c < kFixedBasisCount; ++c) factor.Lt[c][r] = l[r][c];
    }
    return ok;
}

const BasisTable& sharedBasisTable() { return defaultRateContext().basis; }

const GramFactor& sharedGramFactor() { return defaultRateContext().gram; }

}  // namespace design
