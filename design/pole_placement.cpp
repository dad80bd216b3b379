#include "design/pole_placement.h"

#include <cmath>
#include <cstring>

#include "design/bell_section.h"
#include "design/circuit.h"
#include "numeric/elementary.h"

namespace design {
namespace {

constexpr int kLastSearchSubStep = kSearchSubSteps - 1;
// A lent resonator's pole relative to its bell's nominal resonance f0: s = 2 pi f0 (-1.25 + i), a
// pole damped about as much as the bell's own would be at a shape near the overdamped end.
constexpr Complex kLentPole{-1.25, 1.0};

constexpr double kSearchStepFraction = 1e-5;  // Newton difference step, relative to f0
constexpr double kSearchFlatDerivative = 1e-15;
constexpr double kRefineFlatDerivative = 1e-24;
constexpr double kRefineTolerance = 1e-6;
constexpr double kCrowdingRadius = 0.35;  // relative to the pole's distance from the circle
constexpr double kRefineStartDamping = 0.8;

bool isZero(Complex c) { return c.re == 0.0 && c.im == 0.0; }

bool isCut(const BellSections& sections, int bell) { return sections[bell - 1].potPosition < 0.0; }

double bellResonance(const BellSections& sections, int bell) {
    return nominalResonanceHz(bell, frequencyResistance(sections[bell - 1].frequencyPosition));
}

// The loading of one cut bell on the shared cut bus: u (c t + 100 u a) / (1 + K a), with the
// pole functions' rounded scale c.
Complex cutLoading(double u, const SectionResponse& r) {
    return u * ((kPotScaleRounded * r.transfer + kBusSeriesOhms * u * r.admittance) /
                (1.0 + wiperResistance(u) * r.admittance));
}

Complex toZPlane(Complex sPlaneHz, const PoleLimits& limits) {
    const double radius = numeric::exp(kTwoPi * sPlaneHz.re / limits.rate);
    double s, c;
    numeric::sincos(kTwoPi * sPlaneHz.im / limits.rate, &s, &c);
    return {radius * c, radius * s};
}

Complex toSPlane(Complex z, const PoleLimits& limits) {
    return Complex{numeric::log(abs(z)), arg(z)} * limits.logToHz;
}

// R(F): the product over the cut bells of F (1 + K a) / t, times the shared cut loading, with
// every other known cut pole pair divided out so that Newton converges to the crowded one.
Complex refinementFunction(const BellSections& sections, const PlacementState& placement,
                           Complex frequencyHz) {
    const ModelPoint point = modelPoint(frequencyHz);
    Complex acc{1.0, 0.0};
    Complex loading{kBusBaseLoading, 0.0};
    for (int bell = 1; bell <= kBellCount; ++bell) {
        if (!isCut(sections, bell)) continue;
        const SectionSetting& setting = sections[bell - 1];
        const SectionResponse r = sectionModel(point, bell, setting);
        const double u = std::fabs(setting.potPosition);
        acc = acc * frequencyHz * (1.0 + wiperResistance(u) * r.admittance) / r.transfer;
        loading = loading + cutLoading(u, r);
        const Complex known = placement.poleSPlane[bell - 1];
        if (bell - 1 != placement.refineIndex && !isZero(known)) {
            acc = acc / ((frequencyHz - known) * (frequencyHz - conj(known)));
        }
    }
    return acc * loading;
}

}  // namespace

Complex bellPoleFunction(const BellSections& sections, int bell, Complex frequencyHz) {
    const ModelPoint point = modelPoint(frequencyHz);
    const SectionSetting& setting = sections[bell - 1];
    const SectionResponse r = sectionModel(point, bell, setting);
    const double u = std::fabs(setting.potPosition);
    const bool cut = setting.potPosition < 0.0;

    Complex loading{kBusBaseLoading, 0.0};
    if (cut) {
        for (int other = 1; other <= kBellCount; ++other) {
            if (other == bell || !isCut(sections, other)) continue;
            const SectionSetting& o = sections[other - 1];
            loading = loading + cutLoading(std::fabs(o.potPosition), sectionModel(point, other, o));
        }
    }
    Complex dv = (1.0 + wiperResistance(u) * r.admittance +
                  kBusSeriesOhms * u * u * r.admittance / loading) /
                 r.transfer;
    if (cut) dv = dv + kPotScaleRounded * u / loading;
    return dv;
}

PoleLimits poleLimitsAt(double rate) {
    const double scale = rate / kDefaultPoleLimits.rate;
    PoleLimits limits = kDefaultPoleLimits;
    limits.rate = rate;
    limits.logToHz = rate / kTwoPi;
    if (scale > 1.0) {
        limits.searchSigmaMin = kDefaultPoleLimits.searchSigmaMin * scale;
        limits.refineSigmaMin = kDefaultPoleLimits.refineSigmaMin * scale;
    } else {
        limits.frequencyMax = kDefaultPoleLimits.frequencyMax * scale;
    }
    // The default rate keeps the designs it has always made.
    if (rate != kDefaultPoleLimits.rate) limits.lentPole = kLentPole;
    return limits;
}

Complex searchPole(const BellSections& sections, Complex& estimate, int bell, int k,
                   const PoleLimits& limits) {
    if (sections[bell - 1].potPosition == 0.0) return Complex{};
    const double f0 = bellResonance(sections, bell);
    Complex& e = estimate;

    if (k == 0) {
        // Fit p x^2 + Re(Da) x + q through the pole function at f0 and f0 / 2 on the imaginary
        // axis; its complex root, scaled by f0, starts Newton near the dominant pole.
        e = Complex{};
        const Complex da = bellPoleFunction(sections, bell, Complex{0.0, f0});
        const Complex db = bellPoleFunction(sections, bell, Complex{0.0, 0.5 * f0});
        const double q = (da.im - 2.0 * db.im) / 3.0;
        const double p = da.im + q;
        const double disc = 4.0 * p * q - da.re * da.re;
        if (!(p > 0.0) || !(disc > 0.0)) return Complex{};
        e = Complex{-da.re, std::sqrt(disc)} * (f0 / (2.0 * p));
        return Complex{};
    }

    if (isZero(e)) return Complex{};
    const double h = kSearchStepFraction * f0;
    const Complex delta =
        bellPoleFunction(sections, bell, e + h) - bellPoleFunction(sections, bell, e - h);
    if (abs(delta) < kSearchFlatDerivative) {
        e = Complex{};
        return Complex{};
    }
    e = e - 2.0 * h * bellPoleFunction(sections, bell, e) / delta;

    if (k < kLastSearchSubStep) return Complex{};
    const bool accepted = e.re > limits.searchSigmaMin && e.re < limits.sigmaMax &&
                          e.im >= limits.frequencyMin && e.im < limits.frequencyMax &&
                          std::isfinite(abs(e));
    return accepted ? toZPlane(e, limits) : Complex{};
}

namespace {

bool sameSetting(const SectionSetting& a, const SectionSetting& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether a search of `bell` at `now` must give what one at `then` gave: the same bits of what
// bellPoleFunction and bellResonance read, the bell's own setting and, for a cut bell, the
// others' (only the other cuts load it, but the test is kept simple and strict).
bool sameSearchInputs(const BellSections& then, const BellSections& now, int bell) {
    if (!isCut(now, bell)) return sameSetting(then[bell - 1], now[bell - 1]);
    for (int b = 0; b < kBellCount; ++b) {
        if (!sameSetting(then[b], now[b])) return false;
    }
    return true;
}

}  // namespace

Complex searchPoleOnce(const BellSections& sections, PlacementState& placement, int bell, int k,
                       const PoleLimits& limits) {
    if (bell < 1 || bell > kBellCount || k < 0 || k > kLastSearchSubStep) return Complex{};
    KeptSearch& kept = placement.kept[bell - 1];
    if (k == 0) {
        // A bell at 0 dB leaves the estimate as the bell before left it, which the kept one
        // need not match; its search is free anyway.
        kept.reused = kept.valid && sections[bell - 1].potPosition != 0.0 &&
                      sameSearchInputs(kept.sections, sections, bell);
        if (!kept.reused) kept.valid = 0;
    }
    if (kept.reused) {
        if (k < kLastSearchSubStep) return Complex{};
        placement.poleEstimate = kept.estimate;
        return kept.pole;
    }
    const Complex z = searchPole(sections, placement.poleEstimate, bell, k, limits);
    if (k == kLastSearchSubStep) {
        for (int b = 0; b < kBellCount; ++b) kept.sections[b] = sections[b];
        kept.pole = z;
        kept.estimate = placement.poleEstimate;
        kept.valid = 1;
    }
    return z;
}

void checkConflicts(const BellSections& sections, const double (&poles)[kBellCount][2],
                    PlacementState& placement, const PoleLimits& limits) {
    const Complex p[kBellCount] = {
        {poles[0][0], poles[0][1]}, {poles[1][0], poles[1][1]}, {poles[2][0], poles[2][1]}};
    placement.refineIndex = -1;
    placement.poleSPlane[0] = Complex{};
    const bool firstIsCutPole = isCut(sections, 1) && !isZero(p[0]);
    if (firstIsCutPole) placement.poleSPlane[0] = toSPlane(p[0], limits);

    constexpr int kLast = kBellCount - 1;
    for (int k = 1; k < kBellCount; ++k) {
        placement.poleSPlane[k] = Complex{};
        if (!isCut(sections, k + 1) || isZero(p[k])) continue;
        const Complex s = toSPlane(p[k], limits);
        placement.poleSPlane[k] = s;
        const double radius = kCrowdingRadius * (1.0 - abs(p[k]));
        const Complex candidate{kRefineStartDamping * s.re, s.im};
        if (firstIsCutPole && abs(p[k] - p[0]) < radius) {
            placement.refineIndex = k;
            placement.refinePoint = candidate;
        }
        if (k == kLast && !isZero(placement.poleSPlane[1]) && abs(p[kLast] - p[1]) < radius) {
            placement.refineIndex = kLast;
            placement.refinePoint = candidate;
        }
    }
}

void lendIdleResonators(const BellSections& sections, double (&poles)[kBellCount][2],
                        const PoleLimits& limits) {
    if (isZero(limits.lentPole)) return;
    for (int bell = 1; bell <= kBellCount; ++bell) {
        double* pole = poles[bell - 1];
        if (sections[bell - 1].potPosition == 0.0 || pole[0] != 0.0 || pole[1] != 0.0) continue;
        const Complex s = limits.lentPole * bellResonance(sections, bell);
        if (!(s.im < limits.frequencyMax)) continue;
        const Complex z = toZPlane(s, limits);
        pole[0] = z.re;
        pole[1] = z.im;
    }
}

void refinePole(const BellSections& sections, PlacementState& placement,
                double (&poles)[kBellCount][2], const PoleLimits& limits) {
    const int ri = placement.refineIndex;
    if (ri < 0 || ri >= kBellCount) return;
    const double h = kSearchStepFraction * abs(placement.poleSPlane[ri]);
    const Complex c = refinementFunction(sections, placement, placement.refinePoint);
    const Complex d = refinementFunction(sections, placement, placement.refinePoint + h);
    if (abs(d - c) < kRefineFlatDerivative) {
        placement.refineIndex = -1;
        return;
    }
    const Complex delta = h * c / (d - c);
    placement.refinePoint = placement.refinePoint - delta;
    if (!(abs(delta) < kRefineTolerance * abs(placement.refinePoint))) return;

    const Complex s = placement.refinePoint;
    if (s.re > limits.refineSigmaMin && s.re < limits.sigmaMax && s.im > limits.frequencyMin &&
        s.im < limits.frequencyMax) {
        const Complex z = toZPlane(s, limits);
        poles[ri][0] = z.re;
        poles[ri][1] = z.im;
    }
    placement.refineIndex = -1;
}

}  // namespace design
