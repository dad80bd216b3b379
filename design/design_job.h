// The incremental filter design: turns BandSettings into a CoefficientSet in at most 261
// bounded steps, so that the audio thread can run one step every few frames between samples
// and never stall. Paced designs (step by step from processFrame) and whole designs at reset
// (runToCompletion) run the very same steps.
//
// [audio thread] start, step; [the thread that resets] runToCompletion; [the thread that
// switches on] useRate. One thread at a time: the job is owned by one FilterEngine. The only
// shared state is the design rate's context (design_rate.h), built once and read-only afterwards.
//
// Step numbering (stepIndex on entry to step()), and the state each range works on:
//    0 ..  11  band control mapping, four sub-steps per bell (bells 1..3)
//              reads settingsCopy, model.bandChanged; writes mapping, model.sections
//   12 ..  29  pole search, six sub-steps per bell
//              reads model.sections; writes placement.poleEstimate, placement.kept,
//              result.poles; step 12 first derives model.sectionTerms from the sections
//   30         pole conflict check
//              reads model.sections, result.poles; writes placement
//   31 ..  42  joint refinement of one cut-bell pole
//              reads model.sections; writes placement, result.poles
//              at the end of 42 the hand-over of the poles: reads result.poles, forceFull;
//              writes placement.previousPoles, fit.columnDirty, fit.crossSums, baseStepDelay
//   43 .. 252  accumulation of one grid point each
//              reads result.poles; writes model's caches, fit
//  253 .. 259  forward substitution of one fit column each: fit
//  260         final solve: reads fit, writes result
// Every step sets nextStepDelay; step() alone moves stepIndex on.
#pragma once

#include <cstdint>

#include "design/analysis_grid.h"
#include "design/band_mapping.h"
#include "design/band_settings.h"
#include "design/bell_section.h"
#include "design/circuit.h"
#include "design/complex_math.h"
#include "design/design_rate.h"
#include "design/least_squares.h"
#include "design/pole_placement.h"
#include "design/response_model.h"
#include "filter/coefficient_set.h"

namespace design {

inline constexpr int kFirstPoleStep = kBellCount * kMapSubSteps;                     // 12
inline constexpr int kConflictStep = kFirstPoleStep + kBellCount * kSearchSubSteps;  // 30
inline constexpr int kFirstRefineStep = kConflictStep + 1;
inline constexpr int kRefineStepCount = 12;  // Newton iterations at most
inline constexpr int kPoleHandOverStep = kFirstRefineStep + kRefineStepCount - 1;  // 42
inline constexpr int kFirstGridStep = kPoleHandOverStep + 1;
inline constexpr int kFirstReduceStep = kFirstGridStep + kGridPointCount;  // 253
inline constexpr int kSolveStep = kFirstReduceStep + kFitColumnCount;      // 260
static_assert(kConflictStep == 30 && kPoleHandOverStep == 42 && kSolveStep == 260);

// Pauses after each kind of step, in frames, chosen so that the average design cost per audio
// frame stays small whatever the step does.
inline constexpr std::int32_t kMapStepDelayFrames = 8;         // 30-halving bisection + slope
inline constexpr std::int32_t kCutSearchDelayFrames = 6;       // model incl. the other cut bells
inline constexpr std::int32_t kBoostSearchDelayFrames = 2;     // one bell's model
inline constexpr std::int32_t kRefineDelayFrames = 5;          // two joint-function evaluations
inline constexpr std::int32_t kReduceDelayFrames = 5;          // one forward substitution
inline constexpr std::int32_t kSkippedReduceDelayFrames = 1;   // nothing to do
inline constexpr std::int32_t kQuietBaseDelayFrames = 2;       // at most one band changed
inline constexpr std::int32_t kMovedPolesBaseDelayFrames = 3;  // ... but two poles moved
inline constexpr std::int32_t kBusyBaseDelayFrames = 4;        // two or more bands changed
// Cross-fade lengths at 44100 Hz; other rates keep their durations (RateContext::fades).
inline constexpr std::int32_t kQuietFadeFrames = 448;
inline constexpr std::int32_t kBusyFadeFrames = 704;
inline constexpr std::int32_t kResetFadeFrames = 512;  // before the first design

struct DesignJob {
    // ---- what the filter engine reads and drives; values are the idle/reset state ----
    BandSettings settingsCopy = {};      // settings of the design last started
    filter::CoefficientSet result = {};  // the last design, as the filter plays it
    std::int32_t stepIndex = -1;         // 0..260 while a design runs, -1 idle
    std::int32_t nextStepDelay = 2;
    std::int32_t baseStepDelay = kBusyBaseDelayFrames;
    std::int32_t fadeLength = kResetFadeFrames;  // start picks quiet or busy (448, 704)
    std::uint8_t forceFull = 1;  // the next design treats every band and pole as changed

    // The design rate's tables; null for the default rate's (defaultRateContext()) until the
    // first whole design takes them.
    const RateContext* rate = nullptr;

    // ---- the working state of the design, grouped by the units that own it ----
    MappingState mapping;
    ModelState model;
    PlacementState placement;
    FitState fit;

    // Begins a new design for `settings` with the given load; no numerical work beyond the
    // shelf polynomials. Meant for an idle job (stepIndex < 0); a design interrupted by an early
    // start leaves caches and reused fit rows half-written, so the new design then rebuilds
    // everything, as after a reset.
    void start(const BandSettings& settings, double load);

    // Performs the step named by stepIndex and advances it; sets nextStepDelay. True exactly
    // when the design finished and its solve succeeded (result holds the new set, stepIndex is
    // -1). Does nothing and returns false while idle. A job whose model.basisTable was never set
    // takes the shared table (building it on first use) at its first grid step.
    bool step();

    // Builds the design rate's tables on first use (the default rate's; thread-safe), points
    // model.basisTable at them, starts a design and runs every step at once. True when the design
    // succeeded.
    bool runToCompletion(const BandSettings& settings, double load);

    // Designs for `context`'s rate from now on: the job holds a pointer to it, which must stay
    // valid while the job runs. A running design ends unfinished, what was kept from earlier
    // designs is dropped (the next one rebuilds everything, as after a reset), and fadeLength
    // becomes the rate's reset length. Not while a design is paced on another thread.
    void useRate(const RateContext& context);

    // The design rate's tables: those given to useRate, or the default rate's.
    const RateContext& rateContext() const {
        return rate != nullptr ? *rate : defaultRateContext();
    }

  private:
    // The pole hand-over at the end of step 42.
    void handOverPoles();
};

}  // namespace design
