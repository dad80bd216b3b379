// The analysis grid (210 frequencies with weights), the 49 fixed basis responses of the digital
// filter (33 delays and the 16 fixed-pole sections, in CoefficientSet order), the per-grid-point
// BasisTable of everything that does not depend on the settings, and the constant Cholesky
// factor of the fixed block of the normal equations. All for 44100 Hz.
//
// [any thread] The shared table and factor are built once per process under a one-time
// initialisation that is safe when several instances start at once, and only read afterwards.
#pragma once

#include "design/bell_section.h"
#include "design/circuit.h"
#include "design/complex_math.h"
#include "filter/coefficient_set.h"

namespace design {

inline constexpr int kGridPointCount = 210;
// Points from here on lie above 20 kHz (20010 .. 22050 Hz), past the band the fit listens to.
inline constexpr int kFirstUpperGridPoint = 196;
// The 33 delays, then the 16 fixed-pole sections; the centre delay z^0 is the filter's latency.
inline constexpr int kFixedBasisCount = filter::kTapCount + filter::kFixedCount;
inline constexpr int kCenterTap = filter::kTapCount / 2;
static_assert(kFixedBasisCount == 49 && kCenterTap == filter::kLatencyFrames);

// A point's 49 basis values, and a row of the fit's cross sums, padded with zeros to a whole
// number of four-double vectors, so that the sums over them need no odd element at the end.
inline constexpr int kBasisRowLength = 52;

// Frequency (Hz) and weight of grid point g, 0..209.
double gridFrequency(int g);
double gridWeight(int g);

// Everything the design reads at a grid point that no control changes.
struct BasisTable {
    Complex unitPoints[kGridPointCount];                          // z = exp(i 2 pi f / 44100)
    Complex poleResponses[kGridPointCount][filter::kFixedCount];  // weight x fixed basis 33 + j
    Complex networkTerms[kGridPointCount][kNetworkTermCount];     // shelf network N0..N7 at f
    double frequencies[kGridPointCount];                          // gridFrequency(g)
    double weights[kGridPointCount];                              // gridWeight(g)
    // fixedBasisValues of every point, the real and the imaginary parts apart, so that the fit's
    // sums run over them element by element; zero past the 49th.
    double basisRe[kGridPointCount][kBasisRowLength];
    double basisIm[kGridPointCount][kBasisRowLength];
    ModelPoint modelPoints[kGridPointCount];      // modelPoint(i f), both amplifier models
    ChainPointTerms chainTerms[kGridPointCount];  // chainPointTerms at those points
};

// Fills a zeroed table.
void buildBasisTable(BasisTable& table);

// The 49 weighted fixed basis values b[m] = w[g] x basis m at grid point g (0..209) of a built
// table: the delays by repeated multiplication with z (b[16] = w, b[17 + n] = b[16 + n] z,
// b[15 - n] = conj(b[17 + n])), then the 16 pole responses.
void fixedBasisValues(const BasisTable& table, int g, Complex (&b)[kFixedBasisCount]);

// The ridge of the regularised fit, added to every diagonal entry of the normal equations: the
// fixed block's here, the resonator block's in the fit's solve.
inline constexpr double kRidge = 9e-8;

// Lower-triangular Cholesky factor L of G + 9e-8 I over the fixed basis (zeros above the
// diagonal), row-major, and its transpose, whose rows are L's columns: the substitutions that
// walk down a column of L read it contiguously there.
struct GramFactor {
    double L[kFixedBasisCount][kFixedBasisCount];
    double Lt[kFixedBasisCount][kFixedBasisCount];  // Lt[m][r] = L[r][m]
};

// G[m][n] = sum over the grid of Re(b[m] conj(b[n])), full symmetric matrix.
void buildGramMatrix(const BasisTable& table, double (&gram)[kFixedBasisCount][kFixedBasisCount]);

// L of a built table. False if a pivot was not positive (then the ridge stands in for it); with
// the ridge in place this does not happen for the fixed grid.
bool buildGramFactor(const BasisTable& table, GramFactor& factor);

// The process-wide table and factor, built on first use: the factor is computed (about 0.3 ms,
// once per process) rather than stored as a generated table, so that it always matches the
// basis values the fit accumulates on this target.
const BasisTable& sharedBasisTable();
const GramFactor& sharedGramFactor();

}  // namespace design
