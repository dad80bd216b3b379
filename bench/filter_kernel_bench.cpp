// The filter engine's cost per stereo frame with the per-frame reference path (processFrame for
// every frame, as the equalizer ran it before the block kernel) and the block kernel
// (processBlock), side by side in one process: steady, while a paced design runs, during a
// cross-fade, and the equalizer asleep. White noise in, reported as ns_per_frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "eq/filter_engine.h"
#include "eq/orvane.h"
#include "plugin/float_mode.h"

namespace {

enum class Mode { Steady, Designing, Fading };
enum class Kernel { Reference, Block };

constexpr std::size_t kNoiseFrames = 1 << 14;

struct Rig {
    Rig() : inL(kNoiseFrames), inR(kNoiseFrames), outL(kNoiseFrames), outR(kNoiseFrames) {
        eq::Orvane effect;
        base = effect.gatherBandSettings();
        base.bands[1].gain = 3.0;
        base.bands[2].gain = -4.5;
        base.bands[3].gain = 2.0;
        engine = std::make_unique<eq::FilterEngine>();
        engine->designNow(base);
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (std::size_t n = 0; n < kNoiseFrames; ++n) {
            inL[n] = noise(rng);
            inR[n] = noise(rng);
        }
    }

    design::BandSettings alternate(int which) const {
        design::BandSettings s = base;
        s.bands[2].gain = which % 2 == 0 ? 4.0 : -3.0;
        return s;
    }

    std::unique_ptr<eq::FilterEngine> engine;
    design::BandSettings base;
    std::vector<float> inL, inR, outL, outR;
};

void setNsPerFrame(benchmark::State& state, std::int64_t frames) {
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(frames) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One block of n frames in the given state, from a rotating position in the noise.
struct EngineDriver {
    Rig rig;
    int designs = 0;
    std::size_t at = 0;

    void block(Mode mode, Kernel kernel, std::int32_t n) {
        eq::FilterEngine& e = *rig.engine;
        if (mode == Mode::Designing && !e.designing()) {
            // Keep a paced design running; a finished one is not faded in.
            e.dropFade();
            e.startDesign(rig.alternate(designs++));
        } else if (mode == Mode::Fading && !e.fading()) {
            e.restartFade();
        }
        if (at + static_cast<std::size_t>(n) > kNoiseFrames) at = 0;
        const float* l = rig.inL.data() + at;
        const float* r = rig.inR.data() + at;
        float* ol = rig.outL.data() + at;
        float* orr = rig.outR.data() + at;
        if (kernel == Kernel::Reference) {
            for (std::int32_t i = 0; i < n; ++i) e.processFrame(l[i], r[i], ol[i], orr[i]);
        } else {
            e.processBlock(l, r, ol, orr, n);
        }
        at += static_cast<std::size_t>(n);
    }
};

void BM_Engine(benchmark::State& state, Mode mode, Kernel kernel) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    // The engine's own operations, the benchmark's door to it, under the floating-point mode the
    // block driver gives every block.
    const plugin::ScopedFlushToZero flushToZero;
    EngineDriver driver;
    for (auto _ : state) {
        driver.block(mode, kernel, n);
        benchmark::DoNotOptimize(driver.rig.outL.data());
        benchmark::ClobberMemory();
    }
    setNsPerFrame(state, n);
}

// A fixed amount of work for instruction counts (valgrind --tool=callgrind
// --toggle-collect=fixedRun): 100 blocks of 128 frames, 12800 frames.
__attribute__((noinline)) void fixedRun(EngineDriver& driver, Mode mode, Kernel kernel) {
    for (int b = 0; b < 100; ++b) driver.block(mode, kernel, 128);
}

// Asleep the filter is not run at all; the same path before and after the block kernel. Through
// the block driver, as a host's block goes (flush-to-zero, the outputs cleared).
void BM_Asleep(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    auto effect = std::make_unique<eq::Orvane>();
    std::vector<float> zeros(4096, 0.0f), outL(4096), outR(4096);
    std::vector<float> tone(4096, 0.25f);
    float* in[2] = {zeros.data(), zeros.data()};
    float* toneIn[2] = {tone.data(), tone.data()};
    float* out[2] = {outL.data(), outR.data()};
    effect->runBlock(toneIn, out, 4096);
    for (int b = 0; b < 4000 && !effect->isAsleep(); ++b) effect->runBlock(in, out, 4096);
    if (!effect->isAsleep()) state.SkipWithError("never fell asleep");
    for (auto _ : state) {
        effect->runBlock(in, out, n);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    setNsPerFrame(state, n);
}

}  // namespace

#define ORVANE_ENGINE_BENCH(name, mode)                                     \
    BENCHMARK_CAPTURE(BM_Engine, name##_reference, mode, Kernel::Reference) \
        ->Arg(32)                                                           \
        ->Arg(128)                                                          \
        ->Arg(512);                                                         \
    BENCHMARK_CAPTURE(BM_Engine, name##_block, mode, Kernel::Block)->Arg(32)->Arg(128)->Arg(512)

ORVANE_ENGINE_BENCH(steady, Mode::Steady);
ORVANE_ENGINE_BENCH(designing, Mode::Designing);
ORVANE_ENGINE_BENCH(fading, Mode::Fading);
BENCHMARK(BM_Asleep)->Arg(32)->Arg(128)->Arg(512);

// --fixed-run=<steady|designing|fading>,<reference|block> runs fixedRun once and exits.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--fixed-run=", 0) != 0) continue;
        const Mode mode = arg.find("designing") != std::string::npos ? Mode::Designing
                          : arg.find("fading") != std::string::npos  ? Mode::Fading
                                                                     : Mode::Steady;
        const Kernel kernel =
            arg.find("reference") != std::string::npos ? Kernel::Reference : Kernel::Block;
        EngineDriver driver;
        fixedRun(driver, mode, kernel);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
