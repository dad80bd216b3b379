// Cost of the equalizer per stereo frame through processReplacing, in each state a block can
// meet, the cost of a reset (a whole design at once, as a switch-on makes it), and of the block
// after a chunk load, which installs the design the load made (or designs anew). Reported as
// ns_per_frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "eq/eq_parameters.h"
#include "eq/orvane.h"
#include "vst/vst_abi.h"

extern "C" vst::AEffect* VSTPluginMain(vst::HostCallback callback);

namespace {

enum class State { Steady, Designing, Fading, Asleep, Tail };

// One plug-in instance driven the way a host drives it, through the dispatcher and
// processReplacing, while fx reaches the effect behind the same handle to query and force its
// state. The buffers hold 4096 frames, and block() does not check n against that.
struct Instance {
    explicit Instance(std::int32_t blockSize)
        : inL(4096), inR(4096), outL(4096), outR(4096), zeros(4096, 0.0f) {
        e = VSTPluginMain(nullptr);
        fx = static_cast<eq::Orvane*>(e->object);
        // The sample rate and block size are set before effMainsChanged switches processing on,
        // the order a VST host follows.
        e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
        e->dispatcher(e, vst::effSetBlockSize, 0, blockSize, nullptr, 0.0f);
        e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        for (std::size_t n = 0; n < inL.size(); ++n) {
            // At 44100 Hz these steps give tones of about 218 Hz on the left and 330 Hz on the
            // right.
            inL[n] = 0.3f * static_cast<float>(std::sin(0.031 * static_cast<double>(n)));
            inR[n] = 0.3f * static_cast<float>(std::sin(0.047 * static_cast<double>(n)));
        }
    }
    ~Instance() { e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f); }

    void block(bool silent, std::int32_t n) {
        // Each block starts again at frame 0 of the buffers, and when silent both channels read
        // the same zeros.
        float* in[2] = {silent ? zeros.data() : inL.data(), silent ? zeros.data() : inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        e->processReplacing(e, in, out, n);
    }

    vst::AEffect* e;
    eq::Orvane* fx;
    std::vector<float> inL, inR, outL, outR, zeros;
};

// Even values of which give band 2 a gain of 4.0 and odd ones -3.0, so two successive designs
// always differ.
design::BandSettings alternate(const design::BandSettings& base, int which) {
    design::BandSettings s = base;
    s.bands[2].gain = which % 2 == 0 ? 4.0 : -3.0;
    return s;
}

void BM_Process(benchmark::State& state, State mode) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    Instance p(n);
    const bool silent = mode == State::Asleep || mode == State::Tail;
    if (silent) {
        // Ring down after a tone until only the slow modes remain (tail) or until asleep.
        for (int b = 0; b < 64; ++b) p.block(false, 512);
        // The limit keeps a filter that never settles from hanging the run: 2000 blocks of 4096
        // frames are about 186 seconds of audio at 44100 Hz.
        for (int b = 0; b < 2000 && !p.fx->isQuiescent(); ++b) p.block(true, 4096);
        if (mode == State::Asleep) {
            for (int b = 0; b < 2000 && !p.fx->isAsleep(); ++b) p.block(true, 4096);
            if (!p.fx->isAsleep()) state.SkipWithError("never fell asleep");
        } else if (!p.fx->isQuiescent()) {
            state.SkipWithError("never reached the tail");
        }
    }
    // Read once before the loop, so each alternate setting derives from the same base and not from
    // the one before it.
    const design::BandSettings base = p.fx->gatherBandSettings();
    int designs = 0;
    for (auto _ : state) {
        switch (mode) {
            case State::Designing:
                // Keep a paced design running; a finished one is not faded in.
                if (!p.fx->filterEngine().designing()) {
                    // This call falls inside the timed loop, so the cost of starting a design is
                    // part of the figure; the same holds for restartFade() and forgetQuiet()
                    // below.
                    p.fx->restartDesign(alternate(base, designs++));
                }
                break;
            case State::Fading:
                if (!p.fx->filterEngine().fading()) p.fx->restartFade();
                break;
            case State::Tail:
                p.fx->forgetQuiet();  // stay on the tail path, never fall asleep
                break;
            default:
                break;
        }
        p.block(silent, n);
        benchmark::DoNotOptimize(p.outL.data());
        benchmark::ClobberMemory();
    }
    // Inverted rate of n nanoframes per iteration: nanoseconds per frame.
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(n) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Reset(benchmark::State& state) {
    Instance p(512);
    for (auto _ : state) {
        // A switch-on's reset: the whole design, with nothing a load prepared.
        p.fx->resetNow();
        benchmark::ClobberMemory();
    }
}

// The first block after a chunk load, as a host's audio thread meets it: the load (untimed, on
// this thread between two blocks, as a control thread would make it) designs the reset, and
// the block installs it. With a value moved between the load and the block (`moved`), the
// block designs the reset itself, as every block after a load did before loads prepared it.
void BM_BlockAfterLoad(benchmark::State& state, bool moved) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    Instance p(n);
    void* data = nullptr;
    const auto size = p.e->dispatcher(p.e, vst::effGetChunk, 0, 0, &data, 0.0f);
    std::vector<std::uint8_t> chunk(static_cast<std::uint8_t*>(data),
                                    static_cast<std::uint8_t*>(data) + size);
    int loads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.e->dispatcher(p.e, vst::effSetChunk, 0, size, chunk.data(), 0.0f);
        if (moved) p.e->setParameter(p.e, eq::kMidBellGain, (loads++ % 2) == 0 ? 0.6f : 0.4f);
        state.ResumeTiming();
        p.block(false, n);
        benchmark::DoNotOptimize(p.outL.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Process, steady, State::Steady)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK_CAPTURE(BM_Process, designing, State::Designing)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK_CAPTURE(BM_Process, fading, State::Fading)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK_CAPTURE(BM_Process, asleep, State::Asleep)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK_CAPTURE(BM_Process, tail, State::Tail)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(BM_Reset)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockAfterLoad, installed, false)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BlockAfterLoad, designed, true)->Arg(64)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
