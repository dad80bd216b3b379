// Times the processReplacing of VST 2 plug-ins loaded through the tools' host
// (tools/vst_host.h, reporting a real-time process level), one stereo block of white noise per
// iteration, reported as ns_per_frame.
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

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tools/vst_host.h"

namespace {

using render::HostError;
using render::PluginHost;

constexpr const char* kDefaultPeer = "/usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so";
constexpr double kSampleRate = 44100.0;
constexpr std::int32_t kMaxBlock = 4096;

// The plug-in at `path` as a real-time host holds it, or null (with the reason printed) when it
// does not load.
std::unique_ptr<PluginHost> load(const std::string& path) {
    try {
        auto host = std::make_unique<PluginHost>(path);
        host->setRealtime(true);
        return host;
    } catch (const HostError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return nullptr;
    }
}

// The index of the parameter called `name`, or -1.
int find(PluginHost& host, const std::string& name) {
    try {
        return host.findParameter(name);
    } catch (const HostError&) {
        return -1;
    }
}

// Sets the first normalized value (scanning the range) whose value text begins with `wanted`;
// returns it, or -1 when no value shows it.
float valueShowing(PluginHost& host, int index, const char* wanted) {
    for (int step = 0; step <= 1000; ++step) {
        const float v = static_cast<float>(step) / 1000.0f;
        host.setNormalized(index, v);
        if (host.parameter(index).display.rfind(wanted, 0) == 0) return v;
    }
    return -1.0f;
}

bool setFiveBells(PluginHost& host);

void listParameters(const std::string& path, bool withBells) {
    const std::unique_ptr<PluginHost> host = load(path);
    if (host == nullptr) return;
    if (withBells && !setFiveBells(*host)) std::printf("could not set five bell bands\n");
    for (const render::ParameterInfo& p : host->parameters()) {
        std::printf("%4d  %-16s %s\n", p.index, p.name.c_str(), p.display.c_str());
    }
}

// Five bells on the peer at spread frequencies with moderate gains, set through the parameter
// names of its bands (filter type, frequency, gain and quality of band b: "ft_b", "f_b", "g_b",
// "q_b").
bool setFiveBells(PluginHost& host) {
    const char* const gains[5] = {"3.", "-4.", "2.", "-2.", "5."};
    const float frequencies[5] = {0.2f, 0.35f, 0.5f, 0.65f, 0.8f};
    for (int b = 0; b < 5; ++b) {
        const std::string band = std::to_string(b);
        const int type = find(host, "ft_" + band);
        const int freq = find(host, "f_" + band);
        const int gain = find(host, "g_" + band);
        const int quality = find(host, "q_" + band);
        if (type < 0 || freq < 0 || gain < 0 || quality < 0) return false;
        if (valueShowing(host, type, "Bell") < 0.0f) return false;
        host.setNormalized(freq, frequencies[b]);
        if (valueShowing(host, gain, gains[b]) < 0.0f) return false;
        if (valueShowing(host, quality, "1.") < 0.0f) return false;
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

void BM_Process(benchmark::State& state, PluginHost* host) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    Block block;
    float* in[2] = {block.in[0].data(), block.in[1].data()};
    float* out[2] = {block.out[0].data(), block.out[1].data()};
    // Warm up past designs, fades and any internal latency before timing.
    for (int i = 0; i < 200; ++i) host->run(in, out, kMaxBlock);
    for (auto _ : state) {
        host->run(in, out, n);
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

Toggle findToggle(PluginHost& host) {
    Toggle t;
    for (const char* name : {"Mid Bell Gain", "g_1"}) {
        t.index = find(host, name);
        if (t.index >= 0) break;
    }
    if (t.index < 0) return t;
    t.values[0] = valueShowing(host, t.index, "-3.");
    t.values[1] = valueShowing(host, t.index, "3.");
    if (t.values[0] < 0.0f || t.values[1] < 0.0f) t.index = -1;
    return t;
}

// Blocks of n frames with the toggle's value flipped at every multiple of its period (at a block
// boundary: n divides the period or is a multiple of it).
void BM_Automation(benchmark::State& state, PluginHost* host, Toggle toggle) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    Block block;
    float* in[2] = {block.in[0].data(), block.in[1].data()};
    float* out[2] = {block.out[0].data(), block.out[1].data()};
    std::int64_t frame = 0;
    int which = 0;
    auto play = [&] {
        if (frame % kTogglePeriodFrames == 0) {
            which = 1 - which;
            host->setNormalized(toggle.index, toggle.values[which]);
        }
        host->run(in, out, n);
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

    std::vector<std::unique_ptr<PluginHost>> hosts;
    for (const std::string& path : paths) {
        std::unique_ptr<PluginHost> host = load(path);
        if (host == nullptr) continue;
        if (path.find("para-equalizer") != std::string::npos && !setFiveBells(*host)) {
            std::fprintf(stderr, "%s: could not set five bell bands\n", path.c_str());
        }
        host->start(kSampleRate, kMaxBlock);
        const std::string name = "BM_Process/" + baseName(path);
        benchmark::RegisterBenchmark(name.c_str(), BM_Process, host.get())
            ->Arg(32)
            ->Arg(128)
            ->Arg(512);
        const Toggle toggle = findToggle(*host);
        if (toggle.index >= 0) {
            const std::string automated = "BM_Automation/" + baseName(path);
            benchmark::RegisterBenchmark(automated.c_str(), BM_Automation, host.get(), toggle)
                ->Arg(128)
                ->Arg(512);
        }
        hosts.push_back(std::move(host));
    }

    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
