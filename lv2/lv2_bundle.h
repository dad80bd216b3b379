// What LV2 hosts know the plug-in by, and must go on knowing it by for as long as projects that
// used it exist: the plug-in's URI, the URIs its state and its presets are filed under, the
// binary's name inside the bundle, and the order of its ports. The wrapper and the program that
// writes the bundle's Turtle both take them from here, so the binary and its description cannot
// disagree.
// [any thread] constants and a pure function.
#pragma once

#include <cstdint>

#include "plugin/plugin.h"

namespace lv2 {

// URNs: the plug-in has no web page of its own to point an http URI at.
inline constexpr const char* kPluginUri = "urn:quillmere:orvane";
// The state chunk is stored under this key, typed with this URI: the bytes are ours alone and
// are meant for no other plug-in's restore.
inline constexpr const char* kStateKeyUri = "urn:quillmere:orvane:state";
inline constexpr const char* kStateTypeUri = "urn:quillmere:orvane:chunk";
// A preset's URI is this prefix followed by its name.
inline constexpr const char* kPresetUriPrefix = "urn:quillmere:orvane:preset:";
// The two port groups the audio ports belong to.
inline constexpr const char* kInputGroupUri = "urn:quillmere:orvane:in";
inline constexpr const char* kOutputGroupUri = "urn:quillmere:orvane:out";
inline constexpr const char* kBinaryName = "orvane.so";

// Ports, in index order: one control input per parameter, in registration order, so that a
// control port's index is its parameter's index, as in the VST build; then the audio inputs,
// the audio outputs, and the latency output.
struct PortLayout {
    std::uint32_t controls = 0;
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;

    std::uint32_t firstInput() const { return controls; }
    std::uint32_t firstOutput() const { return controls + inputs; }
    std::uint32_t latency() const { return controls + inputs + outputs; }
    std::uint32_t count() const { return latency() + 1; }
};

inline PortLayout portLayout(const Plugin& plugin) {
    PortLayout layout;
    layout.controls = static_cast<std::uint32_t>(plugin.parameterCount());
    layout.inputs = plugin.numInputs > 0 ? static_cast<std::uint32_t>(plugin.numInputs) : 0;
    layout.outputs = plugin.numOutputs > 0 ? static_cast<std::uint32_t>(plugin.numOutputs) : 0;
    return layout;
}

}  // namespace lv2
