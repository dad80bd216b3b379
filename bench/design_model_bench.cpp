// Cost of the analog model's pieces as the design steps use them.
#include <benchmark/benchmark.h>

#include <memory>

#include "design/analysis_grid.h"
#include "design/band_mapping.h"
#include "design/bell_section.h"
#include "design/design_job.h"
#include "design/response_model.h"

namespace {

using namespace design;

// Input shared by three benchmarks: SectionModel takes the second entry alone,
// ChainResponseThreeBells passes the whole array, and GridTargetWarmCaches copies it into the
// job's model.
const SectionSetting kThreeBells[3] = {{0.47, 0.30, 0.5}, {-0.62, 0.11, 0.7}, {0.81, 0.42, 0.3}};

void SectionModel(benchmark::State& state) {
    const ModelPoint p = modelPoint(Complex{0.0, 1000.0});
    for (auto _ : state) {
        SectionResponse r = sectionModel(p, 2, kThreeBells[1]);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(SectionModel);

// A grid accumulation step in a design where all three bells changed.
void ChainResponseThreeBells(benchmark::State& state) {
    // The model point is computed once, before the loop, so its cost stays out of the timing, as
    // in SectionModel.
    const ModelPoint p = modelPoint(Complex{0.0, gridFrequency(150)});
    SectionCacheEntry cache = {};
    // These flags are never cleared, so each iteration sees all five bands as changed although it
    // gets the same cache entry again.
    const std::uint8_t changed[5] = {1, 1, 1, 1, 1};
    for (auto _ : state) {
        Complex b = chainResponse(p, kThreeBells, kLoadResistanceOhms, &cache, changed);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(ChainResponseThreeBells);

// A grid accumulation step in a design where nothing but the poles moved.
void GridTargetWarmCaches(benchmark::State& state) {
    auto job = std::make_unique<DesignJob>();
    job->model.basisTable = &sharedBasisTable();
    for (int i = 0; i < 3; ++i) job->model.sections[i] = kThreeBells[i];
    for (auto& f : job->model.bandChanged) f = 1;
    job->model.shelvesChanged = 1;
    // One pass over the grid with the change flags set fills the caches before the flags are
    // cleared. With the flags cleared first, the timed loop would not start from caches that match
    // these sections.
    for (int g = 0; g < kGridPointCount; ++g) gridTarget(job->model, g);
    for (auto& f : job->model.bandChanged) f = 0;
    job->model.shelvesChanged = 0;
    int g = 0;
    for (auto _ : state) {
        Complex t = gridTarget(job->model, g);
        benchmark::DoNotOptimize(t);
        // Wraps to 0 after the last grid point, so the time is an average over the grid, not the
        // cost of one point.
        g = g == kGridPointCount - 1 ? 0 : g + 1;
    }
}
BENCHMARK(GridTargetWarmCaches);

// Sub-step 1: thirty halvings and the two peak offsets (four section evaluations).
void MapBandSubStep(benchmark::State& state) {
    auto job = std::make_unique<DesignJob>();
    job->settingsCopy.bands[2] = {6.0, 1000.0, 0.5};
    mapBand(job->settingsCopy, job->mapping, job->model.sections, 2, 0);
    const double r = job->mapping.mapResistance;
    for (auto _ : state) {
        // Puts back the resistance that sub-step 0 left, so each iteration starts from the same
        // value, not from the previous result.
        job->mapping.mapResistance = r;
        mapBand(job->settingsCopy, job->mapping, job->model.sections, 2, 1);
        benchmark::DoNotOptimize(job->mapping.mapResistance);
    }
}
BENCHMARK(MapBandSubStep);

void BuildBasisTable(benchmark::State& state) {
    auto table = std::make_unique<BasisTable>();
    for (auto _ : state) {
        buildBasisTable(*table);
        benchmark::DoNotOptimize(table->poleResponses[209][15]);
    }
}
BENCHMARK(BuildBasisTable)->Unit(benchmark::kMicrosecond);

void BuildGramFactor(benchmark::State& state) {
    // Fetched before the loop, so building the shared table is not timed with the factor.
    const BasisTable& table = sharedBasisTable();
    auto factor = std::make_unique<GramFactor>();
    for (auto _ : state) {
        buildGramFactor(table, *factor);
        benchmark::DoNotOptimize(factor->L[48][48]);
    }
}
BENCHMARK(BuildGramFactor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
