// The fixed recursive sections of the filter structure at one design rate: the fourteen real
// one-pole low-passes and the complex pair keep their analog corner frequencies at every rate,
// so their poles move with it, p = exp(-2 pi f / rate). The filter kernels, the tail path and
// the response routine read them from one of these records; the design fits its weights to the
// same record's basis.
//
// At 44100 Hz the record is the stored table of coefficient_set.h, kStoredSections, and not the
// formula's result: those constants are what every design and every saved session of the
// default rate has always played (the formula gives them to within about one unit in the last
// place, not to the bit).
//
// [any thread] Immutable once made; fixedSectionsAt is pure and runs off the audio path.
#pragma once

#include "filter/coefficient_set.h"

namespace filter {

// The real rows, in table order, two at a time for kernels that carry a pair of rows of both
// channels in one four-lane vector: rows (0, 1), (4, 5), .., (14, 15).
inline constexpr int kRealRowPairs = 7;
inline constexpr int kRealRows[2 * kRealRowPairs] = {0, 1,  4,  5,  6,  7,  8,
                                                     9, 10, 11, 12, 13, 14, 15};

struct FixedSections {
    // Pole and input gain of each real row, in table order. Rows 2 and 3 (the pair) are zero:
    // an element-wise update over all sixteen rows writes 0 into them, and the pair's own update
    // overwrites both right after.
    double poles[kFixedCount];
    double gains[kFixedCount];
    // The pair: pole pairRe + i pairIm and the input gain of its state's real part, 1 - radius.
    double pairRe;
    double pairIm;
    double pairGain;
    // The real rows' poles and gains again, kRealRows two at a time, each value for the left
    // and the right channel: {p_a, p_a, p_b, p_b}.
    alignas(32) double pairedPoles[kRealRowPairs][4];
    alignas(32) double pairedGains[kRealRowPairs][4];
};

// The record of the given real rows and pair, with the columns laid out from them.
constexpr FixedSections makeFixedSections(const FixedPole (&rows)[kFixedCount], double pairRe,
                                          double pairIm, double pairGain) {
    FixedSections s = {};
    for (int j = 0; j < kFixedCount; ++j) {
        s.poles[j] = rows[j].pole;
        s.gains[j] = rows[j].inputGain;
    }
    s.pairRe = pairRe;
    s.pairIm = pairIm;
    s.pairGain = pairGain;
    for (int q = 0; q < kRealRowPairs; ++q) {
        for (int lane = 0; lane < 4; ++lane) {
            const int row = kRealRows[2 * q + lane / 2];
            s.pairedPoles[q][lane] = s.poles[row];
            s.pairedGains[q][lane] = s.gains[row];
        }
    }
    return s;
}

// The stored table of 44100 Hz.
inline constexpr FixedSections kStoredSections =
    makeFixedSections(kFixedPoles, kPairPoleRe, kPairPoleIm, kPairInputGain);
static_assert(kStoredSections.poles[kPairFirstRow] == 0.0 &&
                  kStoredSections.gains[kPairFirstRow + 1] == 0.0,
              "the pair's rows must not feed the element-wise update");

// The sections at `rate` Hz (positive and finite): each real row's pole exp(-2 pi f / rate) with
// input gain 1 - pole, the pair's radius exp(-2 pi 3.5 / rate) at the angle 2 pi 3.5 / rate.
// At exactly 44100 Hz, kStoredSections.
FixedSections fixedSectionsAt(double rate);

// The same formula at any rate, 44100 Hz included: what the stored table is checked against.
FixedSections computedFixedSections(double rate);

}  // namespace filter
