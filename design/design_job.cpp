#include "design/design_job.h"

#include <cstring>

#include "design/band_mapping.h"
#include "design/least_squares.h"
#include "design/pole_placement.h"
#include "design/response_model.h"

namespace design {
namespace {

constexpr int kBandCount = 5;
constexpr int kMapSubSteps = 4;
constexpr int kSearchSubSteps = 6;
constexpr int kLowShelfBand = 0;
constexpr int kHighShelfBand = 4;
constexpr double kLowShelfRangeSplitHz = 75.0;
constexpr int kHighShelfRow = 2;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

bool bandDiffers(const BandSettings::Band& a, const BandSettings::Band& b) {
    return !sameBits(a.gain, b.gain) || !sameBits(a.frequency, b.frequency) ||
           !sameBits(a.shape, b.shape);
}

// Steps 12..29, every bell in every design: the other bells' loading makes a cut bell's pole
// depend on bands that did not change.
bool poleSearchStep(DesignJob& job, int s) {
    job.stepIndex = s + 1;
    const int bell = 1 + (s - kFirstPoleStep) / kSearchSubSteps;
    const Complex z = searchPole(job, bell, (s - kFirstPoleStep) % kSearchSubSteps);
    job.result.poles[bell - 1][0] = z.re;
    job.result.poles[bell - 1][1] = z.im;
    job.nextStepDelay =
        job.sections[bell - 1].potPosition < 0.0 ? kCutSearchDelayFrames : kBoostSearchDelayFrames;
    return false;
}

// Steps 0..11. Unchanged bells keep their section setting and cost no call: the same call
// moves on to the next bell, and past bell 3 into the first pole search step.
bool mapStep(DesignJob& job, int s) {
    while (s < kFirstPoleStep) {
        const int bell = 1 + s / kMapSubSteps;
        if (!job.bandChanged[bell]) {
            s = bell * kMapSubSteps;
            continue;
        }
        mapBand(job, bell, s % kMapSubSteps);
        job.stepIndex = s + 1;
        job.nextStepDelay = kMapStepDelayFrames;
        return false;
    }
    return poleSearchStep(job, s);
}

// The poles are final: decide which fit columns must be accumulated again. Rows of pairs whose
// pole did not move depend only on that pole and the constant basis, so they are kept.
void handOverPoles(DesignJob& job) {
    job.refineIndex = -1;  // an unconverged refinement keeps the searched pole
    int changedPairs = 0;
    for (int k = 0; k < kBellCount; ++k) {
        const Complex p{job.result.poles[k][0], job.result.poles[k][1]};
        const Complex old = job.previousPoles[k];
        const bool changed = job.forceFull || !(p.re == old.re) || !(p.im == old.im);
        job.previousPoles[k] = p;
        job.columnDirty[2 * k] = changed;
        job.columnDirty[2 * k + 1] = changed;
        if (changed) {
            ++changedPairs;
            std::memset(job.crossSums[2 * k], 0, sizeof job.crossSums[0]);
            std::memset(job.crossSums[2 * k + 1], 0, sizeof job.crossSums[0]);
        }
    }
    job.columnDirty[kFitColumnCount - 1] = 1;
    std::memset(job.crossSums[kFitColumnCount - 1], 0, sizeof job.crossSums[0]);
    if (changedPairs >= 2 && job.baseStepDelay == kQuietBaseDelayFrames) {
        job.baseStepDelay = kMovedPolesBaseDelayFrames;
    }
    job.forceFull = 0;
}

// Steps 30..42.
bool poleRefineStep(DesignJob& job, int s) {
    if (s == kConflictStep) {
        checkConflicts(job);
        if (job.refineIndex < 0) job.stepIndex = kPoleHandOverStep;
        return false;
    }
    if (job.refineIndex >= 0) {
        refinePole(job);
        job.nextStepDelay = kRefineDelayFrames;
    }
    if (s == kPoleHandOverStep) handOverPoles(job);
    return false;
}

// Steps 43..252.
bool accumulateStep(DesignJob& job, int s) {
    // Processing before the first reset would reach here without the table; take the shared
    // one (a one-time build) rather than read through a null pointer.
    if (job.basisTable == nullptr) job.basisTable = &sharedBasisTable();
    accumulate(job, s - kFirstGridStep);
    return false;
}

// Steps 253..259.
bool reduceStep(DesignJob& job, int s) {
    const int k = s - kFirstReduceStep;
    reduceColumn(job, k);
    job.nextStepDelay = job.columnDirty[k] ? kReduceDelayFrames : kSkippedReduceDelayFrames;
    return false;
}

// Step 260.
bool solveStep(DesignJob& job) {
    job.stepIndex = -1;
    return solve(job);
}

}  // namespace

void DesignJob::start(const BandSettings& settings, double load) {
    if (stepIndex >= 0) forceFull = 1;
    int changedBands = 0;
    for (int b = 0; b < kBandCount; ++b) {
        bandChanged[b] = forceFull || bandDiffers(settings.bands[b], settingsCopy.bands[b]);
        changedBands += bandChanged[b];
    }
    shelvesChanged = bandChanged[kLowShelfBand] || bandChanged[kHighShelfBand];
    lowShelfRange = settings.bands[kLowShelfBand].frequency >= kLowShelfRangeSplitHz ? 1 : 0;
    const ShelfControl low = shelfControls(settings.bands[kLowShelfBand].gain, lowShelfRange);
    const ShelfControl high = shelfControls(settings.bands[kHighShelfBand].gain, kHighShelfRow);
    lowShelfControl[0] = low.even;
    lowShelfControl[1] = low.odd;
    highShelfControl[0] = high.even;
    highShelfControl[1] = high.odd;
    if (changedBands < 2) {
        baseStepDelay = kQuietBaseDelayFrames;
        fadeLength = kQuietFadeFrames;
    } else {
        baseStepDelay = kBusyBaseDelayFrames;
        fadeLength = kBusyFadeFrames;
    }
    settingsCopy = settings;
    loadResistance = load;
    std::memset(columnGram, 0, sizeof columnGram);
    refineIndex = -1;
    stepIndex = 0;
}

bool DesignJob::step() {
    const int s = stepIndex;
    if (s < 0 || s > kSolveStep) return false;
    if (s < kFirstPoleStep) return mapStep(*this, s);

    stepIndex = s + 1;
    nextStepDelay = baseStepDelay;
    if (s < kConflictStep) return poleSearchStep(*this, s);
    if (s < kFirstGridStep) return poleRefineStep(*this, s);
    if (s < kFirstReduceStep) return accumulateStep(*this, s);
    if (s < kSolveStep) return reduceStep(*this, s);
    return solveStep(*this);
}

bool DesignJob::runToCompletion(const BandSettings& settings, double load) {
    // Both shared constants are built here, off the audio path, under the one-time
    // initialisation of function-local statics (safe against concurrent first use).
    basisTable = &sharedBasisTable();
    sharedGramFactor();
    start(settings, load);
    for (;;) {
        if (stepIndex < 0) return false;
        if (step()) return true;
    }
}

}  // namespace design
