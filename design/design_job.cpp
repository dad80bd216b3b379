#include "design/design_job.h"

#include <cstring>

namespace design {
namespace {

constexpr int kLowShelfBand = 0;
constexpr int kHighShelfBand = BandSettings::kBandCount - 1;
constexpr double kLowShelfRangeSplitHz = 75.0;

// What a step leaves for the next call of step().
struct StepOutcome {
    std::int32_t next;      // the step to run next, -1 when the design has ended
    std::int32_t delay;     // frames to wait before it
    bool designed = false;  // the design ended and its solve succeeded
};

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

bool bandDiffers(const BandSettings::Band& a, const BandSettings::Band& b) {
    return !sameBits(a.gain, b.gain) || !sameBits(a.frequency, b.frequency) ||
           !sameBits(a.shape, b.shape);
}

// Unchanged bells keep their section setting and cost no call: a mapping step s of an unchanged
// bell moves on to the next bell's first sub-step, and past bell 3 to the first pole search step,
// all within the same call of step().
int firstStepToMap(int s, const std::uint8_t (&bandChanged)[BandSettings::kBandCount]) {
    while (s < kFirstPoleStep) {
        const int bell = 1 + s / kMapSubSteps;
        if (bandChanged[bell]) break;
        s = bell * kMapSubSteps;
    }
    return s;
}

// Steps 0..11, for changed bells only.
StepOutcome mapStep(int s, const BandSettings& settings, MappingState& mapping,
                    BellSections& sections) {
    mapBand(settings, mapping, sections, 1 + s / kMapSubSteps, s % kMapSubSteps);
    return {s + 1, kMapStepDelayFrames};
}

// Steps 12..29, every bell in every design, at its own pace: the other bells' loading makes a
// cut bell's pole depend on bands that did not change. A bell whose search would see the same
// inputs as its last one takes that one's result instead of searching again.
StepOutcome poleSearchStep(int s, const BellSections& sections, PlacementState& placement,
                           double (&poles)[kBellCount][2], const PoleLimits& limits) {
    const int bell = 1 + (s - kFirstPoleStep) / kSearchSubSteps;
    const Complex z =
        searchPoleOnce(sections, placement, bell, (s - kFirstPoleStep) % kSearchSubSteps, limits);
    poles[bell - 1][0] = z.re;
    poles[bell - 1][1] = z.im;
    const bool cut = sections[bell - 1].potPosition < 0.0;
    return {s + 1, cut ? kCutSearchDelayFrames : kBoostSearchDelayFrames};
}

// Step 30. Without a crowded pole the refinement steps are passed over to the hand-over.
StepOutcome conflictStep(const BellSections& sections, const double (&poles)[kBellCount][2],
                         PlacementState& placement, const PoleLimits& limits,
                         std::int32_t baseDelay) {
    checkConflicts(sections, poles, placement, limits);
    return {placement.refineIndex < 0 ? kPoleHandOverStep : kConflictStep + 1, baseDelay};
}

// Steps 31..42: one iteration while the refinement runs, nothing once it has ended.
StepOutcome refineStep(int s, const BellSections& sections, PlacementState& placement,
                       double (&poles)[kBellCount][2], const PoleLimits& limits,
                       std::int32_t baseDelay) {
    if (placement.refineIndex < 0) return {s + 1, baseDelay};
    refinePole(sections, placement, poles, limits);
    return {s + 1, kRefineDelayFrames};
}

// Steps 43..252.
StepOutcome accumulateStep(int s, const double (&poles)[kBellCount][2], ModelState& model,
                           FitState& fit, const RateContext& rate, std::int32_t baseDelay) {
    // Processing before the first reset would reach here without the table; take the rate's
    // (for the default rate a one-time build) rather than read through a null pointer.
    if (model.basisTable == nullptr) model.basisTable = &rate.basis;
    // Points go in pairs, the first one's cross sums held back for the second's step: 210
    // points, so the last step adds the last pair.
    const int g = s - kFirstGridStep;
    accumulate(poles, model, fit, g, g % 2 == 0);
    return {s + 1, baseDelay};
}

// Steps 253..259.
StepOutcome reduceStep(int s, FitState& fit, const GramFactor& factor) {
    const int k = s - kFirstReduceStep;
    reduceColumn(fit, k, factor);
    return {s + 1, fit.columnDirty[k] ? kReduceDelayFrames : kSkippedReduceDelayFrames};
}

// Step 260: the design ends whether or not the solve succeeds.
StepOutcome solveStep(FitState& fit, filter::CoefficientSet& result, const GramFactor& factor,
                      std::int32_t baseDelay) {
    return {-1, baseDelay, solve(fit, result, factor)};
}

}  // namespace

void DesignJob::start(const BandSettings& settings, double load) {
    if (stepIndex >= 0) forceFull = 1;
    int changedBands = 0;
    for (int b = 0; b < BandSettings::kBandCount; ++b) {
        model.bandChanged[b] = forceFull || bandDiffers(settings.bands[b], settingsCopy.bands[b]);
        changedBands += model.bandChanged[b];
    }
    model.shelvesChanged = model.bandChanged[kLowShelfBand] || model.bandChanged[kHighShelfBand];
    model.lowShelfRange = settings.bands[kLowShelfBand].frequency >= kLowShelfRangeSplitHz
                              ? kLowShelf100HzRow
                              : kLowShelf50HzRow;
    const ShelfControl low = shelfControls(settings.bands[kLowShelfBand].gain, model.lowShelfRange);
    const ShelfControl high = shelfControls(settings.bands[kHighShelfBand].gain, kHighShelfRow);
    model.lowShelfControl[0] = low.even;
    model.lowShelfControl[1] = low.odd;
    model.highShelfControl[0] = high.even;
    model.highShelfControl[1] = high.odd;
    const FadeLengths& fades = rateContext().fades;
    if (changedBands < 2) {
        baseStepDelay = kQuietBaseDelayFrames;
        fadeLength = fades.quiet;
    } else {
        baseStepDelay = kBusyBaseDelayFrames;
        fadeLength = fades.busy;
    }
    settingsCopy = settings;
    model.loadResistance = load;
    std::memset(fit.columnGram, 0, sizeof fit.columnGram);
    placement.refineIndex = -1;
    stepIndex = 0;
}

// The poles are final: decide which fit columns must be accumulated again. Rows of pairs whose
// pole did not move depend only on that pole and the constant basis, so they are kept.
void DesignJob::handOverPoles() {
    placement.refineIndex = -1;  // an unconverged refinement keeps the searched pole
    lendIdleResonators(model.sections, result.poles, rateContext().poles);
    int changedPairs = 0;
    for (int k = 0; k < kBellCount; ++k) {
        const Complex p{result.poles[k][0], result.poles[k][1]};
        const Complex old = placement.previousPoles[k];
        const bool changed = forceFull || !(p.re == old.re) || !(p.im == old.im);
        placement.previousPoles[k] = p;
        fit.columnDirty[2 * k] = changed;
        fit.columnDirty[2 * k + 1] = changed;
        if (changed) {
            ++changedPairs;
            std::memset(fit.crossSums[2 * k], 0, sizeof fit.crossSums[0]);
            std::memset(fit.crossSums[2 * k + 1], 0, sizeof fit.crossSums[0]);
        }
    }
    fit.columnDirty[kTargetColumn] = 1;
    listDirtyColumns(fit);
    std::memset(fit.crossSums[kTargetColumn], 0, sizeof fit.crossSums[0]);
    fit.deferredPoint = -1;  // an interrupted design's, for rows cleared above
    if (changedPairs >= 2 && baseStepDelay == kQuietBaseDelayFrames) {
        baseStepDelay = kMovedPolesBaseDelayFrames;
    }
    forceFull = 0;
}

bool DesignJob::step() {
    int s = stepIndex;
    if (s < 0 || s > kSolveStep) return false;
    if (s < kFirstPoleStep) s = firstStepToMap(s, model.bandChanged);

    const RateContext& context = rateContext();
    StepOutcome outcome{};
    if (s < kFirstPoleStep) {
        outcome = mapStep(s, settingsCopy, mapping, model.sections);
    } else if (s < kConflictStep) {
        // The mapping is done: every bell's setting is final for this design.
        if (s == kFirstPoleStep) refreshSectionTerms(model);
        outcome = poleSearchStep(s, model.sections, placement, result.poles, context.poles);
    } else if (s == kConflictStep) {
        outcome =
            conflictStep(model.sections, result.poles, placement, context.poles, baseStepDelay);
    } else if (s < kFirstGridStep) {
        outcome =
            refineStep(s, model.sections, placement, result.poles, context.poles, baseStepDelay);
        // The step's own pause was chosen above, at the pace before the hand-over.
        if (s == kPoleHandOverStep) handOverPoles();
    } else if (s < kFirstReduceStep) {
        outcome = accumulateStep(s, result.poles, model, fit, context, baseStepDelay);
    } else if (s < kSolveStep) {
        outcome = reduceStep(s, fit, context.gram);
    } else {
        outcome = solveStep(fit, result, context.gram, baseStepDelay);
    }
    stepIndex = outcome.next;
    nextStepDelay = outcome.delay;
    return outcome.designed;
}

bool DesignJob::runToCompletion(const BandSettings& settings, double load) {
    // The default rate's tables are built here on first use, off the audio path, under the
    // one-time initialisation of a function-local static (safe against concurrent first use);
    // the job keeps them, so that its steps need not ask again.
    if (rate == nullptr) rate = &defaultRateContext();
    model.basisTable = &rate->basis;
    start(settings, load);
    for (;;) {
        if (stepIndex < 0) return false;
        if (step()) return true;
    }
}

void DesignJob::useRate(const RateContext& context) {
    rate = &context;
    model.basisTable = &context.basis;
    stepIndex = -1;
    fadeLength = context.fades.reset;
    // Every cache, kept search and reused fit row belongs to the old rate's basis and z-plane.
    forceFull = 1;
    for (KeptSearch& kept : placement.kept) kept.valid = 0;
}

}  // namespace design
