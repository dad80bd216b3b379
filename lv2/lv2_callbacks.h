// The LV2 descriptor of an effect and its callbacks. Each callback is a firewall: it finds the
// instance behind the handle, does nothing (or answers the failure value) for a null one, and
// lets no exception out. The descriptor carries the factory that makes the effect, so the entry
// point hands out the library's own effect and tests hand out effects of their own through
// exactly the same callbacks.
// [control thread] instantiate, activate, deactivate, cleanup, extensionData, the state calls.
// [audio thread] run; connectPort on either.
#pragma once

#include <lv2/core/lv2.h>

#include "plugin/plugin.h"

namespace lv2 {

using EffectFactory = Plugin* (*)();

// An LV2 descriptor with the factory behind it. Hosts see only `lv2`, its first member, and
// hand that pointer back to instantiate, which finds the factory from it.
struct Descriptor {
    LV2_Descriptor lv2;
    EffectFactory factory;
};

// A new instance of the descriptor's effect; null when urid:map is missing from `features`,
// or when the effect or the instance cannot be made.
LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath,
                       const LV2_Feature* const* features) noexcept;
void connectPort(LV2_Handle handle, std::uint32_t port, void* data) noexcept;
void activate(LV2_Handle handle) noexcept;
void run(LV2_Handle handle, std::uint32_t frames) noexcept;
void deactivate(LV2_Handle handle) noexcept;
// Destroys the effect and the instance. Null-safe.
void cleanup(LV2_Handle handle) noexcept;
// The state interface for LV2_STATE__interface, the inline display's for its interface URI;
// null for every other URI.
const void* extensionData(const char* uri) noexcept;

constexpr Descriptor makeDescriptor(const char* uri, EffectFactory factory) {
    return Descriptor{
        {uri, &instantiate, &connectPort, &activate, &run, &deactivate, &cleanup, &extensionData},
        factory};
}

}  // namespace lv2
