// The frequency response of a coefficient set: what the filter running it does to a sinusoid,
// worked out from the weights and poles themselves (the 33 taps, the fixed sections' gains, the
// resonators), so it is the digital filter's own response, including everything the fit could
// not match, and not the analog target it was fitted to. The effect's inline display and the
// renderer's plots and tables read it; the per-sample reference kernel is its check.
//
// With z = exp(i 2 pi f / rate) at the rate the filter runs at, the fixed sections p_j, p and c of
// the rate the set was designed for (fixed_sections.h), and the recursive parts fed the input of 16
// frames ago,
//   H(z) = sum_d taps[32 - d] z^-d + z^-16 (sum_j fixedGains[j] B_j(z) + sum_k R_k(z))
//   B_j(z) = g_j / (z - p_j)                          real fixed sections
//   B_2(z), B_3(z) = u + l, i (u - l)                 the pair's two rows: u = c / (z - p),
//                                                     l = c / (z - conj p)
//   R_k(z) = r_k / (z - p_k) + conj r_k / (z - conj p_k)
// (each recursive output reads its state before the frame's update, hence 1 / (z - p)). The
// value returned is z^16 H(z): the latency's pure delay taken out, so a flat set reads 1 and
// the phase is the one a latency-compensating host sees.
//
// [any thread] pure functions; no allocation, no state.
#pragma once

#include "filter/coefficient_set.h"
#include "filter/fixed_sections.h"

namespace filter {

// A point on the unit circle, exp(i 2 pi f / rate), and a response value there.
struct UnitPoint {
    double re;
    double im;
};

struct ResponseValue {
    double re;
    double im;
};

// The gain a response of exactly zero reads as, far below anything audible.
inline constexpr double kSilentGainDb = -300.0;

// exp(i 2 pi frequencyHz / sampleRate).
UnitPoint unitPoint(double frequencyHz, double sampleRate);

// z^16 H(z) of `set`, designed for the fixed sections `sections`, at z.
ResponseValue responseAt(const CoefficientSet& set, UnitPoint z, const FixedSections& sections);

// 20 log10 |value|, and kSilentGainDb for a value of zero; NaN for a non-finite value.
double gainDb(ResponseValue value);
// The argument of the value in degrees, -180..180.
double phaseDeg(ResponseValue value);

}  // namespace filter
