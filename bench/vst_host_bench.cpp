// A minimal VST 2 host that loads plug-in libraries with dlopen and times their
// processReplacing, one stereo block of white noise per iteration, reported as ns_per_frame.
// Our orvane.so and a peer equalizer run side by side in the same process, so their ratio is
// measured under the same load; any further .so can be added on the command line.
//
// Two loads: BM_Process plays fixed settings; BM_Automation toggles one band gain between -3 and
// +3 dB every 512 frames, as a host's automation lane would, so that every plug-in redesigns
// all the time (ours: the mid bell's gain; the peer: its second band's; any other plug-in is
// timed steady only).
//
//   vst_host_bench [--plugin=/path/to/effect.so ...] [Google Benchmark flags]
//   vst_host_bench --list-params=/path/to/effect.so     parameter names and value texts
//   vst_host_bench --show-bells=/path/to/peer.so        the same after setting five bells
//
// The peer is the 16-band stereo parametric equalizer of Debian's lsp-plugins-vst (override
// with ORVANE_PEER_PLUGIN); it gets five bell bands, found by their parameter names and value
// texts, so that it does comparable work to our five-band equalizer.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vst/vst_abi.h"

namespace {

constexpr const char* kDefaultPeer = "/usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so";
constexpr float kSampleRate = 44100.0f;
constexpr std::int32_t kMaxBlock = 4096;

vst::VstIntPtr hostCallback(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr,
                            void* ptr, float) {
    switch (opcode) {
        case vst::audioMasterVersion:
            return 2400;
        case vst::audioMasterGetSampleRate:
            return static_cast<vst::VstIntPtr>(kSampleRate);
        case vst::audioMasterGetBlockSize:
            return kMaxBlock;
        case vst::audioMasterGetVendorString:
            if (ptr != nullptr) std::strcpy(static_cast<char*>(ptr), "bench");
            return 1;
        case vst::audioMasterGetProductString:
            if (ptr != nullptr) std::strcpy(static_cast<char*>(ptr), "vst_host_bench");
            return 1;
        case vst::audioMasterGetCurrentProcessLevel:
            return 2;  // realtime
        default:
            return 0;  // no time info, no capabilities
    }
}

using EntryPoint = vst::AEffect* (*)(vst::HostCallback);

struct LoadedEffect {
    void* library = nullptr;
    vst::AEffect* effect = nullptr;
    std::string path;

    bool load(const std::string& file) {
        path = file;
        library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", file.c_str(), dlerror());
            return false;
        }
        auto entry = reinterpret_cast<EntryPoint>(dlsym(library, "VSTPluginMain"));
        if (entry == nullptr) entry = reinterpret_cast<EntryPoint>(dlsym(library, "main"));
        if (entry == nullptr) return false;
        effect = entry(hostCallback);
        if (effect == nullptr || effect->magic != vst::kEffectMagic) {
            effect = nullptr;
            return false;
        }
        call(vst::effOpen);
        call(vst::effSetSampleRate, 0, 0, nullptr, kSampleRate);
        call(vst::effSetBlockSize, 0, kMaxBlock);
        return true;
    }

