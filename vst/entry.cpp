// The library's only exported symbol: a host calls it once per instance it wants.
#include <memory>

#include "vst/effect_record.h"
#include "vst/vst_abi.h"

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(
    vst::HostCallback callback) {
    // Nothing may unwind into the host: running out of memory while the effect is built gives
    // null, and the unique_ptr (or the unwinding constructor) has released what was built.
    try {
        if (callback != nullptr &&
            callback(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
            return nullptr;
        }
        std::unique_ptr<Plugin> plugin(createEffect());
        vst::AEffect* record = vst::createEffectRecord(plugin.get(), callback);
        if (record == nullptr) return nullptr;
        plugin.release();
        return record;
    } catch (...) {
        return nullptr;
    }
}
