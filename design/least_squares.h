// The regularised weighted least-squares fit of the 55 filter weights (49 fixed basis
// responses, six resonator responses) to the target over the grid. The fixed block of the
// normal equations is constant (its factor is the GramFactor), so each design accumulates only
// the seven fit columns, forward-substitutes them, and solves a 7 x 7 Schur complement.
#pragma once

namespace design {

struct DesignJob;

inline constexpr double kRidge = 9e-8;
inline constexpr double kWeightBound = 50.0;

// Adds grid point g's contribution to job.crossSums (dirty columns) and job.columnGram.
void accumulate(DesignJob& job, int g);

// Forward substitution of crossSums row k into reducedColumns row k, when column k is dirty.
void reduceColumn(DesignJob& job, int k);

// Solves for all weights into job.result. False on a non-positive or NaN pivot, or on a weight
// of magnitude 50 or more (or NaN).
bool solve(DesignJob& job);

}  // namespace design
