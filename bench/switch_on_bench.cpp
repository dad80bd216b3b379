// What a host's switch-on costs, on its control thread: the whole first design, and for the
// any-rate edition at a rate it has not designed for yet also the tables of that rate. Each
// iteration switches one effect on at the rate given, or at a new rate each time.
#include <benchmark/benchmark.h>

#include <memory>

#include "plugin/plugin.h"

namespace {

// 0: the default edition; 1: the any-rate edition.
std::unique_ptr<plugin::Plugin> edition(int index) {
    return std::unique_ptr<plugin::Plugin>(plugin::libraryEffect(index).create());
}

void BM_SwitchOnAtTheSameRate(benchmark::State& state) {
    const auto effect = edition(static_cast<int>(state.range(0)));
    const double rate = static_cast<double>(state.range(1));
    effect->setSampleRate(rate);
    effect->switchOn();
    for (auto _ : state) {
        effect->switchOn();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SwitchOnAtTheSameRate)
    ->ArgNames({"edition", "rate"})
    ->Args({0, 44100})
    ->Args({1, 44100})
    ->Args({1, 48000})
    ->Args({1, 96000})
    ->Unit(benchmark::kMicrosecond);

// Three rates in turn: an effect keeps the tables of its rate and of the one before, so the
// third is built afresh at every switch-on (no other instance holds it).
void BM_SwitchOnAtANewRate(benchmark::State& state) {
    const auto effect = edition(1);
    const double rates[] = {static_cast<double>(state.range(0)),
                            static_cast<double>(state.range(0)) + 1.0,
                            static_cast<double>(state.range(0)) + 2.0};
    int next = 0;
    for (auto _ : state) {
        effect->setSampleRate(rates[next]);
        next = (next + 1) % 3;
        effect->switchOn();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SwitchOnAtANewRate)
    ->ArgName("rate")
    ->Arg(32000)
    ->Arg(48000)
    ->Arg(96000)
    ->Arg(176400)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
