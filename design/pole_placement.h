// Placement of the three resonator poles at the dominant poles of the bells' parts of the
// analog model: a per-bell Newton search, a check for cut-bell poles that crowd each other,
// and a joint refinement of one such pole with the others divided out.
//
// Poles in the z-plane are (re, im) pairs as CoefficientSet::poles holds them, 0 for a
// resonator without a pole; s-plane positions are (sigma, f) in hertz, s = 2 pi (sigma + i f).
//
// [audio thread, or the thread that resets] Called by the design job's steps 12..42: no
// allocation, each call a few model evaluations.
#pragma once

#include <cstdint>

#include "design/bell_section.h"
#include "design/complex_math.h"
#include "filter/coefficient_set.h"

namespace design {

static_assert(kBellCount == filter::kResonatorCount, "one resonator per bell");

// The z-plane of one design rate and the s-plane regions where a pole is accepted, (sigma, f) in
// Hz. Both keep sigma below -0.3, so every pole lies strictly inside the unit circle, at most
// exp(-2 pi 0.3 / rate) from the origin (0.999957 at 44100 Hz); the refinement may go deeper
// because a crowded cut pole is damped more strongly than a lone one.
struct PoleLimits {
    double rate;            // z = exp(2 pi (sigma + i f) / rate)
    double logToHz;         // rate / (2 pi): from the logarithm of a z-plane pole to hertz
    double searchSigmaMin;  // the search accepts sigma in (searchSigmaMin, sigmaMax),
    double refineSigmaMin;  // the refinement in (refineSigmaMin, sigmaMax)
    double sigmaMax;
    double frequencyMin;  // f in [frequencyMin, frequencyMax) for the search,
    double frequencyMax;  // (frequencyMin, frequencyMax) for the refinement
    // Where a bell without a pole lends its resonator (lendIdleResonators): the s-plane pole as
    // a multiple of the bell's nominal resonance; 0 where resonators are not lent.
    Complex lentPole;
};

// At 44100 Hz.
inline constexpr PoleLimits kDefaultPoleLimits = {
    44100.0, 7018.732990352584, -6800.0, -8500.0, -0.3, 0.1, 22000.0, {0.0, 0.0}};

// At `rate` Hz (positive, finite). Below 44100 Hz the frequency limit shrinks with the rate, so
// that a pole stays below Nyquist; above it the sigma limits grow with it, so that the damped
// poles of high bells, whose sigma grows with their frequency, are still taken. At every rate but
// 44100 Hz, whose designs stay as they have always been, idle resonators are lent.
PoleLimits poleLimitsAt(double rate);

inline constexpr int kSearchSubSteps = 6;  // an initial estimate and five Newton iterations

// The working values of the search and the refinement, and the poles the fit's resonator
// columns were last accumulated for. The idle/reset values are the initialisers.
// What a bell's last completed search saw and gave: a search is a pure function of the bell's
// own setting (a boost bell) or of every bell's (a cut bell, loaded by the other cuts), so the
// next search with those very bits gives the same pole and leaves the same estimate.
struct KeptSearch {
    BellSections sections = {};  // the settings it searched with
    Complex pole = {};           // z-plane, as its last sub-step returned it
    Complex estimate = {};       // poleEstimate as its last sub-step left it
    std::uint8_t valid = 0;      // a search with `sections` ran to its last sub-step
    std::uint8_t reused = 0;     // the search under way is this one again
};

struct PlacementState {
    Complex previousPoles[kBellCount] = {};  // z-plane, as the pole hand-over last saw them
    std::int32_t refineIndex = -1;           // resonator being refined, or -1
    Complex refinePoint = {};                // its s-plane estimate
    Complex poleSPlane[kBellCount] = {};     // s-plane poles of cut bells, else 0
    Complex poleEstimate = {};               // s-plane working value of the search
    KeptSearch kept[kBellCount] = {};        // bells 1..3 at 0..2
};

// Pole function of bell 1..3 at complex frequency F (Hz), with the loading of the other cut
// bells when this bell is a cut.
Complex bellPoleFunction(const BellSections& sections, int bell, Complex frequencyHz);

// Sub-step k (0..5) of the search for bell 1..3, working on `estimate`. Returns the z-plane
// pole at the limits' rate, or 0 until sub-step 5 and whenever no pole is accepted. A bell at
// 0 dB returns 0 and leaves `estimate` alone.
Complex searchPole(const BellSections& sections, Complex& estimate, int bell, int k,
                   const PoleLimits& limits);

// searchPole on placement.poleEstimate, the same to the bit, but a bell whose search inputs are
// those of its last completed search is not searched again: its sub-steps return 0 and the last
// one that search's pole, leaving its estimate. A bell at 0 dB costs nothing either way.
// The kept searches belong to one rate: a job whose rate changes forgets them.
Complex searchPoleOnce(const BellSections& sections, PlacementState& placement, int bell, int k,
                       const PoleLimits& limits);

// Sets placement.refineIndex (or -1), placement.refinePoint and placement.poleSPlane from the
// searched `poles`.
void checkConflicts(const BellSections& sections, const double (&poles)[kBellCount][2],
                    PlacementState& placement, const PoleLimits& limits);

// After the search and the refinement: each active bell (not at 0 dB) that got no pole lends its
// resonator to the fit at limits.lentPole times its nominal resonance f0, when that is not 0 and
// f0 lies below the frequency limit. Such a bell is mostly a wide one, whose section is
// overdamped and has no complex pole pair to place, or one of two crowding cuts; without its
// resonator the fit has only the taps and the fixed sections for its skirts, and at higher rates,
// where the 33 taps span ever less time and the highest fixed section stays at 4.1 kHz, those
// fall short above a few kHz (three wide cuts at the tops of their ranges: 0.04 dB at 192 kHz).
// A damped pole near f0 is a basis pair right where that bell shapes the response.
void lendIdleResonators(const BellSections& sections, double (&poles)[kBellCount][2],
                        const PoleLimits& limits);

// One refinement iteration of placement.refineIndex; may write poles[refineIndex] and ends the
// refinement by setting refineIndex to -1. Does nothing while refineIndex is -1.
void refinePole(const BellSections& sections, PlacementState& placement,
                double (&poles)[kBellCount][2], const PoleLimits& limits);

}  // namespace design
