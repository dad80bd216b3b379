// Bell control mapping on the bell alone, ideal amplifiers, s = i 2 pi x. With the section's
// (t, a) at frequency resistance R, O1 = 1.2496 t, pot position c and K = 25000 c (1 - c):
//   boost: X = 1.02, Z = 0;  cut: X = 1.02 + 100 / (1 M + 1 / (1 uS + 680 nF s)),
//                                 Z = 0.2 (1 + 1 / (0.3468 s)) / (2 + 0.68 s)
//   Num = c O1 + 100 c^2 a + (X + Z)(1 + K a),  Den = (100 c^2 a + X (1 + K a))(1 + Z / X)
//   P(c) = |Num|^2 / |Den|^2, with P(0) = 1.
// The pot position is found by bisection on P(c) = 10^(|G| / 10); the frequency resistance by a
// damped secant step on the peak offset P(f e^1e-4) - P(f e^-1e-4).
#include "design/band_mapping.h"

#include "design/bell_section.h"
#include "design/circuit.h"
#include "numeric/elementary.h"

namespace design {
namespace {

constexpr int kLastSubStep = kMapSubSteps - 1;
constexpr int kHalvingCount = 30;
constexpr double kOffsetUp = 1.000100005;    // e^1e-4
constexpr double kOffsetDown = 0.999900005;  // e^-1e-4
constexpr double kSlopeStep = 1.0001;        // relative step of R for the slope estimate
constexpr double kMaxCorrection = 0.075;     // at most 7.5 % change of R per sub-step
constexpr double kMinSlope = 1e-16;

// The parts of the bell-alone model that do not depend on the pot position.
struct BellAlone {
    Complex o1;  // scaled section transfer
    Complex a;   // section admittance
    Complex x;
    Complex z;
    Complex denScale;  // 1 + Z / X
};

BellAlone bellAloneTerms(int bell, double x, double resistanceOhms, bool cut, double shape) {
    const ModelPoint point = idealPoint(Complex{0.0, x});
    SectionSetting setting;
    setting.frequencyPosition = frequencyPosition(resistanceOhms);  // not clamped
    setting.shape = shape;
    const SectionResponse r = sectionModel(point, bell, setting);

    BellAlone t;
    t.o1 = kPotScale * r.transfer;
    t.a = r.admittance;
    if (cut) {
        const Complex s = point.s;
        t.x = kBusBaseLoading + kBusSeriesOhms / cutLegImpedance(s);
        t.z = kCutInputScale * inputCoupling(s) / cutInputDenominator(s);
    } else {
        t.x = Complex{kBusBaseLoading, 0.0};
    }
    t.denScale = 1.0 + t.z / t.x;
    return t;
}

double powerRatio(const BellAlone& t, double c) {
    const double k = wiperResistance(c);
    const Complex loadTerm = 1.0 + k * t.a;
    const Complex wiper = (kBusSeriesOhms * c * c) * t.a;
    const Complex num = c * t.o1 + wiper + (t.x + t.z) * loadTerm;
    const Complex den = (wiper + t.x * loadTerm) * t.denScale;
    return norm(num) / flooredNorm(norm(den));
}

double offsetOf(int bell, double f, double resistanceOhms, bool cut, double c, double shape) {
    const BellAlone up = bellAloneTerms(bell, f * kOffsetUp, resistanceOhms, cut, shape);
    const BellAlone down = bellAloneTerms(bell, f * kOffsetDown, resistanceOhms, cut, shape);
    return powerRatio(up, c) - powerRatio(down, c);
}

}  // namespace

double bellAlonePowerRatio(int bell, double x, double resistanceOhms, bool cut, double c,
                           double shape) {
    return powerRatio(bellAloneTerms(bell, x, resistanceOhms, cut, shape), c);
}

double peakOffset(int bell, double f, double resistanceOhms, bool cut, double c, double shape) {
    return offsetOf(bell, f, resistanceOhms, cut, c, shape);
}

void mapBand(const BandSettings& settings, MappingState& mapping, BellSections& sections, int bell,
             int subStep) {
    if (bell < 1 || bell > kBellCount || subStep < 0 || subStep > kLastSubStep) return;
    const BandSettings::Band& band = settings.bands[bell];
    const double gain = band.gain;
    const double f = band.frequency;
    const double shape = band.shape;
    SectionSetting& section = sections[bell - 1];

    if (gain == 0.0) {
        section = SectionSetting{0.0, 0.25, shape};
        return;
    }
    const bool cut = gain < 0.0;

    double r;
    if (subStep == 0) {
        r = 1.0 / (kTwoPi * f * std::sqrt(capacitorProduct(bell)));
        mapping.mapResistance = r;
        mapping.mapTargetRatio = numeric::pow(10.0, 0.1 * std::fabs(gain));
    } else {
        r = mapping.mapResistance;
    }

    // The section terms do not depend on the pot position: one section evaluation serves all
    // thirty halvings. The result is the last midpoint tried, not the centre of the interval.
    const BellAlone atF = bellAloneTerms(bell, f, r, cut, shape);
    double lo = 0.0;
    double hi = 1.0;
    double mid = 0.5;
    for (int n = 0; n < kHalvingCount; ++n) {
        mid = 0.5 * (lo + hi);
        if (powerRatio(atF, mid) < mapping.mapTargetRatio) {
            lo = mid;
        } else {
            hi = mid;
        }
    }

    if (subStep == kLastSubStep) {
        double position = frequencyPosition(r);
        // A frequency beyond the potentiometer's travel ends at its stops. A NaN (from a
        // frequency of 0 Hz) stays NaN and fails the design's solve.
        position = position < 0.0 ? 0.0 : (position > 1.0 ? 1.0 : position);
        section = SectionSetting{cut ? -mid : mid, position, shape};
        return;
    }

    const double d0 = offsetOf(bell, f, r, cut, mid, shape);
    const double d1 = offsetOf(bell, f, kSlopeStep * r, cut, mid, shape) - d0;
    if (std::fabs(d1) <= kMinSlope) return;
    const double q = d0 * 1e-4 / d1;
    if (q < -kMaxCorrection) {
        r *= 1.0 + kMaxCorrection;
    } else {
        r *= 1.0 - (q < kMaxCorrection ? q : kMaxCorrection);
    }
    mapping.mapResistance = r;
}

}  // namespace design
