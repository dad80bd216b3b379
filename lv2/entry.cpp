// The LV2 binary's only exported symbol: hosts ask it for the descriptors by index, and this
// library has one for each effect of plugin::libraryEffect's table, in its order, each under its
// own URI.
#include <lv2/core/lv2.h>

#include <cstdint>

#include "lv2/lv2_callbacks.h"
#include "plugin/plugin.h"

namespace {

template <std::int32_t kIndex>
plugin::Plugin* createAt() {
    return plugin::libraryEffect(kIndex).create();
}

// Made while the library loads, from the effects' constant-initialised identities: any thread
// may ask for them at any time afterwards. One for each entry of the table (it has two).
template <std::int32_t kIndex>
LV2_Descriptor descriptorAt() {
    const plugin::EffectEntry entry = plugin::libraryEffect(kIndex);
    if (entry.create == nullptr || entry.identity == nullptr) return LV2_Descriptor{};
    return lv2::makeDescriptor<&createAt<kIndex>>(entry.identity->uri);
}

const LV2_Descriptor kDescriptors[] = {descriptorAt<0>(), descriptorAt<1>()};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    if (index >= sizeof(kDescriptors) / sizeof(kDescriptors[0])) return nullptr;
    const LV2_Descriptor& descriptor = kDescriptors[index];
    return descriptor.URI != nullptr ? &descriptor : nullptr;
}
