// The analysis grid (210 frequencies with weights), the 49 fixed basis responses of the digital
// filter (33 delays and the 16 fixed-pole sections, in CoefficientSet order), the per-grid-point
// BasisTable of everything that does not depend on the settings, and the constant Cholesky
// factor of the fixed block of the normal equations. All for 44100 Hz.
//
// [any thread] The shared table and factor are built once per process under a one-time
// initialisation that is safe when several instances start at once, and only read afterwards.
#pragma once

#include "design/complex_math.h"

namespace design {

inline constexpr int kGridPointCount = 210;
inline constexpr int kFixedBasisCount = 49;

// Frequency (Hz) and weight of grid point g, 0..209.
double gridFrequency(int g);
double gridWeight(int g);

struct BasisTable {
    Complex unitPoints[kGridPointCount];         // z = exp(i 2 pi f / 44100)
    Complex poleResponses[kGridPointCount][16];  // weight x fixed basis 33 + j at z
    Complex networkTerms[kGridPointCount][8];    // the shelf network terms N0..N7 at f
};

// Fills a zeroed table.
void buildBasisTable(BasisTable& table);

// Lower-triangular Cholesky factor L of G + 9e-8 I over the fixed basis (zeros above the
// diagonal), row-major.
struct GramFactor {
    double L[kFixedBasisCount][kFixedBasisCount];
};

// The process-wide table and factor, built on first use.
const BasisTable& sharedBasisTable();
const GramFactor& sharedGramFactor();

}  // namespace design
