#include "vst/vst_callbacks.h"

#include "plugin/plugin.h"
#include "vst/effect_record.h"

namespace vst {

void setParameterCallback(AEffect* effect, VstInt32 index, float value) noexcept {
    try {
        if (plugin::Plugin* plugin = pluginOf(effect)) plugin->setParameterNormalized(index, value);
    } catch (...) {
        // An effect's parameterChanged failing must not unwind into the host.
    }
}

float getParameterCallback(AEffect* effect, VstInt32 index) noexcept {
    if (plugin::Plugin* plugin = pluginOf(effect)) return plugin->normalizedValue(index);
    return 0.0f;
}

void processReplacingCallback(AEffect* effect, float** inputs, float** outputs,
                              VstInt32 frames) noexcept {
    plugin::Plugin* plugin = pluginOf(effect);
    if (plugin == nullptr || frames < 1) return;
    try {
        plugin->runBlock(inputs, outputs, frames);
    } catch (...) {
        // The block is lost, and with it its MIDI; the guard has restored the floating-point
        // mode.
        plugin->dropBlockEvents();
    }
}

}  // namespace vst
