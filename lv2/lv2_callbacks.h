// The LV2 descriptor of an effect and its callbacks. Each callback is a firewall: it finds the
// instance behind the handle, does nothing (or answers the failure value) for a null one, and
// lets no exception out. Each descriptor's instantiate is made for its own factory, so the
// callbacks never read anything of the descriptor the host hands back: a host may pass a copy
// of it. The entry point hands out the library's own effect; tests hand out effects of their own
// through exactly the same callbacks.
// [control thread] instantiate, activate, deactivate, cleanup, extensionData, the state calls.
// [audio thread] run; connectPort on either.
#pragma once

#include <lv2/core/lv2.h>

#include "plugin/plugin.h"

namespace lv2 {

// A new instance of `factory`'s effect; null when the effect or the instance cannot be made.
// Works with any features, none at all included: without urid:map only the state calls fail.
LV2_Handle instantiateEffect(plugin::EffectFactory factory, double sampleRate,
                             const LV2_Feature* const* features) noexcept;

template <plugin::EffectFactory Factory>
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const* features) noexcept {
    return instantiateEffect(Factory, sampleRate, features);
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) noexcept;
void activate(LV2_Handle handle) noexcept;
void run(LV2_Handle handle, std::uint32_t frames) noexcept;
void deactivate(LV2_Handle handle) noexcept;
// Destroys the effect and the instance. Null-safe.
void cleanup(LV2_Handle handle) noexcept;
// The state interface for LV2_STATE__interface, the inline display's for its interface URI;
// null for every other URI.
const void* extensionData(const char* uri) noexcept;

// The descriptor of `Factory`'s effect under `uri`.
template <plugin::EffectFactory Factory>
constexpr LV2_Descriptor makeDescriptor(const char* uri) {
    return LV2_Descriptor{uri,  &instantiate<Factory>, &connectPort, &activate,
                          &run, &deactivate,           &cleanup,     &extensionData};
}

}  // namespace lv2
