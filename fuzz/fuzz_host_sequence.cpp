// One equalizer instance per input, of either edition, driven through its AEffect record by a
// random sequence of the calls a host can make: any dispatcher opcode from 0 to 80 with random
// index, value and float (every pointer it gets is large enough for what that opcode may write,
// and is guarded beyond that; a sample rate of any value among them), setParameter with any
// float, blocks of 1 to 4096 frames with NaN, infinities, denormals and huge samples mixed in,
// switching off and on, MIDI, chunks of its own (mutated) and of the input, and the time query
// answered or not. The sequence always ends with effClose.
//
// Checked after every call:
// - every cell is within 0..1 and never NaN, invalid indexes read 0, and a cell holds exactly
//   what setParameter stored (the value clamped; NaN is ignored);
// - only setParameter, typed values and chunk loads change cells, and a typed value only its own;
// - texts end within their limits and no opcode writes beyond what it may;
// - a block whose input is finite and moderate gives finite output, once any huge sample that
//   went in earlier has been cleared by a reset (a non-finite sample costs only its own block);
// - the chunk written at any point restores every cell on a fresh instance.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "eq/orvane.h"
#include "fuzz/fuzz_host.h"
#include "vst/effect_record.h"

namespace {

using fuzz::fail;
using fuzz::Input;

constexpr int kMaxFrames = 4096;
// Every switch-on, every chunk load and every reset after one designs a whole filter at once
// (several milliseconds with the sanitizers): a few per input keep the runs fast.
constexpr int kMaxDesignsPerInput = 3;
// Frames cost microseconds each with the sanitizers; the states that need long stretches of
// audio (sleep, tails) are the soak test's.
constexpr long kMaxFramesPerInput = 8192;
constexpr float kModerate = 1.0e4f;  // inputs above this may overflow the float output

constexpr std::size_t kScratch = 512;
constexpr unsigned char kGuard = 0xA5;

struct Run {
    vst::AEffect* e = nullptr;
    eq::Orvane* fx = nullptr;
    int designs = 0;
    long frames = 0;
    bool tainted = false;  // a huge sample went in since the last reset
    // What makes the next block reset, as the block driver sees it: no reset yet (no switch-on,
    // no block), or a chunk load since the last block.
    bool neverReset = true;
    bool loadPending = false;
    std::vector<std::uint8_t> lastChunk;
};

// How many bytes of the pointer an opcode may write (texts: including their NUL).
std::size_t writeLimit(vst::VstInt32 opcode) {
    switch (opcode) {
        case vst::effGetProgramName:
        case vst::effGetProgramNameIndexed:
            return 25;
        case vst::effGetParamLabel:
        case vst::effGetParamDisplay:
        case vst::effGetParamName:
            return 32;
        case vst::effGetEffectName:
            return 33;
        case vst::effGetVendorString:
        case vst::effGetProductString:
            return 65;
        case vst::effGetInputProperties:
        case vst::effGetOutputProperties:
            return sizeof(vst::VstPinProperties);
        case vst::effGetParameterProperties:
            return sizeof(vst::VstParameterProperties);
        default:
            return 0;
    }
}

bool isText(vst::VstInt32 opcode) {
    switch (opcode) {
        case vst::effGetProgramName:
        case vst::effGetProgramNameIndexed:
        case vst::effGetParamLabel:
        case vst::effGetParamDisplay:
        case vst::effGetParamName:
        case vst::effGetEffectName:
        case vst::effGetVendorString:
        case vst::effGetProductString:
            return true;
        default:
            return false;
    }
}

vst::VstInt32 pickIndex(Input& in) {
    const std::uint8_t b = in.u8();
    if (b < 0xF0) return static_cast<vst::VstInt32>(b % 19) - 2;  // -2..16
    return in.i32();
}

bool blockWouldDesign(const Run& run) { return run.neverReset || run.loadPending; }

void block(Run& run, Input& in) {
    const std::uint16_t raw = in.u16();
    // Mostly short blocks, sometimes long ones up to the largest a host sends.
    const int frames = 1 + ((raw & 0xE000) == 0xE000 ? raw % kMaxFrames : raw % 300);
    if (run.frames + frames > kMaxFramesPerInput) return;
    const bool resets = blockWouldDesign(run);
    if (resets && run.designs >= kMaxDesignsPerInput) return;
    if (resets) {
        ++run.designs;
        run.tainted = false;
        run.neverReset = false;
        run.loadPending = false;
    }
    run.frames += frames;
    // Exact-size heap buffers: a write past the block is an address sanitizer error.
    std::unique_ptr<float[]> left(new float[static_cast<std::size_t>(frames)]);
    std::unique_ptr<float[]> right(new float[static_cast<std::size_t>(frames)]);
    const fuzz::SignalFacts facts = fuzz::makeSignal(in, left.get(), right.get(), frames);
    const bool inPlace = (raw & 0x4000) != 0;
    std::unique_ptr<float[]> outLeft(new float[static_cast<std::size_t>(frames)]);
    std::unique_ptr<float[]> outRight(new float[static_cast<std::size_t>(frames)]);
    float* inputs[2] = {left.get(), right.get()};
    float* outputs[2] = {inPlace ? left.get() : outLeft.get(),
                         inPlace ? right.get() : outRight.get()};
    if (!inPlace) {
        for (int i = 0; i < frames; ++i) outLeft[i] = outRight[i] = 1e30f;  // must be overwritten
    }
    const fuzz::Cells cells = fuzz::readCells(run.e);
    run.e->processReplacing(run.e, inputs, outputs, frames);
    fuzz::expectSameCells(cells, fuzz::readCells(run.e), "a block changed a cell");

    if (facts.peak > kModerate) run.tainted = true;
    if (!facts.nonFinite && !run.tainted) {
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < frames; ++i) {
                if (!std::isfinite(outputs[c][i])) fail("finite input gave non-finite output");
            }
        }
    }
    if (run.fx->queuedMidiCount() != 0) fail("a block left MIDI queued");
}

