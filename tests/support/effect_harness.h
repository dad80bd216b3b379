// A RecordingEffect behind its AEffect record with a FakeHost, for host-level tests. The effect
// is built first (with sampleParameters() registered) so a test can add programs or change
// fields before open() makes the record, which takes the counts once, as VSTPluginMain does.
// The destructor closes the instance through effClose if the test did not.
// Large (it holds the host's call record): make it a fixture member or heap-allocate it.
#pragma once

#include <cstddef>

#include "support/fake_host.h"
#include "support/recording_effect.h"
#include "vst/vst_abi.h"

namespace testsupport {

class EffectHarness {
  public:
    static constexpr int kMaxFrames = 2048;

    EffectHarness();
    ~EffectHarness();
    EffectHarness(const EffectHarness&) = delete;
    EffectHarness& operator=(const EffectHarness&) = delete;

    // Wraps the effect in its record; with `withHost` false the instance has no host callback.
    vst::AEffect* open(bool withHost = true);
    // effClose; afterwards `effect` and `e` are gone (null) and `destroyed` is true.
    void close();

    vst::VstIntPtr dispatch(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0,
                            void* ptr = nullptr, float opt = 0.0f) {
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }
    // One in-place block of `frames` frames on `left` and `right`.
    void run(vst::VstInt32 frames) { e->processReplacing(e, io, io, frames); }
    // Queues one MIDI event for the next block, as a host does with effProcessEvents.
    vst::VstIntPtr sendMidi(vst::VstInt32 deltaFrames, unsigned char status,
                            unsigned char data1 = 0, unsigned char data2 = 0);

    FakeHost host;
    RecordingEffect* effect;
    vst::AEffect* e = nullptr;
    bool destroyed = false;
    float left[kMaxFrames] = {};
    float right[kMaxFrames] = {};
    float* io[2] = {left, right};
};

}  // namespace testsupport
