// The regularised weighted least-squares fit of the 55 filter weights (49 fixed basis
// responses, six resonator responses) to the target over the grid. The fixed block of the
// normal equations is constant (its factor is the GramFactor), so each design accumulates only
// the seven fit columns, forward-substitutes them, and solves a 7 x 7 Schur complement.
//
// [audio thread, or the thread that resets] Called by the design job's steps 43..260: no
// allocation, bounded work per call.
#pragma once

#include <cstdint>

#include "design/analysis_grid.h"
#include "filter/coefficient_set.h"

namespace design {

struct ModelState;

// Two columns per resonator (the sum and the difference of its pole pair's responses), then
// the target.
inline constexpr int kResonatorColumnCount = 2 * filter::kResonatorCount;
inline constexpr int kTargetColumn = kResonatorColumnCount;
inline constexpr int kFitColumnCount = kResonatorColumnCount + 1;

inline constexpr double kWeightBound = 50.0;

// What the fit keeps within a design and, for resonator columns whose pole did not move,
// across designs. The idle/reset values are the initialisers.
struct FitState {
    // Rows padded as the basis is: what the padding holds is never read.
    double crossSums[kFitColumnCount][kBasisRowLength] = {};
    double columnGram[kFitColumnCount][kFitColumnCount] = {};
    double reducedColumns[kFitColumnCount][kFixedBasisCount] = {};
    std::uint8_t columnDirty[kFitColumnCount] = {};
    // What a resonator pair whose pole did not move (its columns clean) takes from the last
    // design that accumulated it: its weighted column values at every grid point, and the Gram
    // entries among such columns. The values have no reset state: a design writes them before it
    // reads them, and after a reset every pair is dirty.
    double resonatorRe[kGridPointCount][kResonatorColumnCount];
    double resonatorIm[kGridPointCount][kResonatorColumnCount];
    double keptGram[kResonatorColumnCount][kResonatorColumnCount] = {};
};

// Adds grid point g's contribution, for resonators at `poles` (0 for none) and the target of
// `model` (whose caches it refreshes), to fit.crossSums (dirty columns) and fit.columnGram
// (every entry but those between two clean columns). The values of clean resonator columns are
// read from fit, those of dirty ones computed and kept there. Does nothing for an invalid g.
void accumulate(const double (&poles)[filter::kResonatorCount][2], ModelState& model, FitState& fit,
                int g);

// Forward substitution of fit.crossSums row k into fit.reducedColumns row k, when column k is
// dirty.
void reduceColumn(FitState& fit, int k);

// Solves for all weights into `result` (taps, fixed gains, residues; the poles are left as they
// are), factoring fit.columnGram in place once its entries between clean resonator columns are
// put back from fit.keptGram (and the others kept there). False on a non-positive or NaN pivot, or
// on a weight of magnitude 50 or more (or NaN); `result` may then be partly written.
bool solve(FitState& fit, filter::CoefficientSet& result);

}  // namespace design
