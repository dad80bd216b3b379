// Coefficient sets for the filter's tests: deterministic values and resonators at a slow, a
// fast and a real pole, so that every part of the structure contributes.
#pragma once

#include <complex>
#include <cstdint>

#include "filter/coefficient_set.h"

namespace filter {

// Deterministic values in [-1, 1).
struct Lcg {
    std::uint32_t state;
    explicit Lcg(std::uint32_t seed) : state(seed) {}
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

// Taps, fixed gains and residues drawn in that order, the taps and residues scaled.
inline CoefficientSet randomSet(Lcg& rng, double tapScale = 1.0, double residueScale = 1.0) {
    CoefficientSet set = {};
    for (double& t : set.taps) t = tapScale * rng.next();
    for (double& g : set.fixedGains) g = rng.next();
    const std::complex<double> poles[kResonatorCount] = {
        std::polar(0.999, 0.01), std::polar(0.95, 1.3), {-0.6, 0.0}};
    for (int k = 0; k < kResonatorCount; ++k) {
        set.residues[k][0] = residueScale * rng.next();
        set.residues[k][1] = residueScale * rng.next();
        set.poles[k][0] = poles[k].real();
        set.poles[k][1] = poles[k].imag();
    }
    return set;
}

}  // namespace filter
