// The equalizer's fifteen parameters, in host index order, and the rule that turns the
// low-shelf frequency cell into 50 or 100 Hz (shared by its value text and the processing).
#pragma once

#include <cstdint>

class Plugin;

namespace eq {

// Parameter indexes, as the host numbers them.
enum ParameterIndex : std::int32_t {
    kTrim = 0,
    kReserved1 = 1,
    kLowShelfGain = 2,
    kLowShelfFreq = 3,
    kLowBellGain = 4,
    kLowBellFreq = 5,
    kLowBellShape = 6,
    kMidBellGain = 7,
    kMidBellFreq = 8,
    kMidBellShape = 9,
    kHighBellGain = 10,
    kHighBellFreq = 11,
    kHighBellShape = 12,
    kHighShelfGain = 13,
    kReserved2 = 14,
    kParameterCount = 15,
};

// Registers the fifteen parameters with the plug-in's registry, in index order.
void registerParameters(Plugin& plugin);

// 100 when the normalized "lf" cell selects the upper corner, else 50: truncation of the fused
// 2 v + 0.0001, so the switch sits at v ~ 0.49995, just below the choice mapping's 0.5.
int lowShelfFrequencyHz(float normalized);

}  // namespace eq
