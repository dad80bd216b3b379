// The LV2 binary's only exported symbol: hosts ask it for the descriptors by index, and this
// library has one, the effect under its own URI.
#include <lv2/core/lv2.h>

#include <cstdint>

#include "lv2/lv2_callbacks.h"
#include "plugin/plugin.h"

namespace {

// Made while the library loads, from the effect's constant-initialised identity: any thread may
// ask for it at any time afterwards.
const LV2_Descriptor kDescriptor =
    lv2::makeDescriptor<&plugin::createEffect>(plugin::effectIdentity().uri);

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
