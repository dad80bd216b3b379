// Frequency response of a CoefficientSet as the filter runtime runs it, in closed form and with
// the 16 frames of latency removed. Written from the runtime's recursions, not from the design's
// basis, so that a fit can be checked against something computed independently:
//
//   direct path   sum_d taps[32 - d] z^-d
//   real section  g_j (1 - p_j) z^-17 / (1 - p_j z^-1)
//   fixed pair    z^-17 (g2 (W + conj-pole W) + g3 i (W - conj-pole W)), W = c / (1 - p z^-1)
//   resonator     z^-17 (r / (1 - p z^-1) + conj(r) / (1 - conj(p) z^-1))
#pragma once

#include <cmath>
#include <complex>

#include "filter/coefficient_set.h"

namespace testing_support {

inline std::complex<double> closedFormResponse(const filter::CoefficientSet& set,
                                               double frequencyHz) {
    using C = std::complex<double>;
    const double w0 = 6.283185307179586 * frequencyHz / filter::kSampleRate;
    const C zInv = std::polar(1.0, -w0);

    C direct = 0.0;
    for (int d = 0; d <= 32; ++d) direct += set.taps[32 - d] * std::pow(zInv, d);

    C recursive = 0.0;
    for (int j = 0; j < filter::kFixedCount; ++j) {
        if (j == filter::kPairFirstRow || j == filter::kPairFirstRow + 1) continue;
        const double p = filter::kFixedPoles[j].pole;
        recursive += set.fixedGains[j] * (1.0 - p) / (1.0 - p * zInv);
    }
    const C pair(filter::kPairPoleRe, filter::kPairPoleIm);
    const C w = filter::kPairInputGain / (1.0 - pair * zInv);
    const C wConj = filter::kPairInputGain / (1.0 - std::conj(pair) * zInv);
    recursive += set.fixedGains[2] * (w + wConj) + set.fixedGains[3] * C(0.0, 1.0) * (w - wConj);
    for (int k = 0; k < filter::kResonatorCount; ++k) {
        const C p(set.poles[k][0], set.poles[k][1]);
        const C r(set.residues[k][0], set.residues[k][1]);
        recursive += r / (1.0 - p * zInv) + std::conj(r) / (1.0 - std::conj(p) * zInv);
    }

    const C latency = std::pow(zInv, 16);
    return (direct + recursive * std::pow(zInv, 17)) / latency;
}

}  // namespace testing_support
