// One effect instance as a VST 2.4 host sees it: the AEffect record handed to the host, the
// host's callback, and the staging records for outgoing MIDI, together with the HostLink that
// answers the base object's questions through that callback. VSTPluginMain wraps the library's
// own effect; tests wrap effects of their own the same way, so both are reached through exactly
// the same door.
// [control thread] creation and destruction; the link's calls on the audio thread.
#pragma once

#include "plugin/host_link.h"
#include "plugin/plugin.h"
#include "vst/vst_abi.h"

namespace vst {

// What the time query asks the host to fill in.
inline constexpr VstInt32 kTimeQueryFlags =
    kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid;

struct EffectInstance final : plugin::HostLink {
    // The record the host holds; its `object` is the effect.
    AEffect record = {};
    // The host's callback, null for an instance that never calls a host. The link asks the
    // host only when both this and the record are known.
    HostCallback hostCallback = nullptr;
    // Staging for outgoing MIDI: records built from the effect's queue, pointers to them, and
    // the list handed to the host, a VstEvents whose pointer array continues into the room
    // behind it. Members, so that flushing never allocates.
    VstMidiEvent outgoingMidi[plugin::kMidiQueueCapacity];
    VstEvent* outgoingPointers[plugin::kMidiQueueCapacity];
    struct {
        VstEvents list;
        VstEvent* more[plugin::kMidiQueueCapacity];
    } outgoingList;

    void readTransport(plugin::AudioBlock& block) override;
    bool sendMidi(const plugin::MidiMessage* events, std::int32_t count) override;
    void automate(std::int32_t index, float normalized) override;
};

// Allocates a zero-filled instance for `effect`, fills its record from the effect's fields and
// registry (the counts are taken now and never change), and attaches it to the effect as its
// host link. From then on the record owns the effect: effClose destroys both. Returns null,
// with `effect` untouched and still owned by the caller, when the instance cannot be allocated
// or `effect` is null. A null `callback` gives an instance that never calls a host.
AEffect* createEffectRecord(plugin::Plugin* effect, HostCallback callback);

// Destroys the effect behind `record` through its virtual destructor, then frees the
// instance with its record. Null-safe. The host must not touch the record afterwards.
void destroyEffectRecord(AEffect* record);

// The effect behind a record; null for a null record or a record without object.
inline plugin::Plugin* effectOf(AEffect* record) {
    return record != nullptr ? static_cast<plugin::Plugin*>(record->object) : nullptr;
}

// The instance a record belongs to; null where effectOf is.
inline EffectInstance* instanceOf(AEffect* record) {
    plugin::Plugin* effect = effectOf(record);
    return effect != nullptr ? static_cast<EffectInstance*>(effect->hostLink()) : nullptr;
}

}  // namespace vst