void setParameter(Run& run, Input& in) {
    const vst::VstInt32 index = pickIndex(in);
    float value;
    switch (in.u8() % 6) {
        case 0:
            value = NAN;
            break;
        case 1:
            value = (in.u8() & 1) ? INFINITY : -INFINITY;
            break;
        case 2:
            value = static_cast<float>(in.u8()) / 255.0f;
            break;
        case 3:
            value = static_cast<float>(in.u8()) / 100.0f - 0.5f;
            break;  // beyond both ends
        default:
            value = in.f32();
            break;
    }
    fuzz::Cells expected = fuzz::readCells(run.e);
    run.e->setParameter(run.e, index, value);
    if (index >= 0 && index < fuzz::kEqualizerParameters && !std::isnan(value)) {
        expected.v[index] = value > 1.0f ? 1.0f : (value < 0.0f ? 0.0f : value);
    }
    fuzz::expectSameCells(expected, fuzz::readCells(run.e), "setParameter stored another value");
}

void sendEvents(Run& run, Input& in) {
    const int count = in.u8() % 40;
    std::vector<std::unique_ptr<vst::VstMidiEvent>> events;
    std::vector<vst::VstEvent*> pointers;
    for (int j = 0; j < count; ++j) {
        auto event = std::make_unique<vst::VstMidiEvent>();
        event->type = (in.u8() & 7) == 0 ? vst::kVstSysExType : vst::kVstMidiType;
        event->byteSize = sizeof(vst::VstMidiEvent);
        event->deltaFrames = static_cast<vst::VstInt32>(in.u16()) - 100;
        for (int b = 0; b < 3; ++b) event->midiData[b] = static_cast<char>(in.u8());
        pointers.push_back(reinterpret_cast<vst::VstEvent*>(event.get()));
        events.push_back(std::move(event));
    }
    const std::size_t bytes =
        offsetof(vst::VstEvents, events) + pointers.size() * sizeof(vst::VstEvent*);
    std::unique_ptr<unsigned char[]> list(new unsigned char[bytes]());
    std::memcpy(list.get() + offsetof(vst::VstEvents, numEvents), &count, sizeof count);
    if (!pointers.empty()) {
        std::memcpy(list.get() + offsetof(vst::VstEvents, events), pointers.data(),
                    pointers.size() * sizeof(vst::VstEvent*));
    }
    if (fuzz::dispatch(run.e, vst::effProcessEvents, 0, 0, list.get()) != 1) {
        fail("effProcessEvents did not answer 1");
    }
    if (run.fx->queuedMidiCount() < 0 || run.fx->queuedMidiCount() > plugin::kMidiQueueCapacity) {
        fail("queue count");
    }
}

void getChunk(Run& run, Input& in) {
    void* data = nullptr;
    const fuzz::Cells cells = fuzz::readCells(run.e);
    const vst::VstIntPtr size =
        fuzz::dispatch(run.e, vst::effGetChunk, in.u8() & 1, in.i32(), &data);
    if (size <= 0 || data == nullptr) fail("effGetChunk gave nothing");
    // Copying reads every byte: a size beyond the buffer is an address sanitizer error.
    run.lastChunk.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    fuzz::expectSameCells(cells, fuzz::readCells(run.e), "effGetChunk changed a cell");
}

void setChunk(Run& run, Input& in) {
    if (run.designs >= kMaxDesignsPerInput) return;  // an accepted chunk resets at the next block
    std::vector<std::uint8_t> chunk;
    const std::uint8_t how = in.u8();
    if ((how & 1) && !run.lastChunk.empty()) {
        chunk = run.lastChunk;
        for (int k = in.u8() % 4; k > 0; --k) chunk[in.u16() % chunk.size()] = in.u8();
        if (how & 2) chunk.resize(in.u16() % (chunk.size() + 1));
    } else {
        std::size_t n = in.u8();
        const std::uint8_t* bytes = in.bytes(n);
        chunk.assign(bytes, bytes + n);
    }
    // Exactly the chunk's bytes on the heap, so a read past them is caught.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[chunk.size() + 1]);
    if (!chunk.empty()) std::memcpy(exact.get(), chunk.data(), chunk.size());
    const vst::VstIntPtr r = fuzz::dispatch(run.e, vst::effSetChunk, in.u8() & 1,
                                            static_cast<vst::VstIntPtr>(chunk.size()), exact.get());
    if (r != 0 && r != 1) fail("effSetChunk answer");
    if (r == 1) {
        ++run.designs;  // the load designs the reset it leaves for the next block
        run.loadPending = true;
    }
    fuzz::readCells(run.e);
}

