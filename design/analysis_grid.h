// The analysis grid (210 frequencies with weights), the 49 fixed basis responses of the digital
// filter (33 delays and the 16 fixed-pole sections, in CoefficientSet order), the per-grid-point
// BasisTable of everything that does not depend on the settings, and the constant Cholesky
// factor of the fixed block of the normal equations, for one design rate (design_rate.h holds
// them per rate; the 44100 Hz ones are the shared ones below).
//
// The grid at 44100 Hz: 96 logarithmic points from 0.03 Hz and 100 linear ones from 20 Hz, both
// up to 20 kHz, and 14 points from 20010 Hz to Nyquist. At a higher rate the first two parts stay
// and the top 14 spread out to the higher Nyquist, so that the fit sees the whole band the filter
// plays (a band without points is free to rise into an ultrasonic peak). Below 44.1 kHz Nyquist
// falls under 20 kHz: every part above 20 Hz shrinks with the rate, so that no point aliases.
//
// [any thread] The shared table and factor are built once per process under a one-time
// initialisation that is safe when several instances start at once, and only read afterwards.
#pragma once

#include "design/bell_section.h"
#include "design/circuit.h"
#include "design/complex_math.h"
#include "filter/coefficient_set.h"
#include "filter/fixed_sections.h"

namespace design {

inline constexpr int kGridPointCount = 210;
// Points from here on lie above the audio band (20010 .. 22050 Hz at 44100 Hz), past the band
// the fit listens to.
inline constexpr int kFirstUpperGridPoint = 196;
// The 33 delays, then the 16 fixed-pole sections; the centre delay z^0 is the filter's latency.
inline constexpr int kFixedBasisCount = filter::kTapCount + filter::kFixedCount;
inline constexpr int kCenterTap = filter::kTapCount / 2;
static_assert(kFixedBasisCount == 49 && kCenterTap == filter::kLatencyFrames);

// A point's 49 basis values, and a row of the fit's cross sums, padded with zeros to a whole
// number of four-double vectors, so that the sums over them need no odd element at the end.
inline constexpr int kBasisRowLength = 52;

// Where the grid's parts lie at one rate.
struct GridShape {
    double bandTopHz;     // the logarithmic and the linear parts end here
    double upperStartHz;  // the top points run from here ..
    double nyquistHz;     // .. to here
};

// At 44100 Hz: 20000, 20010, 22050.
inline constexpr GridShape kDefaultGridShape = {20000.0, 20010.0, 22050.0};

// The shape at `rate` Hz (positive, finite): at and above 44100 Hz the band ends at 20 kHz and
// the top points run from 20010 Hz to rate / 2; below, all three scale by rate / 44100.
GridShape gridShapeAt(double rate);

// Frequency (Hz) and weight of grid point g, 0..209, at 44100 Hz or for a shape.
double gridFrequency(int g);
double gridFrequency(int g, const GridShape& shape);
double gridWeight(int g);

// Where the target's phase is released towards Nyquist (least_squares.cpp): from startHz over
// widthHz, the top 9.3 % of the band below Nyquist (20000 and 2050 Hz at 44100 Hz).
struct PhaseRelease {
    double startHz;
    double widthHz;
};
inline constexpr PhaseRelease kDefaultPhaseRelease = {20000.0, 2050.0};
PhaseRelease phaseReleaseAt(double rate);

// Everything the design reads at a grid point that no control changes.
struct BasisTable {
    Complex unitPoints[kGridPointCount];                          // z = exp(i 2 pi f / rate)
    Complex poleResponses[kGridPointCount][filter::kFixedCount];  // weight x fixed basis 33 + j
    Complex networkTerms[kGridPointCount][kNetworkTermCount];     // shelf network N0..N7 at f
    double frequencies[kGridPointCount];                          // gridFrequency(g, shape)
    double weights[kGridPointCount];                              // gridWeight(g)
    // How far into the phase release each point lies, u = (f - start) / width in (0, 1], 0 for
    // a point where the target keeps its phase.
    double releasePosition[kGridPointCount];
    // fixedBasisValues of every point, the real and the imaginary parts apart, so that the fit's
    // sums run over them element by element; zero past the 49th.
    double basisRe[kGridPointCount][kBasisRowLength];
    double basisIm[kGridPointCount][kBasisRowLength];
    ModelPoint modelPoints[kGridPointCount];      // modelPoint(i f), both amplifier models
    ChainPointTerms chainTerms[kGridPointCount];  // chainPointTerms at those points
};

// Fills a zeroed table for the fixed sections, grid and phase release of one rate; without them,
// for 44100 Hz.
void buildBasisTable(BasisTable& table);
void buildBasisTable(BasisTable& table, double rate, const filter::FixedSections& sections,
                     const GridShape& shape, const PhaseRelease& release);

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

// The process-wide table and factor of 44100 Hz, built on first use (those of
// defaultRateContext() in design_rate.h): the factor is computed (about 0.3 ms, once per process)
// rather than stored as a generated table, so that it always matches the basis values the fit
// accumulates on this target.
const BasisTable& sharedBasisTable();
const GramFactor& sharedGramFactor();

}  // namespace design
