// The plug-in as a host drives it, through VSTPluginMain's AEffect record only: arbitrary event
// lists for effProcessEvents (MIDI with any bytes and frame offsets, SysEx, unknown types, null
// pointers, more than the queue holds, zero and negative counts) between audio blocks of any
// length up to the block size, with parameter writes and switch-offs mixed in. Every list and
// every event is its own exact-size heap block, so a read past the host's data is an address
// sanitizer error. Checked: the queue never exceeds its capacity and a block consumes it, every
// value cell stays within 0..1, and finite input gives finite output.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "plugin/plugin.h"
#include "vst/vst_abi.h"

namespace {

using fuzz::fail;
using fuzz::Input;

constexpr int kBlockSize = 512;
constexpr int kMaxEventsPerCall = 1400;  // beyond the queue's 1024
// Every switch-on designs a whole filter at once; a few per input keep each run short.
constexpr int kMaxSwitchOnsPerInput = 3;

vst::VstTimeInfo timeInfo{};
bool hostGivesTime = true;

vst::VstIntPtr hostCallback(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr,
                            void*, float) {
    switch (opcode) {
        case vst::audioMasterVersion:
            return vst::kVstVersion;
        case vst::audioMasterGetTime:
            return hostGivesTime ? reinterpret_cast<vst::VstIntPtr>(&timeInfo) : 0;
        default:
            return 0;
    }
}

vst::AEffect* sharedRecord() {
    static vst::AEffect* record = [] {
        vst::AEffect* r = VSTPluginMain(hostCallback);
        if (r == nullptr) fail("no instance");
        timeInfo.sampleRate = 44100.0;
        timeInfo.tempo = 120.0;
        r->dispatcher(r, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
        r->dispatcher(r, vst::effSetBlockSize, 0, kBlockSize, nullptr, 0.0f);
        r->dispatcher(r, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        return r;
    }();
    return record;
}

plugin::Plugin& effectOf(vst::AEffect* e) { return *static_cast<plugin::Plugin*>(e->object); }

void sendEvents(vst::AEffect* e, Input& in) {
    const std::uint16_t raw = in.u16();
    // Mostly plausible counts, sometimes zero or negative ones.
    const int count =
        (raw & 0x8000) ? -static_cast<int>(raw & 0x7F) : raw % (kMaxEventsPerCall + 1);
    const std::size_t listed = count > 0 ? static_cast<std::size_t>(count) : 0;
    std::vector<std::unique_ptr<vst::VstMidiEvent>> midi;
    std::vector<std::unique_ptr<vst::VstEvent>> other;
    std::vector<vst::VstEvent*> pointers(listed, nullptr);
    for (std::size_t j = 0; j < listed; ++j) {
        const std::uint8_t kind = in.u8();
        if (kind % 8 == 7) continue;  // a null pointer in the list
        if (kind % 8 == 6) {
            auto event = std::make_unique<vst::VstEvent>();
            event->type = (kind & 0x80) ? vst::kVstSysExType : in.i32();
            if (event->type == vst::kVstMidiType) event->type = vst::kVstSysExType;
            event->byteSize = static_cast<vst::VstInt32>(sizeof(vst::VstEvent));
            event->deltaFrames = in.i32();
            pointers[j] = event.get();
            other.push_back(std::move(event));
            continue;
        }
        auto event = std::make_unique<vst::VstMidiEvent>();
        event->type = vst::kVstMidiType;
        event->byteSize = static_cast<vst::VstInt32>(sizeof(vst::VstMidiEvent));
        event->deltaFrames = (kind & 1) ? in.i32() : static_cast<vst::VstInt32>(in.u8()) - 16;
        for (int b = 0; b < 4; ++b) event->midiData[b] = static_cast<char>(in.u8());
        pointers[j] = reinterpret_cast<vst::VstEvent*>(event.get());
        midi.push_back(std::move(event));
    }
    // The list as a host lays it out: the header, then exactly `listed` pointers.
    const std::size_t bytes = offsetof(vst::VstEvents, events) + listed * sizeof(vst::VstEvent*);
    std::unique_ptr<unsigned char[]> storage(new unsigned char[bytes]);
    const vst::VstInt32 numEvents = count;
    const vst::VstIntPtr reserved = 0;
    std::memcpy(storage.get() + offsetof(vst::VstEvents, numEvents), &numEvents, sizeof numEvents);
    std::memcpy(storage.get() + offsetof(vst::VstEvents, reserved), &reserved, sizeof reserved);
    if (listed != 0) {
        std::memcpy(storage.get() + offsetof(vst::VstEvents, events), pointers.data(),
                    listed * sizeof(vst::VstEvent*));
    }
    if (e->dispatcher(e, vst::effProcessEvents, 0, 0, storage.get(), 0.0f) != 1) {
        fail("effProcessEvents did not answer 1");
    }
    if (effectOf(e).queuedMidiCount() < 0 ||
        effectOf(e).queuedMidiCount() > plugin::kMidiQueueCapacity) {
        fail("queue count");
    }
}

void processBlock(vst::AEffect* e, int frames, bool inPlace, Input& in) {
    std::vector<float> left(kBlockSize), right(kBlockSize), outLeft(kBlockSize),
        outRight(kBlockSize, 7.0f);
    const std::uint8_t seed = in.u8();
    for (int i = 0; i < frames; ++i) {
        // A deterministic signal from the seed: finite, within -1..1.
        left[static_cast<std::size_t>(i)] = std::sin(0.01f * static_cast<float>(i * (seed + 1)));
        right[static_cast<std::size_t>(i)] = static_cast<float>((i * seed) % 255) / 128.0f - 1.0f;
    }
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {inPlace ? left.data() : outLeft.data(),
                         inPlace ? right.data() : outRight.data()};
    e->processReplacing(e, inputs, outputs, frames);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < frames; ++i) {
            if (!std::isfinite(outputs[c][i])) fail("output not finite");
        }
    }
    if (frames > 0 && effectOf(e).queuedMidiCount() != 0) fail("a block left MIDI queued");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vst::AEffect* e = sharedRecord();
    Input in(data, size);
    int switchOns = 0;
    while (!in.done()) {
        const std::uint8_t op = in.u8();
        switch (op % 8) {
            case 0:
            case 1:
            case 2:
                sendEvents(e, in);
                break;
            case 3:
            case 4:
                processBlock(e, in.u16() % (kBlockSize + 1), (op & 0x10) != 0, in);
                break;
            case 5:
                e->setParameter(e, static_cast<vst::VstInt32>(in.u8() % 18) - 1, in.f32());
                break;
            case 6:
                hostGivesTime = (op & 0x10) != 0;
                break;
            case 7:
                if (++switchOns > kMaxSwitchOnsPerInput) break;
                // Off and on again: the switch-on empties the queue.
                e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
                e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
                if (effectOf(e).queuedMidiCount() != 0) fail("switch-on left MIDI queued");
                break;
        }
    }
    processBlock(e, 64, false, in);
    for (vst::VstInt32 i = 0; i < e->numParams; ++i) {
        const float v = e->getParameter(e, i);
        if (!(v >= 0.0f && v <= 1.0f)) fail("cell outside 0..1 or NaN");
    }
    return 0;
}
