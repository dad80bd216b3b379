// The incremental filter design: turns BandSettings into a CoefficientSet in at most 261
// bounded steps, so that the audio thread can run one step every few frames between samples
// and never stall. Paced designs (step by step from processFrame) and whole designs at reset
// (runToCompletion) run the very same steps.
//
// [audio thread] start, step; [the thread that resets] runToCompletion. One thread at a time:
// the job is owned by one FilterEngine. The only shared state is the process-wide BasisTable,
// built once and read-only afterwards.
//
// Step numbering (stepIndex on entry to step()):
//    0 ..  11  band control mapping, four sub-steps per bell (bells 1..3)
//   12 ..  29  pole search, six sub-steps per bell
//   30         pole conflict check
//   31 ..  42  joint refinement of one cut-bell pole; hand-over of the poles at the end of 42
//   43 .. 252  accumulation of one grid point each
//  253 .. 259  forward substitution of one fit column each
//  260         final solve
#pragma once

#include <cstdint>

#include "design/analysis_grid.h"
#include "design/band_settings.h"
#include "design/bell_section.h"
#include "design/complex_math.h"
#include "filter/coefficient_set.h"

namespace design {

inline constexpr int kBellCount = 3;
inline constexpr int kFitColumnCount = 7;  // six resonator columns and the target

inline constexpr int kFirstPoleStep = 12;
inline constexpr int kConflictStep = 30;
inline constexpr int kFirstRefineStep = 31;
inline constexpr int kPoleHandOverStep = 42;
inline constexpr int kFirstGridStep = 43;
inline constexpr int kFirstReduceStep = 253;
inline constexpr int kSolveStep = 260;

inline constexpr double kLoadResistanceOhms = 10000.0;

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
inline constexpr std::int32_t kQuietFadeFrames = 448;
inline constexpr std::int32_t kBusyFadeFrames = 704;

struct DesignJob {
    // ---- fields in the order the design reads them; values are the idle/reset state ----
    SectionSetting sections[kBellCount] = {};
    BandSettings settingsCopy = {};  // settings of the design last started
    double lowShelfControl[2] = {};  // (even, odd)
    double highShelfControl[2] = {};
    std::int32_t lowShelfRange = 0;  // 1 when the low shelf is at 100 Hz
    double mapResistance = 0.0;      // working frequency resistance of the bell being mapped
    double mapTargetRatio = 1.0;     // working target power ratio of that bell
    std::uint8_t bandChanged[5] = {};
    std::uint8_t shelvesChanged = 1;
    Complex shelfCache[kGridPointCount] = {};
    double loadResistance = kLoadResistanceOhms;
    filter::CoefficientSet result = {};
    double crossSums[kFitColumnCount][kFixedBasisCount] = {};
    double columnGram[kFitColumnCount][kFitColumnCount] = {};
    double reducedColumns[kFitColumnCount][kFixedBasisCount] = {};
    std::int32_t stepIndex = -1;  // 0..260 while a design runs, -1 idle
    Complex sectionCache[kGridPointCount][kBellCount][2] = {};  // (transfer, admittance)
    std::uint8_t columnDirty[kFitColumnCount] = {};
    Complex previousPoles[kBellCount] = {};
    std::uint8_t forceFull = 1;
    std::int32_t baseStepDelay = kBusyBaseDelayFrames;
    std::int32_t fadeLength = 512;  // before the first design; start picks 448 or 704
    const BasisTable* basisTable = nullptr;
    std::int32_t refineIndex = -1;
    Complex refinePoint = {};
    Complex poleSPlane[kBellCount] = {};
    Complex poleEstimate = {};
    std::int32_t nextStepDelay = 2;

    // Begins a new design for `settings` with the given load; no numerical work beyond the
    // shelf polynomials. Meant for an idle job (stepIndex < 0); a design interrupted by an early
    // start leaves caches and reused fit rows half-written, so the new design then rebuilds
    // everything, as after a reset.
    void start(const BandSettings& settings, double load);

    // Performs the step named by stepIndex and advances it; sets nextStepDelay. True exactly
    // when the design finished and its solve succeeded (result holds the new set, stepIndex is
    // -1). Does nothing and returns false while idle. A job whose basisTable was never set
    // takes the shared table (building it on first use) at its first grid step.
    bool step();

    // Builds the process-wide BasisTable on first use (thread-safe), points basisTable at it,
    // starts a design and runs every step at once. True when the design succeeded.
    bool runToCompletion(const BandSettings& settings, double load);
};

}  // namespace design
