// An LV2 host of our own, on the lilv library, that times run() of LV2 plug-ins, one stereo
// block of white noise per iteration, reported as ns_per_frame: our bundle and Debian's LSP
// 16-band stereo parametric equalizer side by side in the same process, so their ratio is
// measured under the same load. lv2bench cannot set controls, and the peer's defaults are all
// bands off; here the peer gets five bells (100, 300, 1000, 3000, 10000 Hz at +4, -3, +2, -5,
// +3 dB, Q 1) and ours its five bands at the same gains (low bell +4, mid bell -3, high bell +2,
// low shelf -5, high shelf +3 dB).
//
// BM_FirstRun times ours in the first 64-frame run() after activate(), after a state restore()
// while active, and, for comparison, without any activate(): that block builds the whole design
// itself, as every first block once did; and, timed with the same pauses, a steady block.
//
//   lv2_host_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kSampleRate = 44100.0;
constexpr std::int32_t kMaxBlock = 4096;
constexpr const char* kOurs = "urn:quillmere:orvane";
constexpr const char* kPeer = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";

std::vector<std::string> uris;
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
    for (std::size_t i = 0; i < uris.size(); ++i) {
        if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    }
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}
const char* unmapUri(LV2_URID_Unmap_Handle, LV2_URID id) {
    return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
}
LV2_URID_Map mapFeature = {nullptr, &mapUri};
LV2_URID_Unmap unmapFeature = {nullptr, &unmapUri};

struct Loaded {
    LilvInstance* instance = nullptr;
    std::vector<float> controls;  // one slot per port; audio ports use the buffers below
    std::vector<float> in[2], out[2];
};

