// The passive shelving network of the modelled equalizer: its response S at one frequency from
// eight fixed frequency-dependent network terms and two polynomial controls per shelf (even and
// odd in the shelf's gain). The response model multiplies it into the target T = S x B; the
// basis table keeps the terms of every grid point, the design job the controls of a design.
//
// [any thread] Pure functions: called from the design steps, no allocation, bounded work.
#pragma once

#include "design/circuit.h"
#include "design/complex_math.h"

namespace design {

struct NetworkTerms {
    Complex n[kNetworkTermCount];  // N0..N7
};

struct ShelfControl {
    double even = 0.0;
    double odd = 0.0;
};

// The shelves' boost and cut, +-6 dB: the polynomials take the gain as a fraction of it.
inline constexpr double kShelfGainRangeDb = 6.0;

// Rows of the shelf polynomial table; the low shelf's row is its range (lowShelfRange).
inline constexpr int kLowShelf50HzRow = 0;
inline constexpr int kLowShelf100HzRow = 1;
inline constexpr int kHighShelfRow = 2;

// Controls of a shelf from its gain (dB) and its row; a row outside 0..2 is clamped.
ShelfControl shelfControls(double gain, int row);

// The eight network terms at the real frequency f (Hz).
NetworkTerms networkTerms(double frequencyHz);

// S from the network terms of one frequency and the two shelves' controls; the terms may also
// be a row of the BasisTable's.
Complex shelfResponse(const NetworkTerms& terms, int lowShelfRange, ShelfControl low,
                      ShelfControl high);
// The same from a row of terms. Inline: the grid target evaluates it at every grid point of a
// design whose shelves moved.
inline Complex shelfResponse(const Complex (&n)[kNetworkTermCount], int lowShelfRange,
                             ShelfControl low, ShelfControl high) {
    const Complex nr = n[lowShelfRange == 1 ? 1 : 0];
    const Complex o = low.even * nr + high.even * n[2];
    const Complex v = low.odd * nr + high.odd * n[2];
    const Complex on3 = o * n[3];
    const Complex vn4 = v * n[4];
    return ((1.0 + on3 + vn4) * n[5]) / (1.0 + on3 - vn4 - n[6] - o * n[7]);
}

}  // namespace design
