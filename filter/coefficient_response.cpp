#include "filter/coefficient_response.h"

#include <cmath>

#include "numeric/elementary.h"

namespace filter {

namespace {

// 10^(kSilentGainDb / 10): squared magnitudes below it read as silence.
constexpr double kSilentPower = 1e-30;

struct Complex {
    double re;
    double im;
};

Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
Complex operator*(Complex a, Complex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
Complex operator*(double s, Complex a) { return {s * a.re, s * a.im}; }
Complex conj(Complex a) { return {a.re, -a.im}; }
Complex timesI(Complex a) { return {-a.im, a.re}; }

// 1 / (z - p). A pole is strictly inside the unit circle, so the divisor is never zero on it;
// a zeroed slot's pole (0) gives 1 / z.
Complex overZMinus(Complex z, Complex p) {
    const double a = z.re - p.re;
    const double b = z.im - p.im;
    const double norm = a * a + b * b;
    return {a / norm, -b / norm};
}

}  // namespace

UnitPoint unitPoint(double frequencyHz, double sampleRate) {
    const double w = kTwoPi * frequencyHz / sampleRate;
    UnitPoint z;
    numeric::sincos(w, &z.im, &z.re);
    return z;
}

ResponseValue responseAt(const CoefficientSet& set, UnitPoint point,
                         const FixedSections& sections) {
    const Complex z{point.re, point.im};
    constexpr int centre = kLatencyFrames;  // taps[16] weights the input 16 frames old: z^0

    // The direct path as powers of z around the centre tap: z^n by repeated multiplication, and
    // z^-n = conj(z^n) on the unit circle.
    Complex sum = set.taps[centre] * Complex{1.0, 0.0};
    Complex power{1.0, 0.0};
    for (int n = 1; n <= centre; ++n) {
        power = power * z;
        sum = sum + set.taps[centre + n] * power;
        sum = sum + set.taps[centre - n] * conj(power);
    }

    for (int j = 0; j < kFixedCount; ++j) {
        if (j == kPairFirstRow) {
            const Complex pole{sections.pairRe, sections.pairIm};
            const Complex u = sections.pairGain * overZMinus(z, pole);
            const Complex l = sections.pairGain * overZMinus(z, conj(pole));
            sum = sum + set.fixedGains[j] * (u + l);
            sum = sum + set.fixedGains[j + 1] * timesI(u - l);
            ++j;
            continue;
        }
        const Complex pole{sections.poles[j], 0.0};
        sum = sum + (set.fixedGains[j] * sections.gains[j]) * overZMinus(z, pole);
    }

    for (int k = 0; k < kResonatorCount; ++k) {
        const Complex residue{set.residues[k][0], set.residues[k][1]};
        const Complex pole{set.poles[k][0], set.poles[k][1]};
        sum = sum + residue * overZMinus(z, pole) + conj(residue) * overZMinus(z, conj(pole));
    }
    return {sum.re, sum.im};
}

double gainDb(ResponseValue value) {
    const double power = value.re * value.re + value.im * value.im;
    if (!std::isfinite(power)) return NAN;
    return power < kSilentPower ? kSilentGainDb : 10.0 * numeric::log10(power);
}

double phaseDeg(ResponseValue value) {
    return numeric::atan2(value.im, value.re) * (360.0 / kTwoPi);
}

}  // namespace filter
