// What the whole-plug-in fuzz targets share: the input as a stream of values, a host callback
// that checks what the plug-in reports to it, and the checks every target makes on an instance
// (value cells, and a state chunk that must restore every cell on a fresh instance).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "eq/eq_parameters.h"
#include "plugin/plugin.h"
#include "vst/vst_abi.h"

extern "C" vst::AEffect* VSTPluginMain(vst::HostCallback callback);

namespace fuzz {

inline constexpr vst::VstInt32 kEqualizerParameters = eq::kParameterCount;

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The input as a stream; past its end every read gives zeros.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    bool done() const { return position >= size; }
    std::size_t left() const { return position < size ? size - position : 0; }
    std::uint8_t u8() { return position < size ? data[position++] : 0; }
    std::uint16_t u16() {
        const std::uint8_t low = u8();  // two statements: the order of reads is the byte order
        const std::uint8_t high = u8();
        return static_cast<std::uint16_t>(low | high << 8);
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) | std::uint32_t{u16()} << 16; }
    std::int32_t i32() {
        const std::uint32_t v = u32();
        std::int32_t r;
        std::memcpy(&r, &v, sizeof r);
        return r;
    }
    float f32() {
        const std::uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // Up to `count` raw bytes (fewer at the end of the input).
    const std::uint8_t* bytes(std::size_t& count) {
        if (count > left()) count = left();
        const std::uint8_t* p = data + position;
        position += count;
        return p;
    }

  private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

// The host: answers the version and (when told to) the time query, and checks every parameter
// report the plug-in sends.
struct Host {
    static inline vst::VstTimeInfo timeInfo{};
    static inline bool givesTime = true;
    static inline long automations = 0;

    static vst::VstIntPtr callback(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32 index,
                                   vst::VstIntPtr, void*, float opt) {
        switch (opcode) {
            case vst::audioMasterVersion:
                return vst::kVstVersion;
            case vst::audioMasterGetTime:
                timeInfo.sampleRate = 44100.0;
                timeInfo.tempo = 120.0;
                return givesTime ? reinterpret_cast<vst::VstIntPtr>(&timeInfo) : 0;
            case vst::audioMasterAutomate:
                if (index < 0 || index >= kEqualizerParameters) fail("report of an invalid index");
                if (!(opt >= 0.0f && opt <= 1.0f)) fail("reported value outside 0..1 or NaN");
                ++automations;
                return 0;
            default:
                return 0;
        }
    }
};

inline vst::AEffect* createInstance() {
    vst::AEffect* e = VSTPluginMain(&Host::callback);
    if (e == nullptr || e->numParams != kEqualizerParameters) fail("no equalizer instance");
    return e;
}

inline plugin::Plugin& effectOf(vst::AEffect* e) {
    return *static_cast<plugin::Plugin*>(e->object);
}

inline vst::VstIntPtr dispatch(vst::AEffect* e, vst::VstInt32 opcode, vst::VstInt32 index = 0,
                               vst::VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

struct Cells {
    float v[kEqualizerParameters];
};

// Every cell as the host reads it: within 0..1 and never NaN; invalid indexes read 0.
inline Cells readCells(vst::AEffect* e) {
    Cells cells;
    for (vst::VstInt32 i = 0; i < kEqualizerParameters; ++i) {
        cells.v[i] = e->getParameter(e, i);
        if (!(cells.v[i] >= 0.0f && cells.v[i] <= 1.0f)) fail("cell outside 0..1 or NaN");
    }
    for (vst::VstInt32 i : {-1, kEqualizerParameters, -2147483647 - 1, 2147483647}) {
        if (!sameBits(e->getParameter(e, i), 0.0f)) fail("invalid index does not read 0");
    }
    return cells;
}

inline void expectSameCells(const Cells& a, const Cells& b, const char* what) {
    for (int i = 0; i < kEqualizerParameters; ++i) {
        if (!sameBits(a.v[i], b.v[i])) fail(what);
    }
}

// The instance's chunk, loaded into a fresh instance, gives every cell bit for bit, and that
// instance writes the same chunk again.
inline void checkChunkRestoresFreshInstance(vst::AEffect* e) {
    const Cells before = readCells(e);
    void* data = nullptr;
    const vst::VstIntPtr size = dispatch(e, vst::effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr) fail("no chunk");
    const std::vector<std::uint8_t> saved(static_cast<std::uint8_t*>(data),
                                          static_cast<std::uint8_t*>(data) + size);
    expectSameCells(before, readCells(e), "writing a chunk changed a cell");

    vst::AEffect* fresh = createInstance();
    std::vector<std::uint8_t> copy = saved;  // the host may hand over its own copy
    if (dispatch(fresh, vst::effSetChunk, 0, size, copy.data()) != 1) fail("own chunk rejected");
    expectSameCells(before, readCells(fresh), "chunk did not restore a cell");
    void* again = nullptr;
    const vst::VstIntPtr againSize = dispatch(fresh, vst::effGetChunk, 1, 0, &again);
    if (againSize != size || std::memcmp(again, saved.data(), saved.size()) != 0) {
        fail("restored instance writes another chunk");
    }
    dispatch(fresh, vst::effClose);
}

// A deterministic stereo signal of `frames` frames, finite and within -1..1, with `specials`
// samples (from the input) replaced by NaN, infinities, denormals, signed zeros, huge values or
// arbitrary bit patterns. Returns the largest finite magnitude and whether a non-finite sample
// went in.
struct SignalFacts {
    float peak = 0.0f;
    bool nonFinite = false;
};

inline SignalFacts makeSignal(Input& in, float* left, float* right, int frames) {
    const std::uint8_t shape = in.u8();
    const float level = static_cast<float>(shape & 0x0F) / 15.0f;
    const float step = 0.002f + 0.003f * static_cast<float>(shape >> 4);
    for (int i = 0; i < frames; ++i) {
        left[i] = level * std::sin(step * static_cast<float>(i));
        right[i] =
            (shape & 0x80) ? left[i] : -level * std::cos(0.7f * step * static_cast<float>(i));
    }
    if (shape == 0) {  // silence, for the tail and sleep
        std::memset(left, 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(right, 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    const int specials = in.u8() % 6;
    for (int k = 0; k < specials; ++k) {
        const int at = in.u16() % frames;
        float* channel = (in.u8() & 1) ? right : left;
        float v = 0.0f;
        switch (in.u8() % 9) {
            case 0:
                v = NAN;
                break;
            case 1:
                v = INFINITY;
                break;
            case 2:
                v = -INFINITY;
                break;
            case 3:
                v = 1e-40f;
                break;  // denormal
            case 4:
                v = -0.0f;
                break;
            case 5:
                v = 3.0e38f;
                break;
            case 6:
                v = -1e30f;
                break;
            case 7:
                v = 1e-30f;
                break;
            default:
                v = in.f32();
                break;
        }
        channel[at] = v;
    }
    SignalFacts facts;
    for (int i = 0; i < frames; ++i) {
        for (float v : {left[i], right[i]}) {
            if (!std::isfinite(v)) {
                facts.nonFinite = true;
            } else if (std::fabs(v) > facts.peak) {
                facts.peak = std::fabs(v);
            }
        }
    }
    return facts;
}

}  // namespace fuzz
