#include "lv2/lv2_turtle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <sstream>

#include "lv2/inline_display.h"
#include "lv2/lv2_bundle.h"

namespace lv2 {

namespace {

constexpr const char* kXsdDouble = "http://www.w3.org/2001/XMLSchema#double";

const char* const kPrefixes[][2] = {
    {"doap", "http://usefulinc.com/ns/doap#"},
    {"foaf", "http://xmlns.com/foaf/0.1/"},
    {"lv2", "http://lv2plug.in/ns/lv2core#"},
    {"opts", "http://lv2plug.in/ns/ext/options#"},
    {"bufsz", "http://lv2plug.in/ns/ext/buf-size#"},
    {"pg", "http://lv2plug.in/ns/ext/port-groups#"},
    {"pprops", "http://lv2plug.in/ns/ext/port-props#"},
    {"pset", "http://lv2plug.in/ns/ext/presets#"},
    {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
    {"rdfs", "http://www.w3.org/2000/01/rdf-schema#"},
    {"state", "http://lv2plug.in/ns/ext/state#"},
    {"units", "http://lv2plug.in/ns/extensions/units#"},
    {"urid", "http://lv2plug.in/ns/ext/urid#"},
};

// The @prefix lines for the given prefix names, in the order given.
std::string prefixes(std::initializer_list<const char*> names) {
    std::string text;
    for (const char* name : names) {
        for (const auto& prefix : kPrefixes) {
            if (std::string(prefix[0]) == name) {
                text += std::string("@prefix ") + prefix[0] + ": <" + prefix[1] + "> .\n";
            }
        }
    }
    return text + "\n";
}

std::string uri(const std::string& text) { return "<" + text + ">"; }

std::string presetUri(const PresetText& preset) {
    return uri(std::string(kPresetUriPrefix) + preset.name);
}

// The unit texts the registry uses, as the units vocabulary names them; none for the rest.
const char* unitTerm(const std::string& unit) {
    if (unit == "dB") return "units:db";
    if (unit == "Hz") return "units:hz";
    return nullptr;
}

bool roundTrips(const char* text, float value) {
    return std::strtof(text, nullptr) == value &&
           static_cast<float>(std::strtod(text, nullptr)) == value;
}

// Channel names for a group of `count` ports: left and right for a pair, numbers otherwise.
std::string channelSymbol(const char* group, std::uint32_t c, std::uint32_t count) {
    if (count == 2) return std::string(group) + (c == 0 ? "_l" : "_r");
    return std::string(group) + "_" + std::to_string(c + 1);
}

std::string channelName(const char* group, std::uint32_t c, std::uint32_t count) {
    if (count == 2) return std::string(group) + (c == 0 ? " Left" : " Right");
    return std::string(group) + " " + std::to_string(c + 1);
}

void writeControlPort(std::ostringstream& out, const ParameterSpec& param, std::uint32_t index) {
    out << "        a lv2:InputPort , lv2:ControlPort ;\n";
    out << "        lv2:index " << index << " ;\n";
    out << "        lv2:symbol " << turtleString(portSymbol(param.id)) << " ;\n";
    out << "        lv2:name " << turtleString(param.name) << " ;\n";
    out << "        lv2:default " << turtleNumber(param.defaultValue) << " ;\n";
    out << "        lv2:minimum " << turtleNumber(param.minValue) << " ;\n";
    out << "        lv2:maximum " << turtleNumber(param.maxValue);
    std::vector<std::string> properties;
    switch (param.kind) {
        case ParameterKind::Choice:
            properties = {"lv2:integer", "lv2:enumeration"};
            break;
        case ParameterKind::Integer:
            properties = {"lv2:integer"};
            break;
        case ParameterKind::Switch:
            properties = {"lv2:toggled"};
            break;
        case ParameterKind::Continuous:
            if (param.logarithmic && param.minValue > 0.0f && param.maxValue > 0.0f) {
                properties = {"pprops:logarithmic"};
            }
            break;
    }
    // The parameters no host may automate are the reserved ones: present so that state and
    // presets carry them, but nothing a user should see.
    if (!param.automatable) {
        properties.push_back("pprops:notOnGUI");
        properties.push_back("pprops:notAutomatic");
    }
    for (std::size_t p = 0; p < properties.size(); ++p) {
        out << (p == 0 ? " ;\n        lv2:portProperty " : " , ") << properties[p];
    }
    if (const char* unit = unitTerm(param.unit)) out << " ;\n        units:unit " << unit;
    if (param.kind == ParameterKind::Choice) {
        for (std::size_t c = 0; c < param.choices.size(); ++c) {
            out << (c == 0 ? " ;\n        lv2:scalePoint " : " , ") << "[\n            rdfs:label "
                << turtleString(param.choices[c]) << " ;\n            rdf:value "
                << turtleNumber(static_cast<float>(c)) << "\n        ]";
        }
    }
    out << "\n";
}

void writeAudioPort(std::ostringstream& out, bool input, std::uint32_t index, std::uint32_t c,
                    std::uint32_t count) {
    const char* group = input ? "in" : "out";
    out << "        a lv2:AudioPort , " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n";
    out << "        lv2:index " << index << " ;\n";
    out << "        lv2:symbol " << turtleString(channelSymbol(group, c, count)) << " ;\n";
    out << "        lv2:name " << turtleString(channelName(input ? "Input" : "Output", c, count));
    out << " ;\n        pg:group " << uri(input ? kInputGroupUri : kOutputGroupUri);
    if (count == 2) out << " ;\n        lv2:designation " << (c == 0 ? "pg:left" : "pg:right");
    out << "\n";
}

}  // namespace

std::string portSymbol(const std::string& id) {
    std::string symbol;
    for (char c : id) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        symbol += letter || digit || c == '_' ? c : '_';
    }
    if (symbol.empty() || (symbol[0] >= '0' && symbol[0] <= '9')) symbol.insert(0, "_");
    return symbol;
}

std::string turtleNumber(float value) {
    if (std::isnan(value)) return std::string("\"NaN\"^^<") + kXsdDouble + ">";
    if (std::isinf(value))
        return std::string(value > 0 ? "\"INF\"" : "\"-INF\"") + "^^<" + kXsdDouble + ">";
    // The shortest exponent form, and plain decimals (as people write them) unless they come
    // out much longer than that.
    char text[64];
    std::string exponent;
    for (int digits = 1; digits <= 17 && exponent.empty(); ++digits) {
        std::snprintf(text, sizeof text, "%.*e", digits - 1, static_cast<double>(value));
        if (roundTrips(text, value)) exponent = text;
    }
    for (int decimals = 0; decimals <= 9; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
        if (!roundTrips(text, value)) continue;
        // Turtle reads digits without a point or an exponent as an integer.
        const std::string plain = decimals == 0 ? std::string(text) + ".0" : std::string(text);
        return plain.size() <= exponent.size() + 2 ? plain : exponent;
    }
    return exponent;
}

std::string turtleString(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                quoted += c;
        }
    }
    return quoted + "\"";
}

