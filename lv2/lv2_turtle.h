// The bundle's Turtle, written from an effect's own registry so that what hosts read about the
// ports (names, symbols, ranges, defaults, units, properties) is what the binary does: the
// manifest, the plug-in's description and its presets. Used by the program that writes the
// bundle at build time; the plug-in binary itself never describes itself.
// [control thread] allocates freely.
#pragma once

#include <string>
#include <vector>

#include "lv2/lv2_bundle.h"
#include "plugin/plugin.h"

namespace lv2 {

// One preset: its name (also the last part of its URI: letters, digits and '-'), a sentence for
// hosts that show one, and one plain value per parameter in registration order.
struct PresetText {
    std::string name;
    std::string comment;
    std::vector<float> plainValues;
};

// The file names inside the bundle: LV2's manifest, and ours as the build names them
// (cmake/lv2_bundle.cmake).
inline constexpr const char* kManifestFile = "manifest.ttl";
inline constexpr const char* kPluginFile = ORVANE_LV2_PLUGIN_TURTLE;
inline constexpr const char* kPresetsFile = ORVANE_LV2_PRESETS_TURTLE;

// The plug-ins of one bundle, the first one first: editions of one effect, with the same
// parameters, ports and presets, each under its own URI and all of the first one's family
// (lv2_bundle.h), so that the groups, presets and state they share have one URI each.
using Editions = std::vector<const plugin::Plugin*>;

// manifest.ttl: the plug-ins with their binary and description, and every preset.
std::string manifestTurtle(const Editions& plugins, const std::vector<PresetText>& presets);
// The plug-ins' description: the port groups they share, then each one's identity, features,
// extension data and ports.
std::string pluginTurtle(const Editions& plugins);
// Every preset, for every plug-in of the bundle, each setting every control port by symbol (the
// bypass apart: no preset turns the effect off).
std::string presetsTurtle(const Editions& plugins, const std::vector<PresetText>& presets);

// A float as the shortest Turtle decimal or double that reads back as exactly that float,
// whether the reader rounds the text to float directly or to double first.
std::string turtleNumber(float value);
// A Turtle string literal, quoted and escaped.
std::string turtleString(const std::string& text);

}  // namespace lv2
