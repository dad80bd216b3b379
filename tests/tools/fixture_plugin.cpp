// A tiny VST 2 plug-in for testing the renderer: a stereo gain behind a fixed delay that it
// reports as its latency, so alignment and gain can be checked sample for sample. One
// parameter, "Gain" (-12..12 dB, linear in the normalized value), with its own text parser
// that takes a plain number and rejects anything else; state as a 8-byte chunk "FIXT" + float.
//
// Built several times with one of these definitions, each a fault a host must survive:
//   FIXTURE_MAIN_ENTRY  export the old `main` entry instead of VSTPluginMain
//   FIXTURE_NULL        the entry point returns null
//   FIXTURE_BAD_MAGIC   the entry point returns a record without the VST magic
//   FIXTURE_NO_ENTRY    export no entry point at all
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vst/vst_abi.h"

namespace {

constexpr int kDelayFrames = 37;

struct Fixture {
    vst::AEffect record{};
    float gain = 0.5f;  // normalized; 0 dB
    std::array<std::array<float, kDelayFrames>, 2> delay{};
    int delayPos = 0;
    std::array<std::uint8_t, 8> chunk{};
    float rate = 0.0f;
};

Fixture* self(vst::AEffect* e) { return static_cast<Fixture*>(e->object); }

float gainDb(float normalized) { return -12.0f + 24.0f * normalized; }

extern "C" vst::VstIntPtr dispatcher(vst::AEffect* e, vst::VstInt32 opcode, vst::VstInt32 index,
                                     vst::VstIntPtr value, void* ptr, float opt) {
    Fixture* f = self(e);
    switch (opcode) {
        case vst::effClose:
            delete f;
            return 0;
        case vst::effGetParamName:
            if (index == 0) std::strcpy(static_cast<char*>(ptr), "Gain");
            return 0;
        case vst::effGetParamLabel:
            if (index == 0) std::strcpy(static_cast<char*>(ptr), "dB");
            return 0;
        case vst::effGetParamDisplay:
            if (index == 0)
                std::snprintf(static_cast<char*>(ptr), 32, "%.2f",
                              static_cast<double>(gainDb(f->gain)));
            return 0;
        case vst::effString2Parameter: {
            if (index != 0 || ptr == nullptr) return 0;
            const char* text = static_cast<const char*>(ptr);
            char* end = nullptr;
            double db = std::strtod(text, &end);
            if (end == text || *end != '\0' || db < -12.0 || db > 12.0) return 0;
            f->gain = static_cast<float>((db + 12.0) / 24.0);
            return 1;
        }
        case vst::effSetSampleRate:
            f->rate = opt;
            return 0;
        case vst::effMainsChanged:
            if (value != 0) {
                f->delay = {};
                f->delayPos = 0;
            }
            return 0;
        case vst::effGetChunk:
            std::memcpy(f->chunk.data(), "FIXT", 4);
            std::memcpy(f->chunk.data() + 4, &f->gain, 4);
            *static_cast<void**>(ptr) = f->chunk.data();
            return 8;
        case vst::effSetChunk: {
            if (value != 8 || std::memcmp(ptr, "FIXT", 4) != 0) return 0;
            std::memcpy(&f->gain, static_cast<char*>(ptr) + 4, 4);
            return 1;
        }
        case vst::effGetEffectName:
            std::strcpy(static_cast<char*>(ptr), "Fixture");
            return 1;
        case vst::effGetVendorString:
            std::strcpy(static_cast<char*>(ptr), "Tests");
            return 1;
        case vst::effGetVstVersion:
            return vst::kVstVersion;
        default:
            return 0;
    }
}

extern "C" void setParameter(vst::AEffect* e, vst::VstInt32 index, float value) {
    if (index == 0) self(e)->gain = value;
}

extern "C" float getParameter(vst::AEffect* e, vst::VstInt32 index) {
    return index == 0 ? self(e)->gain : 0.0f;
}

// Works in place: each input sample is read before its output slot is written.
extern "C" void processReplacing(vst::AEffect* e, float** in, float** out, vst::VstInt32 frames) {
    Fixture* f = self(e);
    const float g = std::pow(10.0f, gainDb(f->gain) / 20.0f);
    for (vst::VstInt32 i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            float x = in[c][i];
            out[c][i] =
                g * f->delay[static_cast<std::size_t>(c)][static_cast<std::size_t>(f->delayPos)];
            f->delay[static_cast<std::size_t>(c)][static_cast<std::size_t>(f->delayPos)] = x;
        }
        f->delayPos = (f->delayPos + 1) % kDelayFrames;
    }
}

[[maybe_unused]] vst::AEffect* create(vst::HostCallback host) {
    if (host != nullptr && host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    auto* f = new Fixture;
    vst::AEffect& r = f->record;
    r.magic = vst::kEffectMagic;
    r.dispatcher = dispatcher;
    r.setParameter = setParameter;
    r.getParameter = getParameter;
    r.numPrograms = 1;
    r.numParams = 1;
    r.numInputs = 2;
    r.numOutputs = 2;
    r.flags = vst::effFlagsCanReplacing | vst::effFlagsProgramChunks;
    r.initialDelay = kDelayFrames;
    r.ioRatio = 1.0f;
    r.object = f;
    r.uniqueID = 0x46495854;  // 'FIXT'
    r.version = 7;
    r.processReplacing = processReplacing;
#ifdef FIXTURE_BAD_MAGIC
    r.magic = 0x12345678;
#endif
    return &r;
}

}  // namespace

#if defined(FIXTURE_MAIN_ENTRY)
// Older plug-ins export their entry under this name; the asm label avoids the compiler's
// rules for a C++ `main`.
extern "C" __attribute__((visibility("default"))) vst::AEffect* legacyEntry(
    vst::HostCallback host) __asm__("main");
extern "C" vst::AEffect* legacyEntry(vst::HostCallback host) { return create(host); }
#elif defined(FIXTURE_NULL)
extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback) {
    return nullptr;
}
#elif defined(FIXTURE_NO_ENTRY)
extern "C" __attribute__((visibility("default"))) int fixtureNothingHere() { return 0; }
#else
extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(
    vst::HostCallback host) {
    return create(host);
}
#endif
