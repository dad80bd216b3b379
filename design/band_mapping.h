// Mapping of a bell's user controls (gain dB, frequency Hz, shape) to its circuit setting: the
// potentiometer position whose peak power ratio equals the requested gain, and the frequency
// resistance whose peak lies at the requested frequency. Works on the bell alone, with ideal
// amplifiers, on the real-frequency axis. Four bounded sub-steps per bell.
//
// [audio thread, or the thread that resets] Called by the design job's steps 0..11: no
// allocation, each sub-step at most 30 power-ratio evaluations and five section evaluations.
#pragma once

#include "design/band_settings.h"
#include "design/bell_section.h"

namespace design {

inline constexpr int kMapSubSteps = 4;

// The working values carried from one sub-step of a bell's mapping to the next; the three
// bells, mapped one after the other, share them. The idle/reset values are the initialisers.
struct MappingState {
    double mapResistance = 0.0;   // working frequency resistance of the bell being mapped
    double mapTargetRatio = 1.0;  // working target power ratio of that bell
};

// Power ratio of bell `bell` (1..3) alone at frequency x (Hz), frequency resistance R (ohms),
// cut or boost network, pot position c in [0, 1].
double bellAlonePowerRatio(int bell, double x, double resistanceOhms, bool cut, double c,
                           double shape);

// P(f e^1e-4) - P(f e^-1e-4): zero when the bell's peak lies at f.
double peakOffset(int bell, double f, double resistanceOhms, bool cut, double c, double shape);

// One sub-step (0..3) of the mapping of bell 1..3 from its band in `settings`, using and
// updating `mapping`; sub-step 3 writes sections[bell - 1], no sub-step any other entry. A gain
// of exactly 0 dB writes the rest setting {0, 0.25, shape} in every sub-step and evaluates
// nothing. An invalid bell or sub-step does nothing.
void mapBand(const BandSettings& settings, MappingState& mapping, BellSections& sections, int bell,
             int subStep);

}  // namespace design
