#include "vst/effect_record.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "vst/dispatcher.h"
#include "vst/vst_callbacks.h"

namespace vst {

namespace {

// The outgoing list is a VstEvents record whose pointer array continues into the room behind
// it: the room must follow without a gap and hold a full queue.
using OutgoingList = decltype(EffectInstance::outgoingList);
static_assert(offsetof(OutgoingList, more) == sizeof(VstEvents));
static_assert(sizeof(OutgoingList) - offsetof(VstEvents, events) >=
              sizeof(VstEvent*) * plugin::kMidiQueueCapacity);

// Every transport field, so that nothing of the previous block's answer survives: a field the
// host did not mark valid gets its fallback value.
void copyTransport(const VstTimeInfo& time, plugin::AudioBlock& block) {
    const VstInt32 f = time.flags;
    const bool bars = (f & kVstBarsValid) != 0;
    const bool cycle = (f & kVstCyclePosValid) != 0;
    const bool signature = (f & kVstTimeSigValid) != 0;
    block.hasTransport = true;
    block.playing = (f & kVstTransportPlaying) != 0;
    block.recording = (f & kVstTransportRecording) != 0;
    block.cycleActive = (f & kVstTransportCycleActive) != 0;
    block.tempoValid = (f & kVstTempoValid) != 0;
    block.ppqValid = (f & kVstPpqPosValid) != 0;
    block.tempo = block.tempoValid ? time.tempo : plugin::kFallbackTempo;
    block.ppqPosition = block.ppqValid ? time.ppqPos : 0.0;
    block.barStartPosition = bars ? time.barStartPos : 0.0;
    block.cycleStart = cycle ? time.cycleStartPos : 0.0;
    block.cycleEnd = cycle ? time.cycleEndPos : 0.0;
    block.samplePosition = time.samplePos;
    block.timeSigNumerator = signature ? time.timeSigNumerator : plugin::kFallbackBeatsPerBar;
    block.timeSigDenominator = signature ? time.timeSigDenominator : plugin::kFallbackBeatUnit;
}

}  // namespace

void EffectInstance::readTransport(plugin::AudioBlock& block) {
    const VstIntPtr answer = hostCallback != nullptr ? hostCallback(&record, audioMasterGetTime, 0,
                                                                    kTimeQueryFlags, nullptr, 0.0f)
                                                     : 0;
    if (answer != 0) {
        copyTransport(*reinterpret_cast<const VstTimeInfo*>(answer), block);
    } else if (block.hasTransport) {
        // Without a flag set, every field still holds its fallback.
        plugin::clearTransport(block);
    }
}

bool EffectInstance::sendMidi(const plugin::MidiMessage* events, std::int32_t count) {
    if (hostCallback == nullptr) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        VstMidiEvent& event = outgoingMidi[i];
        std::memset(&event, 0, sizeof(event));
        event.type = kVstMidiType;
        event.byteSize = static_cast<VstInt32>(sizeof(VstMidiEvent));
        event.deltaFrames = events[i].frame;
        for (int b = 0; b < 3; ++b) event.midiData[b] = static_cast<char>(events[i].bytes[b]);
        outgoingPointers[i] = reinterpret_cast<VstEvent*>(&event);
    }
    outgoingList.list.numEvents = count;
    outgoingList.list.reserved = 0;
    // The pointer array runs on past the two entries the record declares, into the room
    // reserved behind it; copied as bytes so no index leaves a declared array.
    std::memcpy(reinterpret_cast<unsigned char*>(&outgoingList) + offsetof(VstEvents, events),
                outgoingPointers, sizeof(VstEvent*) * static_cast<std::size_t>(count));
    hostCallback(&record, audioMasterProcessEvents, 0, 0, &outgoingList, 0.0f);
    return true;
}

void EffectInstance::automate(std::int32_t index, float normalized) {
    if (hostCallback == nullptr) return;
    hostCallback(&record, audioMasterAutomate, index, 0, nullptr, normalized);
}

AEffect* createEffectRecord(plugin::Plugin* effect, HostCallback callback) {
    if (effect == nullptr) return nullptr;
    // Value-initialised: every field of the record not set below, the reserved and future ones
    // included, is 0.
    auto* instance = new (std::nothrow) EffectInstance();
    if (instance == nullptr) return nullptr;
    AEffect* record = &instance->record;
    record->magic = kEffectMagic;
    record->dispatcher = &dispatcher;
    record->process = nullptr;
    record->setParameter = &setParameterCallback;
    record->getParameter = &getParameterCallback;
    const plugin::Properties& properties = effect->properties();
    record->numPrograms = effect->programCount() == 0 ? 1 : effect->programCount();
    record->numParams = effect->parameterCount();
    record->numInputs = properties.numInputs;
    record->numOutputs = properties.numOutputs;
    record->flags =
        effFlagsCanReplacing | effFlagsProgramChunks | (properties.isSynth ? effFlagsIsSynth : 0);
    record->initialDelay = properties.initialDelay;
    record->ioRatio = 1.0f;
    record->object = effect;
    record->user = nullptr;
    record->uniqueID = effect->identity().uniqueId;
    record->version = effect->identity().version;
    record->processReplacing = &processReplacingCallback;
    record->processDoubleReplacing = nullptr;
    instance->hostCallback = callback;
    effect->attachHost(instance);
    return record;
}

void destroyEffectRecord(AEffect* record) {
    if (record == nullptr) return;
    EffectInstance* instance = instanceOf(record);
    delete effectOf(record);
    delete instance;
}

}  // namespace vst
