#include "filter/fixed_sections.h"

#include <cmath>

namespace filter {

namespace {

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

FixedSections computedFixedSections(double rate) {
    FixedPole rows[kFixedCount] = {};
    for (int j = 0; j < kFixedCount; ++j) {
        if (j == kPairFirstRow || j == kPairFirstRow + 1) continue;
        const double pole = std::exp(-kTwoPi * kFixedFrequencies[j] / rate);
        rows[j] = FixedPole{pole, 1.0 - pole};
    }
    const double angle = kTwoPi * kFixedFrequencies[kPairFirstRow] / rate;
    const double radius = std::exp(-angle);
    return makeFixedSections(rows, radius * std::cos(angle), radius * std::sin(angle),
                             1.0 - radius);
}

FixedSections fixedSectionsAt(double rate) {
    return rate == kSampleRate ? kStoredSections : computedFixedSections(rate);
}

}  // namespace filter
