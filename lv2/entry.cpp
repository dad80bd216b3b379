// The LV2 binary's only exported symbol: hosts ask it for the descriptors by index, and this
// library has one, the equalizer under its URI.
#include <lv2/core/lv2.h>

#include <cstdint>

#include "lv2/lv2_bundle.h"
#include "lv2/lv2_callbacks.h"

namespace {

// Constant-initialised: no first-call initialisation, so any thread may ask at any time.
constexpr lv2::Descriptor kDescriptor = lv2::makeDescriptor(lv2::kPluginUri, &createEffect);

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &kDescriptor.lv2 : nullptr;
}
