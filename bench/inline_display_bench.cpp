// What the LV2 inline display costs the host's GUI thread: render() of the bundle's binary, as
// a mixer strip calls it, at a strip's usual size (240 x 120) and at the largest picture it
// draws (1024 x 512), with every band set so that the curve crosses the picture. Each call
// reads the playing set, computes its response at every column and paints every pixel.
//
//   taskset -c 3 build/native/bench/inline_display_bench --benchmark_repetitions=15
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "plugin/plugin.h"
#include "tools/lv2_picture.h"

namespace {

void BM_Render(benchmark::State& state) {
    render::Lv2Picture picture(ORVANE_LV2_BINARY, 44100.0);
    const std::unique_ptr<plugin::Plugin> effect(plugin::createEffect());
    std::vector<float> plain;
    for (std::int32_t k = 0; k < effect->parameterCount(); ++k) {
        plain.push_back(effect->parameter(k).defaultValue);
    }
    // Low shelf, the three bells and the high shelf, all away from 0 dB.
    const std::pair<int, float> bands[] = {{2, -4.0f},   {4, 5.0f},  {5, 80.0f},     {7, -5.0f},
                                           {8, 2500.0f}, {10, 6.0f}, {11, 12000.0f}, {13, 4.0f}};
    for (const auto& [parameter, value] : bands) plain[static_cast<std::size_t>(parameter)] = value;
    picture.play(plain);
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const auto height = static_cast<std::uint32_t>(state.range(1));
    for (auto _ : state) {
        const lv2::InlineDisplayImage* image = picture.render(width, height);
        benchmark::DoNotOptimize(image);
        if (image == nullptr) state.SkipWithError("render() answered null");
    }
}
BENCHMARK(BM_Render)->Args({240, 120})->Args({1024, 512})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
