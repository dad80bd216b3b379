/*
 * Turns corner frequencies and a rate into poles and input gains, which makeFixedSections then
 * lays out for the kernels.
 */
#include "filter/fixed_sections.h"

#include "numeric/elementary.h"

namespace filter {

FixedSections computedFixedSections(double rate) {
    FixedPole rows[kFixedCount] = {};
    for (int j = 0; j < kFixedCount; ++j) {
        if (j == kPairFirstRow || j == kPairFirstRow + 1) continue;
        const double pole = numeric::exp(-kTwoPi * kFixedFrequencies[j] / rate);
        // With this gain a constant input x settles at exactly x, up to rounding.
        rows[j] = FixedPole{pole, 1.0 - pole};
    }
    const double angle = kTwoPi * kFixedFrequencies[kPairFirstRow] / rate;
    const double radius = numeric::exp(-angle);
    double sine = 0.0;
    double cosine = 0.0;
    numeric::sincos(angle, &sine, &cosine);
    return makeFixedSections(rows, radius * cosine, radius * sine, 1.0 - radius);
}

FixedSections fixedSectionsAt(double rate) {
    // Exact comparison: a rate even slightly off takes the formula.
    return rate == kSampleRate ? kStoredSections : computedFixedSections(rate);
}

}  // namespace filter
