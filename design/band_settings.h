// The band controls a design is made for: five bands (low shelf, three bells, high shelf),
// each gain in dB, frequency in Hz and shape. Built on the audio thread from the parameter
// cells, read by the design job. Records compare by their 120 bytes, so 0.0 and -0.0 differ:
// a gain that crossed zero counts as a change.
#pragma once

#include <cstring>

namespace design {

struct BandSettings {
    static constexpr int kBandCount = 5;

    struct Band {
        double gain;       // dB
        double frequency;  // Hz
        double shape;      // dimensionless position 0..1 (0.5 for the shelves)
    };
    Band bands[kBandCount];  // 0 low shelf, 1 low bell, 2 mid bell, 3 high bell, 4 high shelf
};

static_assert(sizeof(BandSettings) == 120);

inline bool sameBytes(const BandSettings& a, const BandSettings& b) {
    return std::memcmp(&a, &b, sizeof(BandSettings)) == 0;
}

}  // namespace design
