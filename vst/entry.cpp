// The library's only exported symbol: a host calls it once per instance it wants.
#include "plugin/plugin.h"
#include "vst/effect_record.h"
#include "vst/vst_abi.h"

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
    return plugin::wrapNewEffect(&plugin::createEffect, [callback](plugin::Plugin* effect) {
        return vst::createEffectRecord(effect, callback);
    });
}
