/*
 * Derives names and port positions from a plug-in's identity, properties and parameters, keeping
 * no state between calls. The state, preset and group URIs append a suffix to familyUri(), and
 * portLayout() counts the same filtered list that maps control ports to parameters.
 */
#include "lv2/lv2_bundle.h"

namespace lv2 {

std::string familyUri(const plugin::Identity& identity) {
    // A null or empty family falls back to the plug-in's own URI.
    return identity.familyUri != nullptr && identity.familyUri[0] != '\0' ? identity.familyUri
                                                                          : identity.uri;
}

std::string stateKeyUri(const plugin::Identity& identity) { return familyUri(identity) + ":state"; }

std::string stateTypeUri(const plugin::Identity& identity) {
    return familyUri(identity) + ":chunk";
}

std::string presetUriPrefix(const plugin::Identity& identity) {
    return familyUri(identity) + ":preset:";
}

std::string groupUri(const plugin::Identity& identity, const std::string& symbol) {
    return familyUri(identity) + ":" + symbol;
}

std::vector<std::int32_t> controlParameters(const plugin::Plugin& plugin) {
    std::vector<std::int32_t> indexes;
    for (std::int32_t k = 0; k < plugin.parameterCount(); ++k) {
        // Skipping shifts later ports: with parameter 1 of four reserved the result is {0, 2, 3},
        // so port 1 drives parameter 2.
        if (!plugin.parameter(k).reserved) indexes.push_back(k);
    }
    return indexes;
}

PortLayout portLayout(const plugin::Plugin& plugin) {
    const plugin::Properties& properties = plugin.properties();
    PortLayout layout;
    layout.controls = static_cast<std::uint32_t>(controlParameters(plugin).size());
    // A negative count becomes 0 instead of wrapping to a huge unsigned value.
    layout.inputs = properties.numInputs > 0 ? static_cast<std::uint32_t>(properties.numInputs) : 0;
    layout.outputs =
        properties.numOutputs > 0 ? static_cast<std::uint32_t>(properties.numOutputs) : 0;
    return layout;
}

std::string portSymbol(const params::ParameterDescriptor& param) {
    return portSymbol(param.symbol.empty() ? param.id : param.symbol);
}

std::string portSymbol(const std::string& id) {
    std::string symbol;
    for (char c : id) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Each byte is judged alone, so a two-byte UTF-8 character becomes two underscores.
        const bool digit = c >= '0' && c <= '9';
        symbol += letter || digit || c == '_' ? c : '_';
    }
    // For example, "2nd-gain" becomes "_2nd_gain".
    if (symbol.empty() || (symbol[0] >= '0' && symbol[0] <= '9')) symbol.insert(0, "_");
    return symbol;
}

}  // namespace lv2
