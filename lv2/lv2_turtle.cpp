/*
 * Writes the bundle's three Turtle documents as strings: the manifest that lists plug-ins and
 * presets, the full plug-in descriptions, and the preset values. Each public writer starts with
 * its @prefix lines and then appends blocks to one stream through the helpers. Port indexes,
 * symbols and URIs come from lv2_bundle, the source the running instance uses too. Punctuation is
 * split between caller and helper: a port helper writes only the inside of a bracketed node, and
 * its caller opens, separates and closes it. The plug-in list must not be empty for pluginTurtle()
 * and presetsTurtle(), which read its first entry.
 */
#include "lv2/lv2_turtle.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <sstream>

#include "lv2/inline_display.h"
#include "lv2/lv2_bundle.h"

namespace lv2 {

namespace {

// Datatype for the values that have no bare number form in Turtle: NaN and the infinities.
constexpr const char* kXsdDouble = "http://www.w3.org/2001/XMLSchema#double";

// Pairs of prefix and namespace. A term written with a prefix needs an entry here and the prefix's
// name in the prefixes() call of its document, or the Turtle does not parse.
const char* const kPrefixes[][2] = {
    {"doap", "http://usefulinc.com/ns/doap#"},
    {"foaf", "http://xmlns.com/foaf/0.1/"},
    {"lv2", "http://lv2plug.in/ns/lv2core#"},
    {"mod", "http://moddevices.com/ns/mod#"},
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
    // A name that is not in the table adds no line and raises no error.
    for (const char* name : names) {
        for (const auto& prefix : kPrefixes) {
            if (std::string(prefix[0]) == name) {
                text += std::string("@prefix ") + prefix[0] + ": <" + prefix[1] + "> .\n";
            }
        }
    }
    return text + "\n";
}

// Nothing is escaped here, so the text must already be legal between angle brackets. File names
// such as kBinaryName go through it too, as references relative to the document.
std::string uri(const std::string& text) { return "<" + text + ">"; }

// The manifest and the presets document both name a preset through this function, with the first
// plug-in's identity, so that the two descriptions meet on one URI.
std::string presetUri(const plugin::Identity& identity, const PresetText& preset) {
    return uri(presetUriPrefix(identity) + preset.name);
}

// Every plug-in of the bundle, as the objects of one Turtle property.
std::string pluginUris(const Editions& plugins) {
    std::string text;
    for (const plugin::Plugin* plugin : plugins) {
        // Two plug-ins give "<a> , <b>"; the separator goes before each URI but the first.
        text += (text.empty() ? "" : " , ") + uri(plugin->identity().uri);
    }
    return text;
}

// The unit texts the registry uses, as the units vocabulary names them; none for the rest.
const char* unitTerm(const std::string& unit) {
    // The match is exact, case included. For a null answer writeControlPort() leaves the
    // units:unit property out.
    if (unit == "dB") return "units:db";
    if (unit == "Hz") return "units:hz";
    return nullptr;
}

// A reader may parse straight to float or go through double and narrow afterwards, and the two can
// round differently. The text counts as exact only when both ways give back the same float.
bool roundTrips(const char* text, float value) {
    return std::strtof(text, nullptr) == value &&
           static_cast<float>(std::strtod(text, nullptr)) == value;
}

// Channel names for a group of `count` ports: left and right for a pair, numbers otherwise.
std::string channelSymbol(const char* group, std::uint32_t c, std::uint32_t count) {
    // The index is zero-based and the printed number one-based: a single input is "in_1", a pair
    // is "in_l" and "in_r".
    if (count == 2) return std::string(group) + (c == 0 ? "_l" : "_r");
    return std::string(group) + "_" + std::to_string(c + 1);
}

std::string channelName(const char* group, std::uint32_t c, std::uint32_t count) {
    // Follows the same rule as channelSymbol(), so that the label and the symbol of a port name
    // the same channel.
    if (count == 2) return std::string(group) + (c == 0 ? " Left" : " Right");
    return std::string(group) + " " + std::to_string(c + 1);
}

// Integer ports take integer literals: hosts and linters read a decimal there as a fault.
bool takesIntegers(const params::ParameterDescriptor& param) {
    // Choices, integers and switches are the kinds that writeControlPort() marks lv2:integer; a
    // new kind has to be treated alike in both places.
    return param.kind != params::ParameterKind::Continuous;
}

std::string portNumber(const params::ParameterDescriptor& param, float value) {
    // Halves round away from zero, so 2.5 gives "3". NaN and the infinities have no integer to
    // round to and go on to turtleNumber().
    if (takesIntegers(param) && std::isfinite(value)) {
        return std::to_string(static_cast<long long>(std::lround(value)));
    }
    return turtleNumber(value);
}

// A control port carries no pg:group: GStreamer's lv2 element (1.22) files every port that has
// one under the audio pads, whatever the port's type, and then offers a sink of fourteen
// channels that nothing links to. The band is in each port's name instead ("Low Bell Gain").
void writeControlPort(std::ostringstream& out, const params::ParameterDescriptor& param,
                      std::uint32_t index) {
    out << "        a lv2:InputPort , lv2:ControlPort ;\n";
    out << "        lv2:index " << index << " ;\n";
    out << "        lv2:symbol " << turtleString(portSymbol(param)) << " ;\n";
    out << "        lv2:name " << turtleString(param.name) << " ;\n";
    if (!param.description.empty()) {
        out << "        rdfs:comment " << turtleString(param.description) << " ;\n";
    }
    out << "        lv2:default " << portNumber(param, param.defaultValue) << " ;\n";
    out << "        lv2:minimum " << portNumber(param, param.minValue) << " ;\n";
    // No terminator here: every property below is optional, so each writes its own leading " ;"
    // and the node stays valid when none of them follows.
    out << "        lv2:maximum " << portNumber(param, param.maxValue);
    std::vector<std::string> properties;
    switch (param.kind) {
        case params::ParameterKind::Choice:
            properties = {"lv2:integer", "lv2:enumeration"};
            break;
        case params::ParameterKind::Integer:
            properties = {"lv2:integer"};
            break;
        case params::ParameterKind::Switch:
            properties = {"lv2:integer", "lv2:toggled"};
            break;
        case params::ParameterKind::Continuous:
            // A logarithmic scale cannot reach zero or cross it, so the hint needs both ends of
            // the range above zero.
            if (param.logarithmic && param.minValue > 0.0f && param.maxValue > 0.0f) {
                properties = {"pprops:logarithmic"};
            }
            break;
    }
    if (!param.automatable) properties.push_back("pprops:notAutomatic");
    for (std::size_t p = 0; p < properties.size(); ++p) {
        // The first entry opens the property and the others extend it, as in "lv2:portProperty
        // lv2:integer , lv2:toggled". An empty list writes nothing.
        out << (p == 0 ? " ;\n        lv2:portProperty " : " , ") << properties[p];
    }
    if (const char* unit = unitTerm(param.unit)) out << " ;\n        units:unit " << unit;
    if (param.kind == params::ParameterKind::Choice) {
        const std::string suffix = param.choiceUnit.empty() ? "" : " " + param.choiceUnit;
        // The port carries the position of the choice, not its text: choices "12" and "24" with
        // the unit "dB" become the labels "12 dB" with value 0 and "24 dB" with value 1.
        for (std::size_t c = 0; c < param.choices.size(); ++c) {
            out << (c == 0 ? " ;\n        lv2:scalePoint " : " , ") << "[\n            rdfs:label "
                << turtleString(param.choices[c] + suffix) << " ;\n            rdf:value " << c
                << "\n        ]";
        }
    }
    out << "\n";
}

void writeAudioPort(std::ostringstream& out, const plugin::Identity& identity, bool input,
                    std::uint32_t index, std::uint32_t c, std::uint32_t count) {
    // These symbols also name the group nodes that writeSharedTerms() defines and the main groups
    // in writeDescription(); all three places must agree, or pg:group points at nothing.
    const char* group = input ? "in" : "out";
    out << "        a lv2:AudioPort , " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n";
    out << "        lv2:index " << index << " ;\n";
    out << "        lv2:symbol " << turtleString(channelSymbol(group, c, count)) << " ;\n";
    out << "        lv2:name " << turtleString(channelName(input ? "Input" : "Output", c, count));
    out << " ;\n        pg:group " << uri(groupUri(identity, group));
    // Only a pair has a left and a right; with any other count the channels are told apart by
    // number alone.
    if (count == 2) out << " ;\n        lv2:designation " << (c == 0 ? "pg:left" : "pg:right");
    out << "\n";
}

}  // namespace

// Gives a literal that reads back as exactly the same float, and never one that Turtle would take
// for an integer.
std::string turtleNumber(float value) {
    if (std::isnan(value)) return std::string("\"NaN\"^^<") + kXsdDouble + ">";
    if (std::isinf(value))
        return std::string(value > 0 ? "\"INF\"" : "\"-INF\"") + "^^<" + kXsdDouble + ">";
    // The shortest exponent form, and plain decimals (as people write them) unless they come
    // out much longer than that.
    char text[64];
    std::string exponent;
    // Stops at the first precision that reads back exactly. Nine significant digits are enough for
    // any float, so a finite value always leaves this loop with a text.
    for (int digits = 1; digits <= 17 && exponent.empty(); ++digits) {
        std::snprintf(text, sizeof text, "%.*e", digits - 1, static_cast<double>(value));
        if (roundTrips(text, value)) exponent = text;
    }
    // The first exact number of decimals settles the choice between the two forms. A value such as
    // 1e-12 prints as zero even with nine decimals, so it falls through to the exponent form. The
    // buffer has room for the largest float, with 39 digits before the point.
    for (int decimals = 0; decimals <= 9; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
        if (!roundTrips(text, value)) continue;
        // Turtle reads digits without a point or an exponent as an integer.
        const std::string plain = decimals == 0 ? std::string(text) + ".0" : std::string(text);
        // The allowance is two characters: 20000 gives "20000.0" (7) against "2e+04" (5) and stays
        // plain, while 100000 gives "100000.0" (8) against "1e+05" (5) and takes the exponent.
        return plain.size() <= exponent.size() + 2 ? plain : exponent;
    }
    return exponent;
}

// A single pass over the source, so the backslashes it inserts are not escaped again. Quotes,
// backslashes and line breaks cannot stand raw in a Turtle string of this form; bytes not listed
// here, those of UTF-8 text included, pass unchanged.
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

// Holds just enough for a host to find things: what each subject is, and through rdfs:seeAlso
// which document describes it in full.
std::string manifestTurtle(const Editions& plugins, const std::vector<PresetText>& presets) {
    std::ostringstream out;
    out << prefixes({"lv2", "pset", "rdfs"});
    for (std::size_t e = 0; e < plugins.size(); ++e) {
        if (e != 0) out << "\n";
        out << uri(plugins[e]->identity().uri) << "\n";
        out << "    a lv2:Plugin ;\n";
        // All the plug-ins name the same binary, so a host tells them apart inside it by the URI
        // of their descriptors.
        out << "    lv2:binary " << uri(kBinaryName) << " ;\n";
        out << "    rdfs:seeAlso " << uri(kPluginFile) << " .\n";
    }
    for (const PresetText& preset : presets) {
        // The first plug-in lends its URI prefix while lv2:appliesTo lists them all, so a preset
        // appears once however many plug-ins there are. Writing presets therefore needs at least
        // one plug-in.
        out << "\n" << presetUri(plugins.front()->identity(), preset) << "\n";
        out << "    a pset:Preset ;\n";
        out << "    lv2:appliesTo " << pluginUris(plugins) << " ;\n";
        out << "    rdfs:label " << turtleString(preset.name) << " ;\n";
        out << "    rdfs:seeAlso " << uri(kPresetsFile) << " .\n";
    }
    return out.str();
}

namespace {

// The port groups the plug-ins of a bundle share, and the inline display's terms when they show
// one.
void writeSharedTerms(std::ostringstream& out, const plugin::Plugin& plugin) {
    // The group URIs come from this one plug-in, so the others refer to the same nodes only if
    // familyUri() gives the same result for them.
    const plugin::Identity& identity = plugin.identity();
    const struct {
        const char* symbol;
        const char* type;
        const char* name;
    } buses[] = {{"in", "pg:InputGroup", "Input"}, {"out", "pg:OutputGroup", "Output"}};
    for (const auto& bus : buses) {
        out << uri(groupUri(identity, bus.symbol)) << "\n";
        out << "    a " << bus.type << " , pg:StereoGroup ;\n";
        out << "    lv2:symbol " << turtleString(bus.symbol) << " ;\n";
        out << "    lv2:name " << turtleString(bus.name) << " .\n\n";
    }

    // The inline display's vocabulary has no Turtle of its own that hosts or validators could
    // read; naming the classes of its two terms here is what lets them check ours.
    if (plugin.responseView() != nullptr) {
        out << uri(kInlineDisplayInterfaceUri) << " a lv2:ExtensionData .\n";
        out << uri(kQueueDrawUri) << " a lv2:Feature .\n\n";
    }
}

// One plug-in's description: identity, features, extension data and ports.
void writeDescription(std::ostringstream& out, const plugin::Plugin& plugin) {
    const plugin::Identity& identity = plugin.identity();
    const PortLayout layout = portLayout(plugin);
    // Built from the same filter as layout.controls, so every k below that count has an entry, and
    // port k here is port k in Instance::connect().
    const std::vector<std::int32_t> parameterOf = controlParameters(plugin);
    const bool display = plugin.responseView() != nullptr;
    out << uri(identity.uri) << "\n";
    // doap:Project as well: the validator reads the doap properties against that class only.
    out << "    a lv2:Plugin , lv2:" << identity.lv2Class << " , doap:Project ;\n";
    out << "    doap:name " << turtleString(identity.name) << " ;\n";
    out << "    doap:shortdesc " << turtleString(identity.summary) << " ;\n";
    out << "    rdfs:comment " << turtleString(identity.description) << " ;\n";
    out << "    doap:license " << uri(identity.license) << " ;\n";
    out << "    doap:maintainer [\n        foaf:name " << turtleString(identity.vendor)
        << "\n    ] ;\n";
    out << "    mod:brand " << turtleString(identity.brand) << " ;\n";
    out << "    mod:label " << turtleString(identity.label) << " ;\n";
    out << "    lv2:minorVersion " << identity.releaseMinor << " ;\n";
    out << "    lv2:microVersion " << identity.releaseMicro << " ;\n";
    // All optional, because an instance also works without them. state:threadSafeRestore promises
    // that a host may restore while run() goes on, so it can stay only as long as
    // Instance::restore() changes nothing that run() is using.
    out << "    lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , "
           "state:threadSafeRestore";
    if (display) out << " , " << uri(kQueueDrawUri);
    out << " ;\n";
    // The two options that announcedBlockLength() looks for, the maximum first.
    out << "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n";
    out << "    lv2:extensionData state:interface";
    if (display) out << " , " << uri(kInlineDisplayInterfaceUri);
    out << " ;\n";
    out << "    pg:mainInput " << uri(groupUri(identity, "in")) << " ;\n";
    out << "    pg:mainOutput " << uri(groupUri(identity, "out")) << " ;\n";
    out << "    lv2:port [\n";
    // Every port but the last can close with "] , [", since the enable and latency ports always
    // follow; an effect without parameters or audio ports still gives a valid list.
    for (std::uint32_t k = 0; k < layout.controls; ++k) {
        writeControlPort(out, plugin.parameter(parameterOf[k]), k);
        out << "    ] , [\n";
    }
    out << "        a lv2:InputPort , lv2:ControlPort ;\n";
    out << "        lv2:index " << layout.enable() << " ;\n";
    // A fixed symbol, like "latency" below. LV2 wants symbols unique within a plug-in, so no
    // parameter may come out of portSymbol() with either of them, or with an audio port's symbol.
    out << "        lv2:symbol \"enable\" ;\n";
    out << "        lv2:name \"Enable\" ;\n";
    out << "        rdfs:comment \"Off: the input passes, delayed by the latency, faded in and out "
           "without a click.\" ;\n";
    out << "        lv2:designation lv2:enabled ;\n";
    out << "        lv2:portProperty lv2:integer , lv2:toggled ;\n";
    // On by default, which matches Instance::bypassRequested(): a switch left unconnected keeps
    // the effect in.
    out << "        lv2:default 1 ;\n";
    out << "        lv2:minimum 0 ;\n";
    out << "        lv2:maximum 1\n";
    out << "    ] , [\n";
    for (std::uint32_t c = 0; c < layout.inputs; ++c) {
        // The port index runs on through the whole layout while the channel number starts again at
        // 0: with 10 controls and two inputs, channels 0 and 1 are ports 11 and 12.
        writeAudioPort(out, identity, true, layout.firstInput() + c, c, layout.inputs);
        out << "    ] , [\n";
    }
    for (std::uint32_t c = 0; c < layout.outputs; ++c) {
        writeAudioPort(out, identity, false, layout.firstOutput() + c, c, layout.outputs);
        out << "    ] , [\n";
    }
    // A range wider than the one value it takes: a host's slider for it needs two ends.
    const int latency = plugin.properties().initialDelay;
    out << "        a lv2:OutputPort , lv2:ControlPort ;\n";
    out << "        lv2:index " << layout.latency() << " ;\n";
    out << "        lv2:symbol \"latency\" ;\n";
    out << "        lv2:name \"Latency\" ;\n";
    out << "        rdfs:comment \"The delay of the output behind the input, in frames.\" ;\n";
    out << "        lv2:designation lv2:latency ;\n";
    out << "        lv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI ;\n";
    out << "        units:unit units:frame ;\n";
    // The same figure that connect() and run() write to the port, so the description and the
    // running instance report one latency.
    out << "        lv2:default " << latency << " ;\n";
    out << "        lv2:minimum 0 ;\n";
    // A latency of 0 gives the range 0 to 16, and one of 64 gives 0 to 64, so the default always
    // lies inside it.
    out << "        lv2:maximum " << std::max(latency, 16) << "\n";
    out << "    ] .\n";
}

}  // namespace

std::string pluginTurtle(const Editions& plugins) {
    std::ostringstream out;
    // Must cover each prefix the helpers write, those used only in some cases included, such as
    // rdf for the values of scale points.
    out << prefixes({"doap", "foaf", "lv2", "mod", "opts", "bufsz", "pg", "pprops", "rdf", "rdfs",
                     "state", "units", "urid"});
    // Written once, ahead of the plug-ins, because a bundle's editions refer to the same group
    // nodes.
    writeSharedTerms(out, *plugins.front());
    for (std::size_t e = 0; e < plugins.size(); ++e) {
        if (e != 0) out << "\n";
        writeDescription(out, *plugins[e]);
    }
    return out.str();
}

std::string presetsTurtle(const Editions& plugins, const std::vector<PresetText>& presets) {
    // The first plug-in supplies the parameters for all. Values are filed by port symbol and not
    // by index, so they fit another edition wherever its symbols are the same.
    const plugin::Plugin& plugin = *plugins.front();
    const plugin::Identity& identity = plugin.identity();
    std::ostringstream out;
    out << prefixes({"lv2", "pset", "rdfs"});
    for (std::size_t p = 0; p < presets.size(); ++p) {
        const PresetText& preset = presets[p];
        if (p != 0) out << "\n";
        out << presetUri(identity, preset) << "\n";
        out << "    a pset:Preset ;\n";
        out << "    lv2:appliesTo " << pluginUris(plugins) << " ;\n";
        out << "    rdfs:label " << turtleString(preset.name) << " ;\n";
        out << "    rdfs:comment " << turtleString(preset.comment) << " ;\n";
        out << "    lv2:port [\n";
        bool first = true;
        for (std::int32_t k : controlParameters(plugin)) {
            // plainValues is indexed by parameter, reserved ones included, not by port. The
            // indexes ascend, so the first one past the end means the rest are too, and a short
            // preset simply names fewer ports.
            if (static_cast<std::size_t>(k) >= preset.plainValues.size()) break;
            if (!first) out << "    ] , [\n";
            first = false;
            // Has to be the symbol writeControlPort() gives the same parameter, since it is the
            // only link between this value and its port.
            out << "        lv2:symbol " << turtleString(portSymbol(plugin.parameter(k))) << " ;\n";
            // A decimal even for an integer port: hosts hand preset values to ports as floats,
            // and some read only that type.
            out << "        pset:value " << turtleNumber(preset.plainValues[k]) << "\n";
        }
        out << "    ] .\n";
    }
    return out.str();
}

}  // namespace lv2
