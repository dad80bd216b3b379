// The equalizer's fifteen parameters, in host index order; the rule that turns the low-shelf
// frequency cell into 50 or 100 Hz (shared by its value text and the processing); and the
// band settings a design is made for, gathered from the parameters' values.
#pragma once

#include <cstdint>

#include "design/band_settings.h"
#include "plugin/plugin.h"

namespace eq {

// The equalizer comes in two editions with the same parameters, ports, presets, state and
// latency. They differ only in the sample rate their filters are designed for.
enum class Edition {
    // For 44100 Hz whatever the host runs at: at any other rate every frequency moves with the
    // rate, as this equalizer has always sounded and saved sessions expect.
    Default,
    // For the host's rate, taken at each switch-on: every frequency where its control says.
    AnyRate,
};

// What an edition of the equalizer is called and filed under in every format. The any-rate
// edition files its state and presets under the default edition's URI, so that they pass from
// one edition to the other.
const plugin::Identity& identity(Edition edition = Edition::Default);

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

// The parameters a sleeping effect watches for a change: all of them, the reserved ones too.
inline constexpr int kSnapshotCount = kParameterCount;

// The descriptor of parameter `index` (0 .. kParameterCount - 1), as the effect registers it.
params::ParameterDescriptor parameterDescriptor(int index);

// The high shelf's fixed corner, and the shape both shelves are designed with.
inline constexpr double kHighShelfFrequencyHz = 10000.0;
inline constexpr double kShelfShape = 0.5;

// 100 when the normalized "lf" cell selects the upper corner, else 50: truncation of the fused
// 2 v + 0.0001, so the switch sits at v ~ 0.49995, just below the choice mapping's 0.5.
int lowShelfFrequencyHz(float normalized);

// The band controls of the current parameter values: plain values widened to double, the shelf
// gains rounded to 0.1 dB (halves away from zero, so a tiny cut gathers as -0.0), the low shelf
// at 50 or 100 Hz by the rule of its value text, the high shelf fixed at 10 kHz.
// [audio thread] reads the value cells one after another without a lock.
design::BandSettings gatherBandSettings(const plugin::Plugin& plugin);

}  // namespace eq
