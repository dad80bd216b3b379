/*
 * Turns the preset text into lists of settings and writes a preset's settings into an effect.
 * parseTable cuts each line at '|' and its last field at ';', and replaces the name of an earlier
 * preset by that preset's settings, so applyPreset meets nothing but pairs of name and text.
 * applyPreset lets the parameter parser read each text and checks the result before writing it.
 */
#include "tools/preset_table.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "params/parameter_text.h"

namespace presets {

namespace {

// Dropping '\r' lets a table with Windows line ends parse like one without them.
std::string trim(const std::string& text) {
    const char* space = " \t\r";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// n separators give n + 1 parts, empty ones included, so parseTable can count the fields; an empty
// text gives one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(trim(text.substr(start, at == std::string::npos ? at : at - start)));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Keeping '=', ';' and '|' out of names means a bare preset name cannot be mistaken for a setting
// or be split.
bool validName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

[[noreturn]] void fail(int line, const std::string& what) {
    throw PresetTableError("preset table, line " + std::to_string(line) + ": " + what);
}

}  // namespace

std::vector<PresetDefinition> parseTable(const std::string& text) {
    std::vector<PresetDefinition> table;
    std::istringstream lines(text);
    std::string raw;
    for (int line = 1; std::getline(lines, raw); ++line) {
        const std::string content = trim(raw);
        if (content.empty() || content[0] == '#') continue;
        const std::vector<std::string> fields = split(content, '|');
        if (fields.size() != 3) fail(line, "expected \"name | description | settings\"");
        PresetDefinition preset;
        preset.name = fields[0];
        preset.description = fields[1];
        if (!validName(preset.name)) {
            fail(line, "the name \"" + preset.name + "\" is not lower-case letters, digits, '-'");
        }
        const auto sameName = [&](const PresetDefinition& p) { return p.name == preset.name; };
        if (std::any_of(table.begin(), table.end(), sameName)) {
            fail(line, "the name \"" + preset.name + "\" is used twice");
        }
        // Empty items are skipped, so a trailing ';' or an empty settings field is allowed.
        for (const std::string& item : split(fields[2], ';')) {
            if (item.empty()) continue;
            const std::size_t eq = item.find('=');
            if (eq == std::string::npos) {
                const auto named = [&](const PresetDefinition& p) { return p.name == item; };
                const auto earlier = std::find_if(table.begin(), table.end(), named);
                if (earlier == table.end()) {
                    fail(line, "\"" + item + "\" is neither NAME=VALUE nor an earlier preset");
                }
                // The earlier preset is already expanded, so one copy is enough. The current
                // preset joins the table only once its line is done, so it cannot name itself and
                // no cycle can form.
                preset.settings.insert(preset.settings.end(), earlier->settings.begin(),
                                       earlier->settings.end());
                continue;
            }
            // The split is at the first '='; a later one stays in the value text.
            preset.settings.push_back({trim(item.substr(0, eq)), trim(item.substr(eq + 1))});
        }
        table.push_back(std::move(preset));
    }
    return table;
}

std::vector<PresetDefinition> readTable(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw PresetTableError("cannot read the preset table " + path);
    std::ostringstream text;
    text << file.rdbuf();
    return parseTable(text.str());
}

std::vector<float> applyPreset(plugin::Plugin& effect, const PresetDefinition& preset) {
    // The result starts from the declared defaults, not from the effect's present values, so the
    // two agree only if the effect began at its defaults.
    std::vector<float> plain;
    for (std::int32_t k = 0; k < effect.parameterCount(); ++k) {
        plain.push_back(effect.parameter(k).defaultValue);
    }
    // Settings are written one at a time, so those before a failing one are already in the effect
    // when the exception leaves.
    for (const Setting& setting : preset.settings) {
        std::int32_t index = 0;
        while (index < effect.parameterCount() &&
               effect.parameter(index).name != setting.parameter) {
            ++index;
        }
        const std::string where =
            "preset " + preset.name + ", \"" + setting.parameter + "=" + setting.text + "\": ";
        if (index == effect.parameterCount()) {
            throw PresetTableError(where + "the plug-in has no parameter of that name");
        }
        const params::ParameterDescriptor* found = &effect.parameter(index);
        float value = 0.0f;
        if (!params::parsePlainValue(*found, setting.text.c_str(), value) || std::isnan(value)) {
            throw PresetTableError(where + "the plug-in does not read that value");
        }
        if (!(value >= found->minValue && value <= found->maxValue)) {
            throw PresetTableError(where + "outside the parameter's range");
        }
        effect.setParameterPlain(index, value);
        plain[static_cast<std::size_t>(index)] = value;
    }
    return plain;
}

}  // namespace presets