std::string manifestTurtle(const std::vector<PresetText>& presets) {
    std::ostringstream out;
    out << prefixes({"lv2", "pset", "rdfs"});
    out << uri(kPluginUri) << "\n";
    out << "    a lv2:Plugin ;\n";
    out << "    lv2:binary " << uri(kBinaryName) << " ;\n";
    out << "    rdfs:seeAlso " << uri(kPluginFile) << " .\n";
    for (const PresetText& preset : presets) {
        out << "\n" << presetUri(preset) << "\n";
        out << "    a pset:Preset ;\n";
        out << "    lv2:appliesTo " << uri(kPluginUri) << " ;\n";
        out << "    rdfs:label " << turtleString(preset.name) << " ;\n";
        out << "    rdfs:seeAlso " << uri(kPresetsFile) << " .\n";
    }
    return out.str();
}

std::string pluginTurtle(const Plugin& plugin) {
    const PortLayout layout = portLayout(plugin);
    std::ostringstream out;
    out << prefixes({"doap", "foaf", "lv2", "opts", "bufsz", "pg", "pprops", "rdf", "rdfs", "state",
                     "units", "urid"});
    const struct {
        const char* uri;
        const char* type;
        const char* symbol;
        const char* name;
    } groups[] = {{kInputGroupUri, "pg:InputGroup", "in", "Input"},
                  {kOutputGroupUri, "pg:OutputGroup", "out", "Output"}};
    for (const auto& group : groups) {
        out << uri(group.uri) << "\n";
        out << "    a " << group.type << " , pg:StereoGroup ;\n";
        out << "    lv2:symbol " << turtleString(group.symbol) << " ;\n";
        out << "    lv2:name " << turtleString(group.name) << " .\n\n";
    }

    // The inline display's vocabulary has no Turtle of its own that hosts or validators could
    // read; naming the classes of its two terms here is what lets them check ours.
    const bool display = plugin.responseView() != nullptr;
    if (display) {
        out << uri(kInlineDisplayInterfaceUri) << " a lv2:ExtensionData .\n";
        out << uri(kQueueDrawUri) << " a lv2:Feature .\n\n";
    }

    out << uri(kPluginUri) << "\n";
    // doap:Project as well: the validator reads the doap properties against that class only.
    out << "    a lv2:Plugin , lv2:EQPlugin , doap:Project ;\n";
    out << "    doap:name " << turtleString(plugin.effectName) << " ;\n";
    out << "    doap:maintainer [\n        foaf:name " << turtleString(plugin.vendorName)
        << "\n    ] ;\n";
    out << "    lv2:requiredFeature urid:map ;\n";
    out << "    lv2:optionalFeature lv2:hardRTCapable , opts:options";
    if (display) out << " , " << uri(kQueueDrawUri);
    out << " ;\n";
    out << "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n";
    out << "    lv2:extensionData state:interface";
    if (display) out << " , " << uri(kInlineDisplayInterfaceUri);
    out << " ;\n";
    out << "    pg:mainInput " << uri(kInputGroupUri) << " ;\n";
    out << "    pg:mainOutput " << uri(kOutputGroupUri) << " ;\n";
    out << "    lv2:port [\n";
    for (std::uint32_t k = 0; k < layout.controls; ++k) {
        writeControlPort(out, plugin.parameters[k], k);
        out << "    ] , [\n";
    }
    for (std::uint32_t c = 0; c < layout.inputs; ++c) {
        writeAudioPort(out, true, layout.firstInput() + c, c, layout.inputs);
        out << "    ] , [\n";
    }
    for (std::uint32_t c = 0; c < layout.outputs; ++c) {
        writeAudioPort(out, false, layout.firstOutput() + c, c, layout.outputs);
        out << "    ] , [\n";
    }
    const float latency = static_cast<float>(plugin.initialDelay);
    out << "        a lv2:OutputPort , lv2:ControlPort ;\n";
    out << "        lv2:index " << layout.latency() << " ;\n";
    out << "        lv2:symbol \"latency\" ;\n";
    out << "        lv2:name \"Latency\" ;\n";
    out << "        lv2:designation lv2:latency ;\n";
    out << "        lv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI ;\n";
    out << "        units:unit units:frame ;\n";
    out << "        lv2:default " << turtleNumber(latency) << " ;\n";
    out << "        lv2:minimum " << turtleNumber(latency) << " ;\n";
    out << "        lv2:maximum " << turtleNumber(latency) << "\n";
    out << "    ] .\n";
    return out.str();
}

std::string presetsTurtle(const Plugin& plugin, const std::vector<PresetText>& presets) {
    std::ostringstream out;
    out << prefixes({"lv2", "pset", "rdfs"});
    for (std::size_t p = 0; p < presets.size(); ++p) {
        const PresetText& preset = presets[p];
        if (p != 0) out << "\n";
        out << presetUri(preset) << "\n";
        out << "    a pset:Preset ;\n";
        out << "    lv2:appliesTo " << uri(kPluginUri) << " ;\n";
        out << "    rdfs:label " << turtleString(preset.name) << " ;\n";
        out << "    rdfs:comment " << turtleString(preset.comment) << " ;\n";
        out << "    lv2:port [\n";
        const std::size_t count = std::min(plugin.parameters.size(), preset.plainValues.size());
        for (std::size_t k = 0; k < count; ++k) {
            if (k != 0) out << "    ] , [\n";
            out << "        lv2:symbol " << turtleString(portSymbol(plugin.parameters[k].id))
                << " ;\n";
            out << "        pset:value " << turtleNumber(preset.plainValues[k]) << "\n";
        }
        out << "    ] .\n";
    }
    return out.str();
}

}  // namespace lv2