// Instantiates `uri` with every control at its default, the audio connected, `settings`
// (symbol, value) applied, activated; null when the plug-in is not installed.
std::unique_ptr<Loaded> load(LilvWorld* world, const char* uri,
                             const std::vector<std::pair<const char*, float>>& settings,
                             bool activate = true) {
    LilvNode* node = lilv_new_uri(world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    if (plugin == nullptr) {
        std::fprintf(stderr, "%s is not installed: skipped\n", uri);
        return nullptr;
    }
    static std::int32_t blockLength = kMaxBlock;
    static LV2_Options_Option options[2];
    options[0] = {LV2_OPTIONS_INSTANCE,
                  0,
                  mapUri(nullptr, LV2_BUF_SIZE__maxBlockLength),
                  sizeof blockLength,
                  mapUri(nullptr, LV2_ATOM__Int),
                  &blockLength};
    options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    static const LV2_Feature map = {LV2_URID__map, &mapFeature};
    static const LV2_Feature unmap = {LV2_URID__unmap, &unmapFeature};
    static const LV2_Feature opts = {LV2_OPTIONS__options, options};
    static const LV2_Feature* features[] = {&map, &unmap, &opts, nullptr};

    auto e = std::make_unique<Loaded>();
    e->instance = lilv_plugin_instantiate(plugin, kSampleRate, features);
    if (e->instance == nullptr) return nullptr;
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    e->controls.assign(ports, 0.0f);
    std::vector<float> defaults(ports, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c) {
        e->in[c].resize(kMaxBlock);
        e->out[c].resize(kMaxBlock);
        for (float& x : e->in[c]) x = noise(rng);
    }
    LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
    int audioIn = 0, audioOut = 0;
    for (std::uint32_t p = 0; p < ports; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        if (lilv_port_is_a(plugin, port, audio)) {
            const bool isInput = lilv_port_is_a(plugin, port, input);
            float* buffer = isInput ? e->in[audioIn++].data() : e->out[audioOut++].data();
            lilv_instance_connect_port(e->instance, p, buffer);
        } else if (lilv_port_is_a(plugin, port, control)) {
            e->controls[p] = std::isnan(defaults[p]) ? 0.0f : defaults[p];
            lilv_instance_connect_port(e->instance, p, &e->controls[p]);
        } else {
            lilv_instance_connect_port(e->instance, p, nullptr);  // optional atom ports
        }
    }
    lilv_node_free(audio);
    lilv_node_free(control);
    lilv_node_free(input);
    for (const auto& [symbol, value] : settings) {
        LilvNode* s = lilv_new_string(world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, s);
        lilv_node_free(s);
        if (port == nullptr) {
            std::fprintf(stderr, "%s has no port %s\n", uri, symbol);
            return nullptr;
        }
        e->controls[lilv_port_get_index(plugin, port)] = value;
    }
    if (activate) lilv_instance_activate(e->instance);
    return e;
}

float decibels(float dB) { return std::pow(10.0f, dB / 20.0f); }

void BM_Run(benchmark::State& state, Loaded* e) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    // Warm up past designs, fades and any internal latency before timing.
    for (int i = 0; i < 200; ++i) lilv_instance_run(e->instance, kMaxBlock);
    for (auto _ : state) {
        lilv_instance_run(e->instance, n);
        benchmark::DoNotOptimize(e->out[0].data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(n) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

enum class Before { Steady, Activate, Restore, Nothing };

// The state chunk a save hands over, kept for the restores.
struct SavedChunk {
    std::vector<std::uint8_t> bytes;
    std::uint32_t key = 0, type = 0;
};

LV2_State_Status keepChunk(LV2_State_Handle handle, std::uint32_t key, const void* value,
                           std::size_t size, std::uint32_t type, std::uint32_t) {
    auto* saved = static_cast<SavedChunk*>(handle);
    saved->bytes.assign(static_cast<const std::uint8_t*>(value),
                        static_cast<const std::uint8_t*>(value) + size);
    saved->key = key;
    saved->type = type;
    return LV2_STATE_SUCCESS;
}

const void* giveChunk(LV2_State_Handle handle, std::uint32_t key, std::size_t* size,
                      std::uint32_t* type, std::uint32_t* flags) {
    auto* saved = static_cast<SavedChunk*>(handle);
    if (key != saved->key) return nullptr;
    *size = saved->bytes.size();
    *type = saved->type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return saved->bytes.data();
}

void BM_FirstRun(benchmark::State& state, LilvWorld* world, Before before) {
    constexpr std::uint32_t kFrames = 64;
    const std::vector<std::pair<const char*, float>> settings = {
        {"low_gain", 4.0f}, {"mid_gain", -3.0f}, {"high_gain", 2.0f}};
    std::unique_ptr<Loaded> e = load(world, kOurs, settings, before != Before::Nothing);
    if (!e) {
        state.SkipWithError("the bundle is not loaded");
        return;
    }
    const auto* stateInterface = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(e->instance, LV2_STATE__interface));
    SavedChunk saved;
    stateInterface->save(lilv_instance_get_handle(e->instance), keepChunk, &saved, 0, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        if (before == Before::Nothing) {
            // A fresh instance that is never activated.
            lilv_instance_free(e->instance);
            e = load(world, kOurs, settings, false);
        } else {
            lilv_instance_run(e->instance, kFrames);
            if (before == Before::Steady) {
                // A plain block, timed with the same pauses as the others.
            } else if (before == Before::Activate) {
                lilv_instance_deactivate(e->instance);
                lilv_instance_activate(e->instance);
            } else {
                stateInterface->restore(lilv_instance_get_handle(e->instance), giveChunk, &saved, 0,
                                        nullptr);
            }
        }
        state.ResumeTiming();
        lilv_instance_run(e->instance, kFrames);
        benchmark::DoNotOptimize(e->out[0].data());
        benchmark::ClobberMemory();
    }
    if (before != Before::Nothing) lilv_instance_deactivate(e->instance);
    lilv_instance_free(e->instance);
}

}  // namespace

int main(int argc, char** argv) {
    LilvWorld* world = lilv_world_new();
    // Our bundle as built, then whatever the system has installed (the peer).
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, ORVANE_BUNDLE_DIR "/");
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
    lilv_world_load_all(world);

    std::vector<std::pair<const char*, float>> ours = {{"low_gain", 4.0f},
                                                       {"mid_gain", -3.0f},
                                                       {"high_gain", 2.0f},
                                                       {"low_shelf_gain", -5.0f},
                                                       {"high_shelf_gain", 3.0f}};
    std::vector<std::pair<const char*, float>> peer;
    const float bells[5][2] = {{100, 4}, {300, -3}, {1000, 2}, {3000, -5}, {10000, 3}};
    static std::string symbols[5][4];
    for (int b = 0; b < 5; ++b) {
        const std::string k = std::to_string(b);
        symbols[b][0] = "ft_" + k;
        symbols[b][1] = "f_" + k;
        symbols[b][2] = "g_" + k;
        symbols[b][3] = "q_" + k;
        peer.emplace_back(symbols[b][0].c_str(), 1.0f);  // Bell
        peer.emplace_back(symbols[b][1].c_str(), bells[b][0]);
        peer.emplace_back(symbols[b][2].c_str(), decibels(bells[b][1]));
        peer.emplace_back(symbols[b][3].c_str(), 1.0f);
    }
    std::vector<std::unique_ptr<Loaded>> loaded;
    const std::pair<const char*, std::vector<std::pair<const char*, float>>*> plugins[] = {
        {kOurs, &ours}, {kPeer, &peer}};
    for (const auto& [uri, settings] : plugins) {
        std::unique_ptr<Loaded> e = load(world, uri, *settings);
        if (!e) continue;
        const std::string name =
            std::string("BM_Run/") + (uri == kOurs ? "orvane" : "lsp-para-x16");
        benchmark::RegisterBenchmark(name.c_str(), BM_Run, e.get())->Arg(32)->Arg(128)->Arg(512);
        loaded.push_back(std::move(e));
    }
    benchmark::RegisterBenchmark("BM_FirstRun/orvane/steady", BM_FirstRun, world, Before::Steady);
    benchmark::RegisterBenchmark("BM_FirstRun/orvane/after_activate", BM_FirstRun, world,
                                 Before::Activate);
    benchmark::RegisterBenchmark("BM_FirstRun/orvane/after_restore", BM_FirstRun, world,
                                 Before::Restore);
    benchmark::RegisterBenchmark("BM_FirstRun/orvane/never_activated", BM_FirstRun, world,
                                 Before::Nothing);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& e : loaded) {
        lilv_instance_deactivate(e->instance);
        lilv_instance_free(e->instance);
    }
    lilv_world_free(world);
    return 0;
}
