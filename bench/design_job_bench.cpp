// Cost of the design job: every kind of step on its own (median and worst), whole designs at
// reset and after one or all bands changed, and the average design cost per audio frame while a
// paced design runs, next to the cost of filtering one stereo frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "design/design_job.h"
#include "filter/filter_runtime.h"

namespace {

using namespace design;
using Clock = std::chrono::steady_clock;

BandSettings flat() {
    BandSettings s{};
    s.bands[0] = {0.0, 100.0, 0.5};
    s.bands[1] = {0.0, 100.0, 0.2};
    s.bands[2] = {0.0, 800.0, 0.2};
    s.bands[3] = {0.0, 5000.0, 0.4};
    s.bands[4] = {0.0, 10000.0, 0.5};
    return s;
}

BandSettings mixed() {
    BandSettings s{};
    s.bands[0] = {3.0, 100.0, 0.5};
    s.bands[1] = {6.0, 200.0, 0.5};
    s.bands[2] = {-6.0, 2000.0, 0.7};
    s.bands[3] = {-4.0, 12000.0, 0.3};
    s.bands[4] = {-4.0, 10000.0, 0.5};
    return s;
}

// Two cut bells sharing a coupled pole, so that the refinement runs; all three bells cut so
// that every cut search evaluates the other two sections as well.
BandSettings crowded() {
    BandSettings s = flat();
    s.bands[1] = {-1.0, 700.0, 0.5};
    s.bands[2] = {-2.0, 750.0, 0.5};
    s.bands[3] = {-6.0, 4000.0, 0.5};
    return s;
}

enum StepKind {
    kMapping,
    kSearchBoost,
    kSearchCut,
    kConflict,
    kRefine,
    kHandOver,
    kAccumulateAllDirty,
    kAccumulateTargetOnly,
    kReduce,
    kSolve,
    kRefineIdle,
    kKindCount
};

// Classifies the step the job is about to run.
StepKind kindOf(const DesignJob& job) {
    const int s = job.stepIndex;
    if (s < kFirstPoleStep) return kMapping;
    if (s < kConflictStep) {
        const int bell = (s - kFirstPoleStep) / kSearchSubSteps;
        return job.model.sections[bell].potPosition < 0.0 ? kSearchCut : kSearchBoost;
    }
    if (s == kConflictStep) return kConflict;
    if (s < kPoleHandOverStep) return job.placement.refineIndex >= 0 ? kRefine : kRefineIdle;
    if (s == kPoleHandOverStep) return kHandOver;
    if (s < kFirstReduceStep) {
        int dirty = 0;
        for (int k = 0; k < kFitColumnCount; ++k) dirty += job.fit.columnDirty[k];
        return dirty == kFitColumnCount ? kAccumulateAllDirty : kAccumulateTargetOnly;
    }
    if (s < kSolveStep) return kReduce;
    return kSolve;
}

struct Samples {
    std::vector<double> ns[kKindCount];
};

// Runs a started design step by step, timing each step of the wanted kind.
void timeSteps(DesignJob& job, StepKind wanted, std::vector<double>& out) {
    while (job.stepIndex >= 0) {
        const StepKind kind = kindOf(job);
        const auto t0 = Clock::now();
        const bool done = job.step();
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(done);
        if (kind == wanted)
            out.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
}

// One pass of the scenario that exercises `kind`; fresh jobs for first designs, a warmed job
// for the incremental ones.
void runScenario(StepKind kind, DesignJob& job, std::vector<double>& out) {
    switch (kind) {
        case kAccumulateTargetOnly: {
            job.runToCompletion(mixed(), kLoadResistanceOhms);
            BandSettings s = mixed();
            s.bands[4].gain = 1.0;  // only a shelf: no pole moves
            job.start(s, kLoadResistanceOhms);
            break;
        }
        case kRefine:
        case kRefineIdle:
        case kSearchCut:
            job = DesignJob{};
            job.model.basisTable = &sharedBasisTable();
            job.start(crowded(), kLoadResistanceOhms);
            break;
        default:
            job = DesignJob{};
            job.model.basisTable = &sharedBasisTable();
            job.start(mixed(), kLoadResistanceOhms);
            break;
    }
    timeSteps(job, kind, out);
}

void StepCost(benchmark::State& state) {
    const StepKind kind = static_cast<StepKind>(state.range(0));
    auto job = std::make_unique<DesignJob>();
    std::vector<double> samples;
    samples.reserve(1 << 20);
    for (auto _ : state) runScenario(kind, *job, samples);
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters["median_ns"] = samples[samples.size() / 2];
    state.counters["max_ns"] = samples.back();
    state.counters["p999_ns"] = samples[samples.size() * 999 / 1000];
    state.counters["steps"] = static_cast<double>(samples.size());
}
BENCHMARK(StepCost)
    ->ArgName("kind")
    ->DenseRange(0, kKindCount - 1)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);
// kind: 0 mapping, 1 boost search, 2 cut search (three cuts), 3 conflict check, 4 refinement
// iteration, 5 pole hand-over, 6 accumulation with seven dirty columns, 7 accumulation with only
// the target dirty, 8 forward substitution, 9 final solve, 10 a refinement step after the
// refinement ended.

// The cost of a reset: a fresh job designs everything.
void ResetDesign(benchmark::State& state) {
    const BandSettings settings = state.range(0) == 0 ? flat() : mixed();
    auto job = std::make_unique<DesignJob>();
    for (auto _ : state) {
        *job = DesignJob{};
        benchmark::DoNotOptimize(job->runToCompletion(settings, kLoadResistanceOhms));
    }
}
BENCHMARK(ResetDesign)->ArgName("mixed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A warmed job alternating between two settings that differ in one band or in all five.
void IncrementalDesign(benchmark::State& state) {
    const BandSettings a = mixed();
    BandSettings b = a;
    if (state.range(0) == 0) {
        b.bands[2].gain = -3.0;
    } else {
        b = crowded();
        b.bands[0].gain = -2.0;
        b.bands[4].gain = 2.0;
    }
    auto job = std::make_unique<DesignJob>();
    job->runToCompletion(a, kLoadResistanceOhms);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(job->runToCompletion(flip ? b : a, kLoadResistanceOhms));
    }
}
BENCHMARK(IncrementalDesign)->ArgName("allBands")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A paced first design: total step time over the frames its delays span.
void PacedDesignCostPerFrame(benchmark::State& state) {
    auto job = std::make_unique<DesignJob>();
    double stepNs = 0.0, frames = 0.0;
    for (auto _ : state) {
        *job = DesignJob{};
        job->model.basisTable = &sharedBasisTable();
        job->start(mixed(), kLoadResistanceOhms);
        while (job->stepIndex >= 0) {
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(job->step());
            stepNs += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
            frames += job->nextStepDelay;
        }
    }
    state.counters["design_ns_per_frame"] = stepNs / frames;
}
BENCHMARK(PacedDesignCostPerFrame)->Unit(benchmark::kMicrosecond);

// The reference for the ratio above: one stereo frame of the filter with one slot.
void FilterStereoFrame(benchmark::State& state) {
    auto job = std::make_unique<DesignJob>();
    job->runToCompletion(mixed(), kLoadResistanceOhms);
    filter::CoefficientSet slots[2] = {job->result, job->result};
    filter::ChannelFilter left, right;
    double x = 0.25;
    for (auto _ : state) {
        x = -x;
        benchmark::DoNotOptimize(left.processSample(x, slots, 0, 0.0, filter::kStoredSections));
        benchmark::DoNotOptimize(right.processSample(x, slots, 0, 0.0, filter::kStoredSections));
    }
}
BENCHMARK(FilterStereoFrame);

}  // namespace

BENCHMARK_MAIN();
