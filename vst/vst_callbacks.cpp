#include "vst/vst_callbacks.h"

#include "plugin/plugin.h"
#include "vst/effect_record.h"

namespace vst {

void setParameterCallback(AEffect* record, VstInt32 index, float value) noexcept {
    try {
        if (plugin::Plugin* effect = effectOf(record)) effect->setParameterNormalized(index, value);
    } catch (...) {
        // An effect's parameterChanged failing must not unwind into the host.
    }
}

float getParameterCallback(AEffect* record, VstInt32 index) noexcept {
    if (plugin::Plugin* effect = effectOf(record)) return effect->normalizedValue(index);
    return 0.0f;
}

void processReplacingCallback(AEffect* record, float** inputs, float** outputs,
                              VstInt32 frames) noexcept {
    plugin::Plugin* effect = effectOf(record);
    if (effect == nullptr || frames < 1) return;
    try {
        effect->runBlock(inputs, outputs, frames);
    } catch (...) {
        // The block is lost, and with it its MIDI; the guard has restored the floating-point
        // mode.
        effect->dropBlockEvents();
    }
}

}  // namespace vst
