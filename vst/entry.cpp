// The library's only exported symbol: a host calls it once per instance it wants. Each VST
// library offers one of the effects the code defines: the one at ORVANE_VST_EFFECT_INDEX in
// plugin::libraryEffect's table, chosen when this unit is compiled for that library.
#include "plugin/plugin.h"
#include "vst/effect_record.h"
#include "vst/vst_abi.h"

#ifndef ORVANE_VST_EFFECT_INDEX
#define ORVANE_VST_EFFECT_INDEX 0
#endif

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(
    vst::HostCallback callback) {
    // Nothing may unwind into the host: a host that cannot answer the version query, or one
    // whose callback throws, gets null like one that answers 0.
    try {
        if (callback != nullptr &&
            callback(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
            return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
    return plugin::wrapNewEffect(
        plugin::libraryEffect(ORVANE_VST_EFFECT_INDEX).create,
        [callback](plugin::Plugin* effect) { return vst::createEffectRecord(effect, callback); });
}
