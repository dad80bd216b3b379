// The regularised weighted least-squares fit of the 55 filter weights (49 fixed basis
// responses, six resonator responses) to the target over the grid. The fixed block of the
// normal equations is constant (its factor is the GramFactor), so each design accumulates only
// the seven fit columns, forward-substitutes them, and solves a 7 x 7 Schur complement.
//
// [audio thread, or the thread that resets] Called by the design job's steps 43..260: no
// allocation, bounded work per call.
#pragma once

#include <cmath>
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

// A resonator pole's distance to the unit circle, 1 - |p|. The fit solves for each resonator's
// weight; the filter plays the weight times this margin, so that a resonator's gain stays in
// scale however close its pole comes to the circle.
inline double poleMargin(const double (&pole)[2]) {
    return 1.0 - std::sqrt(pole[0] * pole[0] + pole[1] * pole[1]);
}

// The dirty columns by index, in column order: the columns whose cross sums a point adds to.
struct DirtyColumns {
    int index[kFitColumnCount] = {};
    int count = 0;
};

// What the fit keeps within a design and, for resonator columns whose pole did not move,
// across designs. The idle/reset values are the initialisers.
struct FitState {
    // Rows padded as the basis is: what the padding holds is never read.
    double crossSums[kFitColumnCount][kBasisRowLength] = {};
    double columnGram[kFitColumnCount][kFitColumnCount] = {};
    double reducedColumns[kFitColumnCount][kFixedBasisCount] = {};
    std::uint8_t columnDirty[kFitColumnCount] = {};
    DirtyColumns dirty;  // columnDirty as a list, made by listDirtyColumns
    // The weighted values of the resonator columns at every grid point, as the last design in
    // which their pair was dirty computed them: a pair whose pole did not move reads them here.
    // No reset state: a design writes them before it reads them, and after a reset every pair
    // is dirty.
    double resonatorRe[kGridPointCount][kResonatorColumnCount];
    double resonatorIm[kGridPointCount][kResonatorColumnCount];
    // A grid point whose cross sums wait to go in with the next point's: its index (-1 for none)
    // and its column values.
    std::int32_t deferredPoint = -1;
    double deferredRe[kFitColumnCount] = {};
    double deferredIm[kFitColumnCount] = {};
};

// Adds grid point g's contribution, for resonators at `poles` (0 for none) and the target of
// `model` (whose caches it refreshes), to fit.crossSums (dirty columns) and fit.columnGram. The
// values of clean resonator columns are read from fit, those of dirty ones computed and kept
// there. Does nothing for an invalid g.
//
// With deferCrossSums, g's cross sums are held back in fit and go in with those of the next
// call, for g + 1, which takes both points' in one pass over the rows: each row element still
// gets g's sum and then g + 1's. Nothing may read the cross sums in between; any other next call
// adds the held-back point's alone first.
void accumulate(const double (&poles)[filter::kResonatorCount][2], ModelState& model, FitState& fit,
                int g, bool deferCrossSums = false);

// Lists the columns that fit.columnDirty marks in fit.dirty, once a design has marked them and
// before its first accumulate: every grid point reads the list.
void listDirtyColumns(FitState& fit);

// Forward substitution of fit.crossSums row k into fit.reducedColumns row k with the factor of
// the basis the sums were accumulated on, when column k is dirty.
void reduceColumn(FitState& fit, int k, const GramFactor& factor);

// Solves for all weights into `result` (taps, fixed gains, residues; the poles are left as they
// are), factoring fit.columnGram in place: `result` is then the set as the filter plays it, each
// residue its weight times its pole's margin (poleMargin). False on a non-positive or NaN
// pivot, or on a weight of magnitude 50 or more (or NaN); `result` may then be partly written.
bool solve(FitState& fit, filter::CoefficientSet& result, const GramFactor& factor);

}  // namespace design
