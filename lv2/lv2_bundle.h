// What LV2 hosts know the plug-in by, and must go on knowing it by for as long as projects that
// used it exist: the URIs its state, presets and port groups are filed under (all derived from
// the effect's own URI), the binary's name inside the bundle, and the order of its ports. The
// wrapper and the program that writes the bundle's Turtle both take them from here, so the
// binary and its description cannot disagree.
// [any thread] constants and pure functions; the string functions allocate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/plugin.h"

namespace lv2 {

// The URI the others derive from: the plug-in's own, or its family's (plugin::Identity). Below,
// `<uri>` stands for it.
std::string familyUri(const plugin::Identity& identity);
// The state chunk is stored under the key `<uri>:state`, typed `<uri>:chunk`: the bytes are
// ours alone (and our editions') and are meant for no other plug-in's restore.
std::string stateKeyUri(const plugin::Identity& identity);
std::string stateTypeUri(const plugin::Identity& identity);
// A preset's URI: `<uri>:preset:` followed by its name.
std::string presetUriPrefix(const plugin::Identity& identity);
// A port group's URI: `<uri>:` followed by the group's symbol.
std::string groupUri(const plugin::Identity& identity, const std::string& symbol);
// The binary's file name, as the build names it (cmake/lv2_bundle.cmake).
inline constexpr const char* kBinaryName = ORVANE_LV2_BINARY_FILE;

// Ports, in index order: one control input per parameter that is not reserved, in registration
// order; the bypass control (lv2:enabled); the audio inputs, the audio outputs, and the latency
// output. Versioned with the bundle: the order changes only with a new release.
struct PortLayout {
    std::uint32_t controls = 0;
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;

    std::uint32_t enable() const { return controls; }
    std::uint32_t firstInput() const { return controls + 1; }
    std::uint32_t firstOutput() const { return firstInput() + inputs; }
    std::uint32_t latency() const { return firstOutput() + outputs; }
    std::uint32_t count() const { return latency() + 1; }
};

// The parameter behind each control port, in port order.
std::vector<std::int32_t> controlParameters(const plugin::Plugin& plugin);

PortLayout portLayout(const plugin::Plugin& plugin);

// The LV2 symbol of a parameter: its own symbol, or failing that one made from its id (ASCII
// letters, digits and '_' kept, anything else '_', and a leading digit or an empty id prefixed
// with '_').
std::string portSymbol(const params::ParameterDescriptor& param);
std::string portSymbol(const std::string& id);

}  // namespace lv2
