// The modelled equalizer circuit's shared components and laws: the three bell sections on their
// boost/cut potentiometers, the frequency potentiometer, the boost and cut buses the wipers feed,
// the cut path's input network and the output into the load. The response model, the band
// mapping and the pole placement all evaluate pieces of the same circuit, so each value and
// each law is written here once; a unit's own network (the shelving network's terms, the inside
// of a bell section) stays with that unit.
//
// Resistances in ohms, conductances in siemens, capacitances in farads, s in rad/s. The laws
// are written in the very order the models evaluate them: callers share a law's result (a
// denominator, a sum) rather than rewrite it, so that every design keeps its bits.
//
// [any thread] Constants and pure inline functions.
#pragma once

#include "design/complex_math.h"

namespace design {

inline constexpr int kBellCount = 3;  // low, mid and high bell sections

// The equalizer's output load.
inline constexpr double kLoadResistanceOhms = 10000.0;
// The output resistance in series with the load: the load sees L / (L + 100) of the stage.
inline constexpr double kOutputSeriesOhms = 100.0;

// ---- frequency potentiometer: both legs of a bell section use R = 1600 + 100000 x position ----
inline constexpr double kFrequencyEndOhms = 1600.0;  // end resistor in series with the track
inline constexpr double kFrequencyTrackOhms = 100000.0;
inline constexpr double kFrequencyPositionPerOhm = 1e-5;  // 1 / kFrequencyTrackOhms
static_assert(kFrequencyPositionPerOhm == 1.0 / kFrequencyTrackOhms);

// Frequency resistance of a section at potentiometer position 0..1.
inline double frequencyResistance(double position) {
    return kFrequencyEndOhms + kFrequencyTrackOhms * position;
}
// The position that gives a frequency resistance; not clamped to the track.
inline double frequencyPosition(double resistanceOhms) {
    return (resistanceOhms - kFrequencyEndOhms) * kFrequencyPositionPerOhm;
}

// ---- boost/cut potentiometers ----
// A wiper at position u of the 25 k track sees the track's two halves in parallel.
inline constexpr double kBoostCutTrackOhms = 25000.0;
inline double wiperResistance(double u) { return kBoostCutTrackOhms * u * (1.0 - u); }

// Scale from a section's transfer at the wiper to the bus sum of the amplifier stage.
inline constexpr double kPotScale = 1.2496094970321774;
// The same scale rounded to six figures, the form in which the pole functions take it: the
// placed poles, and so every design's bits, depend on that rounding, so it must not become
// kPotScale.
inline constexpr double kPotScaleRounded = 1.24961;

// ---- boost and cut buses ----
// Each bus is fed through 100 ohms, so an admittance Y hung on it loads it by 1 + 100 Y; its
// own admittance to ground is 2e-4 S, which alone gives the base loading 1.02.
inline constexpr double kBusSeriesOhms = 100.0;
inline constexpr double kBusShuntSiemens = 2e-4;
inline constexpr double kBusBaseLoading = 1.02;
static_assert(kBusBaseLoading == 1.0 + kBusSeriesOhms * kBusShuntSiemens);

// The cut bus's extra leg: 1 M in series with 1 M parallel to 680 nF. Its impedance is the
// denominator of both the leg's admittance and its loading 100 / Z of the bus.
inline Complex cutLegImpedance(Complex s) { return 1e6 + 1.0 / (1e-6 + 6.8e-7 * s); }

// ---- the cut path's input network: Z = 0.2 H / (2 + 0.68 s) with ideal amplifiers ----
// H is the input coupling high-pass 1 + 1 / (0.3468 s); the real amplifier adds its factor
// (1 + A H) to the denominator.
inline Complex inputCoupling(Complex s) { return 1.0 + 1.0 / (0.3468 * s); }
inline constexpr double kCutInputScale = 0.2;
inline Complex cutInputDenominator(Complex s) { return 2.0 + 0.68 * s; }

// ---- the output stage ----
// Noise gain of the output amplifier's feedback network, and the polynomial of its compensation
// (1e-5 + 5e-9 s)(1 + 1.25e-9 s): both the shelving network and the chain's output see them.
inline constexpr double kOpampGainRatio = 12.569257912;
inline Complex outputPolynomial(Complex s) { return (1e-5 + 5e-9 * s) * (1.0 + 1.25e-9 * s); }

// ---- what the chain sees at one point outside the bells and the load ----
// None of it depends on a control, so at the grid's points it is worked out once per process.
struct ChainPointTerms {
    Complex cutBusAdmittance;  // the cut bus's own: 2e-4 S and its extra leg
    Complex cutInput;          // the cut path's input network with the real amplifier's factor
    Complex outputFactor;      // Cf = 1 - k 5e-5 P of the output stage
    Complex outputNetwork;     // Gz P: the output network Gz times the output polynomial
};

// The terms at s, with opampB the reciprocal open-loop gain of the cut path's amplifier.
inline ChainPointTerms chainPointTerms(Complex s, Complex opampB) {
    ChainPointTerms t;
    t.cutBusAdmittance = kBusShuntSiemens + 1.0 / cutLegImpedance(s);
    const Complex hp = inputCoupling(s);
    t.cutInput = kCutInputScale * hp / (cutInputDenominator(s) * (1.0 + opampB * hp));
    const Complex p = outputPolynomial(s);
    t.outputFactor = 1.0 - kOpampGainRatio * 5e-5 * p;
    const Complex gz = 8.448047485160888 + 20000.0 / (4700.0 + 1.0 / (3.3e-10 * s));
    t.outputNetwork = gz * p;
    return t;
}

// ---- shelving network ----
// Its response at a frequency is carried by eight frequency-dependent terms N0..N7.
inline constexpr int kNetworkTermCount = 8;

}  // namespace design
