// Circuit model of one bell section: a resonant RC section (two legs of frequency resistance R,
// capacitors Cn and Cp) driven through a boost/cut potentiometer inside an amplifier stage whose
// operational amplifiers have finite, frequency-dependent gain.
//
// Evaluated at a complex frequency F in Hz (F = i f on the real-frequency axis, sigma + i f in
// the s-plane), s = 2 pi F in rad/s. Stateless; all divisions use the floored complex division.
//
// [any thread] Pure functions: called from the design steps, no allocation, bounded work.
#pragma once

#include "design/circuit.h"
#include "design/complex_math.h"

namespace design {

// Circuit setting of one bell section.
struct SectionSetting {
    double potPosition = 0.0;        // signed boost/cut position, |.| <= 1; < 0 cut, 0 off
    double frequencyPosition = 0.0;  // 0..1; frequency resistance 1600 + 100000 x this ohms
    double shape = 0.0;              // the band's shape, unchanged
};

// The settings of bells 1..3, at index 0..2.
using BellSections = SectionSetting[kBellCount];

// Where the model is evaluated: s and the reciprocal open-loop gains of the two amplifiers, and
// the stage's node terms that depend on the point alone. Every section evaluated at the point
// shares them: the three bells of a grid point, the other cut bells of a pole function.
struct ModelPoint {
    Complex s;         // rad/s
    Complex opampA;    // 1 / open-loop gain, gain 1e5 with poles at 600 Hz and 14.28 MHz
    Complex opampB;    // 1 / open-loop gain, gain 229400 with poles at 15 Hz and 6.43 MHz
    Complex yw;        // admittance of the input network with amplifier B's loss
    Complex yxLoaded;  // Yx + 5e-5 S: the coupling leg (56 k, 680 nF) beside 20 k
    Complex pw;        // -Yw Yx
};

// Model point with both amplifier models at the complex frequency F (Hz).
ModelPoint modelPoint(Complex frequencyHz);
// Model point with ideal amplifiers (opampA = opampB = 0).
ModelPoint idealPoint(Complex frequencyHz);

// The stage's conductances: 1/510 + 1/27000, 1/27000 and 1/18 M.
inline constexpr double kInvPotPlusFeedback = 0.0019978213507625274;
inline constexpr double kInvFeedback = 0.000037037037037037037;
inline constexpr double kInvBias = 5.5555555555555555e-8;

struct SectionResponse {
    Complex transfer;    // sectionTransfer
    Complex admittance;  // sectionAdmittance
};

// What a bell and its setting fix in the section model, whatever the point: its capacitors, its
// resistances and the stage's gains that follow from them.
struct SectionTerms {
    double cn = 0.0;             // farad
    double cp = 0.0;             // farad
    double twoOverR = 0.0;       // 2 / R, R the frequency resistance
    double invR = 0.0;           // 1 / R
    double rSquared = 0.0;       // R^2
    double rq = 0.0;             // width resistance 5000 shape
    double g = 0.0;              // 1 / (1 + (5000 - Rq)(1/510 + 1/27000))
    double feedbackGain = 0.0;   // (1/510 + 1/27000) g
    double feedbackLoad = 0.0;   // g / 27000
    double widthFeedback = 0.0;  // (5000 - Rq) / 27000
};

// The terms of bell 1, 2 or 3 (a number outside is taken as the nearest bell) at a setting.
// potPosition is not used.
SectionTerms sectionTerms(int bell, const SectionSetting& setting);

// Section model of bell 1, 2 or 3 (low, mid, high) at a point. potPosition is not used here.
// A bell number outside 1..3 is taken as the nearest bell.
SectionResponse sectionModel(const ModelPoint& point, int bell, const SectionSetting& setting);
// The same from the bell's terms, worked out once for many points. Inline, so that a loop over
// points or bells keeps the model's constants in registers.
inline SectionResponse sectionModel(const ModelPoint& point, const SectionTerms& t) {
    const Complex s = point.s;
    const Complex a = point.opampA;
    const Complex yw = point.yw;
    const Complex d3 = 1.0 / (1.0 + t.rq * point.yxLoaded);
    const Complex ys = 1.0 / (t.twoOverR + t.cn * s);
    const Complex t1 = t.cp * s + ys / t.rSquared;
    const Complex yc = t.cp * s + t.invR * ((t.invR + t.cn * s) * ys) + kInvBias;
    const Complex q1 = a + t1 / yc;
    const Complex zn = 1e-6 * (q1 + yw);
    const Complex q2 = q1 + zn / (6.8e-7 * s);
    const Complex pw = point.pw;
    const Complex q3 = q2 * point.yxLoaded - pw;
    const Complex q4 = t.feedbackGain * q2 + zn + q3 * d3;
    const Complex q5 = q4 / (t.feedbackLoad + 5e-5 * d3);

    SectionResponse out;
    out.transfer = reciprocal(q5);
    out.admittance = (1.0 - t.g * ((q2 + t.widthFeedback * q5) / q5)) * kInvFeedback +
                     (1.0 - d3 * (q2 + t.rq * (pw + 5e-5 * q5)) / q5) * 5e-5;
    return out;
}

// Cn x Cp of bell 1..3 in farad^2 (index 0 unused), and the nominal resonance
// f0 = 1 / (2 pi R sqrt(Cn Cp)) for a frequency resistance R in ohms.
double capacitorProduct(int bell);
double nominalResonanceHz(int bell, double resistanceOhms);

}  // namespace design
