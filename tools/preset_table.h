// The table of bundled presets (presets/presets.txt): one line per preset, "name | description |
// settings", each setting a parameter's name and a value text as a user types it into a host.
// A preset is applied to an effect through the effect's own text parser, which fixes the
// values of every format's copy of it: the VST 2 program's chunk and the LV2 preset's port
// values both come from the one application.
// [control thread] build-time and test code; allocates and throws PresetTableError.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/plugin.h"

namespace presets {

struct PresetTableError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Setting {
    std::string parameter;  // the parameter's name, as the host shows it
    std::string text;       // its value text
};

struct PresetDefinition {
    std::string name;
    std::string description;
    // In the order they apply, with the settings of a named earlier preset expanded in place.
    std::vector<Setting> settings;
};

// Parses the table. Blank lines and lines starting with '#' are skipped; white space around
// fields and settings is trimmed. Throws PresetTableError, naming the line, for a line without
// three fields, a name that is not lower-case letters, digits and '-', a name used twice, a
// setting without '=', and a bare name of no earlier preset.
std::vector<PresetDefinition> parseTable(const std::string& text);
// parseTable of a file's contents; throws PresetTableError when the file cannot be read.
std::vector<PresetDefinition> readTable(const std::string& path);

// Applies a preset's settings to `effect` (whose cells should hold their defaults) as plain
// writes of the parsed texts, and returns one plain value per parameter: the parsed value for
// each set parameter (the last one set), the default for every other. Throws
// PresetTableError for a parameter name the effect does not have, a text its parser refuses
// and a value outside the parameter's range.
std::vector<float> applyPreset(plugin::Plugin& effect, const PresetDefinition& preset);

}  // namespace presets