    vst::VstIntPtr call(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0,
                        void* ptr = nullptr, float opt = 0.0f) const {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    std::string text(vst::VstInt32 opcode, vst::VstInt32 index) const {
        char buffer[256] = {};  // far beyond the 8 characters some plug-ins still assume
        call(opcode, index, 0, buffer);
        return buffer;
    }

    std::int32_t find(const std::string& name) const {
        for (std::int32_t i = 0; i < effect->numParams; ++i) {
            if (text(vst::effGetParamName, i) == name) return i;
        }
        return -1;
    }

    // Sets the first normalized value (scanning the range) whose value text begins with
    // `wanted`; returns it, or -1 when no value shows it.
    float valueShowing(std::int32_t index, const char* wanted) const {
        for (int step = 0; step <= 1000; ++step) {
            const float v = static_cast<float>(step) / 1000.0f;
            effect->setParameter(effect, index, v);
            if (text(vst::effGetParamDisplay, index).rfind(wanted, 0) == 0) return v;
        }
        return -1.0f;
    }

    void switchOn() const {
        call(vst::effMainsChanged, 0, 1);
        call(vst::effStartProcess);
    }

    ~LoadedEffect() {
        if (effect != nullptr) {
            call(vst::effMainsChanged, 0, 0);
            call(vst::effClose);
        }
        // The library stays loaded: some plug-ins leave threads or static destructors behind.
    }
};

bool setFiveBells(const LoadedEffect& e);

void listParameters(const std::string& path, bool withBells) {
    LoadedEffect e;
    if (!e.load(path)) return;
    if (withBells && !setFiveBells(e)) std::printf("could not set five bell bands\n");
    for (std::int32_t i = 0; i < e.effect->numParams; ++i) {
        std::printf("%4d  %-16s %s\n", i, e.text(vst::effGetParamName, i).c_str(),
                    e.text(vst::effGetParamDisplay, i).c_str());
    }
}

// Five bells on the peer at spread frequencies with moderate gains, set through the parameter
// names of its bands (filter type, frequency, gain and quality of band b: "ft_b", "f_b", "g_b",
// "q_b").
bool setFiveBells(const LoadedEffect& e) {
    const char* const gains[5] = {"3.", "-4.", "2.", "-2.", "5."};
    const float frequencies[5] = {0.2f, 0.35f, 0.5f, 0.65f, 0.8f};
    for (int b = 0; b < 5; ++b) {
        const std::string band = std::to_string(b);
        const std::int32_t type = e.find("ft_" + band);
        const std::int32_t freq = e.find("f_" + band);
        const std::int32_t gain = e.find("g_" + band);
        const std::int32_t quality = e.find("q_" + band);
        if (type < 0 || freq < 0 || gain < 0 || quality < 0) return false;
        if (e.valueShowing(type, "Bell") < 0.0f) return false;
        e.effect->setParameter(e.effect, freq, frequencies[b]);
        if (e.valueShowing(gain, gains[b]) < 0.0f) return false;
        if (e.valueShowing(quality, "1.") < 0.0f) return false;
    }
    return true;
}

struct Block {
    std::vector<float> in[2], out[2];
    Block() {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (int c = 0; c < 2; ++c) {
            in[c].resize(kMaxBlock);
            out[c].resize(kMaxBlock);
            for (float& x : in[c]) x = noise(rng);
        }
    }
};

void BM_Process(benchmark::State& state, const LoadedEffect* e) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    Block block;
    float* in[2] = {block.in[0].data(), block.in[1].data()};
    float* out[2] = {block.out[0].data(), block.out[1].data()};
    // Warm up past designs, fades and any internal latency before timing.
    for (int i = 0; i < 200; ++i) e->effect->processReplacing(e->effect, in, out, kMaxBlock);
    for (auto _ : state) {
        e->effect->processReplacing(e->effect, in, out, n);
        benchmark::DoNotOptimize(block.out[0].data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(n) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The parameter an automation lane moves, and the two normalized values it moves between.
struct Toggle {
    std::int32_t index = -1;
    float values[2] = {};
};

constexpr std::int32_t kTogglePeriodFrames = 512;

Toggle findToggle(const LoadedEffect& e) {
    Toggle t;
    for (const char* name : {"Mid Bell Gain", "g_1"}) {
        t.index = e.find(name);
        if (t.index >= 0) break;
    }
    if (t.index < 0) return t;
    t.values[0] = e.valueShowing(t.index, "-3.");
    t.values[1] = e.valueShowing(t.index, "3.");
    if (t.values[0] < 0.0f || t.values[1] < 0.0f) t.index = -1;
    return t;
}

// Blocks of n frames with the toggle's value flipped at every multiple of its period (at a block
// boundary: n divides the period or is a multiple of it).
void BM_Automation(benchmark::State& state, const LoadedEffect* e, Toggle toggle) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    Block block;
    float* in[2] = {block.in[0].data(), block.in[1].data()};
    float* out[2] = {block.out[0].data(), block.out[1].data()};
    std::int64_t frame = 0;
    int which = 0;
    auto play = [&] {
        if (frame % kTogglePeriodFrames == 0) {
            which = 1 - which;
            e->effect->setParameter(e->effect, toggle.index, toggle.values[which]);
        }
        e->effect->processReplacing(e->effect, in, out, n);
        frame += n;
    };
    // Into the steady rhythm of redesigns first.
    while (frame < 200 * kMaxBlock) play();
    for (auto _ : state) {
        play();
        benchmark::DoNotOptimize(block.out[0].data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(n) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths = {ORVANE_PLUGIN_PATH};
    const char* peer = std::getenv("ORVANE_PEER_PLUGIN");
    paths.push_back(peer != nullptr ? peer : kDefaultPeer);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--plugin=", 0) == 0) {
            paths.push_back(arg.substr(9));
        } else if (arg.rfind("--list-params=", 0) == 0) {
            listParameters(arg.substr(14), false);
            return 0;
        } else if (arg.rfind("--show-bells=", 0) == 0) {
            listParameters(arg.substr(13), true);
            return 0;
        } else {
            rest.push_back(argv[i]);
        }
    }

    std::vector<std::unique_ptr<LoadedEffect>> effects;
    for (const std::string& path : paths) {
        auto e = std::make_unique<LoadedEffect>();
        if (!e->load(path)) continue;
        if (path.find("para-equalizer") != std::string::npos && !setFiveBells(*e)) {
            std::fprintf(stderr, "%s: could not set five bell bands\n", path.c_str());
        }
        e->switchOn();
        const std::string name = "BM_Process/" + baseName(path);
        benchmark::RegisterBenchmark(name.c_str(), BM_Process, e.get())
            ->Arg(32)
            ->Arg(128)
            ->Arg(512);
        const Toggle toggle = findToggle(*e);
        if (toggle.index >= 0) {
            const std::string automated = "BM_Automation/" + baseName(path);
            benchmark::RegisterBenchmark(automated.c_str(), BM_Automation, e.get(), toggle)
                ->Arg(128)
                ->Arg(512);
        }
        effects.push_back(std::move(e));
    }

    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