void anyOpcode(Run& run, Input& in) {
    vst::VstInt32 opcode = in.u8() % 81;
    if (opcode == vst::effClose) opcode = vst::effOpen;  // the sequence ends with it
    switch (opcode) {
        case vst::effGetChunk:
            return getChunk(run, in);
        case vst::effSetChunk:
            return setChunk(run, in);
        case vst::effProcessEvents:
            return sendEvents(run, in);
        default:
            break;
    }
    const vst::VstInt32 index = pickIndex(in);
    vst::VstIntPtr value = static_cast<std::int8_t>(in.u8());
    if (opcode == vst::effSetBlockSize && (in.u8() & 1)) value = in.i32();
    if (opcode == vst::effMainsChanged) {
        if (value != 0 && run.designs >= kMaxDesignsPerInput) value = 0;
        if (value != 0) {
            ++run.designs;
            run.tainted = false;
            run.neverReset = false;
        }
    }
    const float opt = (in.u8() & 1) ? in.f32() : 44100.0f;

    // A zeroed, guarded buffer; texts for the opcodes that read one.
    alignas(16) unsigned char scratch[kScratch];
    std::memset(scratch, kGuard, sizeof scratch);
    const std::size_t limit = writeLimit(opcode);
    std::memset(scratch, 0, limit);
    const bool readsText = opcode == vst::effString2Parameter || opcode == vst::effCanDo;
    if (readsText) {
        std::size_t n = in.u8() % 40;
        const std::uint8_t* text = in.bytes(n);
        std::memcpy(scratch, text, n);
        scratch[n] = '\0';
    }
    void* ptr = (in.u8() % 8 == 0) ? nullptr : scratch;

    const fuzz::Cells before = fuzz::readCells(run.e);
    const vst::VstIntPtr r = fuzz::dispatch(run.e, opcode, index, value, ptr, opt);
    const fuzz::Cells after = fuzz::readCells(run.e);

    if (opcode == vst::effString2Parameter) {
        for (int i = 0; i < fuzz::kEqualizerParameters; ++i) {
            if ((r == 0 || i != index) && !fuzz::sameBits(before.v[i], after.v[i])) {
                fail("a typed value changed another cell, or failed and changed one");
            }
        }
    } else {
        fuzz::expectSameCells(before, after, "an opcode changed a cell");
    }
    if (ptr == nullptr) return;
    if (!readsText) {
        for (std::size_t b = limit; b < kScratch; ++b) {
            if (scratch[b] != kGuard) fail("an opcode wrote beyond what it may");
        }
    }
    if (isText(opcode) && std::memchr(scratch, '\0', limit) == nullptr) {
        fail("text without its NUL within the limit");
    }
}

// The any-rate edition, made as its own library's entry point makes it.
vst::AEffect* anyRateInstance() {
    vst::AEffect* e =
        vst::createEffectRecord(plugin::libraryEffect(1).create(), &fuzz::Host::callback);
    if (e == nullptr || e->numParams != fuzz::kEqualizerParameters) fail("no any-rate instance");
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Run run;
    // The first byte: bit 1 the edition, bits 2-4 the rate of the first switch-on, bit 0
    // whether there is one.
    const std::uint8_t first = in.u8();
    run.e = (first & 2) != 0 ? anyRateInstance() : fuzz::createInstance();
    run.fx = static_cast<eq::Orvane*>(run.e->object);
    fuzz::Host::givesTime = true;
    const float rates[] = {44100.0f, 48000.0f,  96000.0f, 192000.0f,
                           8000.0f,  768000.0f, 0.0f,     std::nanf("")};
    // Most hosts switch on before the first block; some never do.
    if (first & 1) {
        fuzz::dispatch(run.e, vst::effSetSampleRate, 0, 0, nullptr, rates[(first >> 2) & 7]);
        fuzz::dispatch(run.e, vst::effSetBlockSize, 0, 512);
        fuzz::dispatch(run.e, vst::effMainsChanged, 0, 1);
        ++run.designs;
        run.neverReset = false;
    }
    while (!in.done()) {
        const std::uint8_t op = in.u8();
        switch (op % 10) {
            case 0:
            case 1:
            case 2:
                block(run, in);
                break;
            case 3:
            case 4:
                setParameter(run, in);
                break;
            case 5:
            case 6:
                anyOpcode(run, in);
                break;
            case 7:
                fuzz::Host::givesTime = (op & 0x10) != 0;
                break;
            case 8:
                fuzz::checkChunkRestoresFreshInstance(run.e);
                break;
            case 9:
                sendEvents(run, in);
                break;
        }
    }
    fuzz::checkChunkRestoresFreshInstance(run.e);
    fuzz::dispatch(run.e, vst::effClose);
    return 0;
}
