// The equalizer behind the test host's LV2 door: an instance whose control is indexed by the
// equalizer's parameters (eq::kMidBellGain, ...), with the ports the wrapper gives them (none for
// a reserved parameter) and the state filed under the family's URI, which the any-rate edition
// shares with the default one. An effect of a test's own behind a descriptor made in-process
// keeps a port per parameter.
//
//     Bundle bundle;
//     EqualizerInstance eq(bundle.descriptor());
//     eq.control[eq::kMidBellGain] = 3.0f;  // plain dB
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "lv2/lv2_bundle.h"
#include "plugin/plugin.h"
#include "tests/lv2/lv2_host.h"

namespace lv2test {

// The plain defaults of the equalizer's parameters, in parameter order, as its Turtle declares
// them.
inline std::vector<float> equalizerDefaults() {
    std::unique_ptr<plugin::Plugin> reference(plugin::createEffect());
    std::vector<float> defaults;
    for (std::int32_t k = 0; k < reference->parameterCount(); ++k) {
        defaults.push_back(reference->parameter(k).defaultValue);
    }
    return defaults;
}

// The ports of the library's effect filed under `descriptor`'s URI; one per default for any
// other descriptor.
inline Ports equalizerPorts(const LV2_Descriptor* descriptor, const std::vector<float>& defaults) {
    Ports ports;
    ports.defaults = defaults;
    if (descriptor == nullptr || descriptor->URI == nullptr) return ports;
    for (std::int32_t k = 0; plugin::libraryEffect(k).identity != nullptr; ++k) {
        const plugin::Identity& identity = *plugin::libraryEffect(k).identity;
        if (std::strcmp(descriptor->URI, identity.uri) != 0) continue;
        std::unique_ptr<plugin::Plugin> reference(plugin::libraryEffect(k).create());
        ports.portParameter = lv2::controlParameters(*reference);
        ports.familyUri = lv2::familyUri(identity);
    }
    return ports;
}

class EqualizerInstance : public Lv2Instance {
  public:
    explicit EqualizerInstance(const LV2_Descriptor* descriptor,
                               const InstanceOptions& options = {},
                               const std::vector<float>& defaults = equalizerDefaults())
        : Lv2Instance(descriptor, options, equalizerPorts(descriptor, defaults)) {}
};

}  // namespace lv2test
