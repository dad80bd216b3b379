/*
 * Drives a RecordingEffect through its AEffect record, with ownership passing from the harness to
 * the record at open(), so that afterwards the effect is ended by effClose and not by delete.
 */
#include "support/effect_harness.h"

#include "vst/effect_record.h"

namespace testsupport {

EffectHarness::EffectHarness() : effect(new RecordingEffect()) {
    effect->destroyed = &destroyed;
    for (const params::ParameterDescriptor& param : sampleParameters()) effect->addParameter(param);
}

EffectHarness::~EffectHarness() {
    if (e != nullptr) {
        close();
    } else {
        // Reached when open() was never called, or after close(), where effect is null and delete
        // does nothing.
        delete effect;
    }
}

vst::AEffect* EffectHarness::open(bool withHost) {
    e = vst::createEffectRecord(effect, withHost ? &FakeHost::callback : nullptr);
    return e;
}

void EffectHarness::close() {
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
    e = nullptr;
    effect = nullptr;
}

vst::VstIntPtr EffectHarness::sendMidi(vst::VstInt32 deltaFrames, unsigned char status,
                                       unsigned char data1, unsigned char data2) {
    vst::VstMidiEvent midi{};
    midi.type = vst::kVstMidiType;
    midi.byteSize = sizeof(midi);
    midi.deltaFrames = deltaFrames;
    midi.midiData[0] = static_cast<char>(status);
    midi.midiData[1] = static_cast<char>(data1);
    midi.midiData[2] = static_cast<char>(data2);
    vst::VstEvents list{};
    list.numEvents = 1;
    // The list points at a local event, so both are valid only during the dispatch call.
    list.events[0] = reinterpret_cast<vst::VstEvent*>(&midi);
    return dispatch(vst::effProcessEvents, 0, 0, &list);
}

}  // namespace testsupport
