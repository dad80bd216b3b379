// The AEffect record through which a host drives one effect instance, and the lookup every C
// callback starts with. VSTPluginMain wraps the library's own effect; tests wrap effects of
// their own the same way, so both are reached through exactly the same door.
// [control thread]
#pragma once

#include "host/plugin.h"
#include "host/vst_abi.h"

namespace host {

// Allocates a zero-filled record for `plugin`, fills it from the plug-in's fields and registry
// (the counts are taken now and never change), and stores the record and `callback` in the
// plug-in. From then on the record owns the plug-in: effClose destroys both. Returns null, with
// `plugin` untouched and still owned by the caller, when the record cannot be allocated or
// `plugin` is null. A null `callback` gives an instance that never calls a host.
vst::AEffect* createEffectRecord(Plugin* plugin, vst::HostCallback callback);

// Destroys the plug-in behind `effect` through its virtual destructor, then frees the record.
// Null-safe. The host must not touch the record afterwards.
void destroyEffectRecord(vst::AEffect* effect);

// The plug-in behind a record; null for a null record or a record without object.
inline Plugin* pluginOf(vst::AEffect* effect) {
    return effect != nullptr ? static_cast<Plugin*>(effect->object) : nullptr;
}

}  // namespace host
