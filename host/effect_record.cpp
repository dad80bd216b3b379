/*
 * Builds the C record through which a host drives a plug-in, and tears both down again. Creation
 * points the record at the dispatcher and the block driver's callbacks, copies counts and flags
 * from the plug-in, then links the two objects in both directions. Destruction follows the
 * record's object pointer back to the plug-in.
 */
#include "host/effect_record.h"

#include <cstdlib>

#include "host/block_driver.h"
#include "host/dispatcher.h"

namespace host {

vst::AEffect* createEffectRecord(Plugin* plugin, vst::HostCallback callback) {
    if (plugin == nullptr) return nullptr;
    // calloc, so that every field not set below, the reserved and future ones included, is 0.
    auto* record = static_cast<vst::AEffect*>(std::calloc(1, sizeof(vst::AEffect)));
    if (record == nullptr) return nullptr;
    record->magic = vst::kEffectMagic;
    record->dispatcher = &dispatcher;
    record->process = nullptr;
    record->setParameter = &setParameterCallback;
    record->getParameter = &getParameterCallback;
    record->numPrograms =
        plugin->programs.empty() ? 1 : static_cast<vst::VstInt32>(plugin->programs.size());
    record->numParams = plugin->parameterCount();
    record->numInputs = plugin->numInputs;
    record->numOutputs = plugin->numOutputs;
    record->flags = vst::effFlagsCanReplacing | vst::effFlagsProgramChunks |
                    (plugin->isSynth ? vst::effFlagsIsSynth : 0);
    record->initialDelay = plugin->initialDelay;
    record->ioRatio = 1.0f;
    record->object = plugin;
    record->user = nullptr;
    record->uniqueID = plugin->uniqueId;
    record->version = plugin->version;
    record->processReplacing = &processReplacingCallback;
    record->processDoubleReplacing = nullptr;
    // Written only after both early returns, so a failed call leaves the plug-in as it was.
    plugin->effectRecord = record;
    plugin->hostCallback = callback;
    return record;
}

void destroyEffectRecord(vst::AEffect* effect) {
    if (effect == nullptr) return;
    // The plug-in goes first because its pointer is read from the record, which came from calloc
    // and so needs free.
    delete pluginOf(effect);
    std::free(effect);
}

}  // namespace host
