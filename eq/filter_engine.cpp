#include "eq/filter_engine.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "filter/filter_block.h"

namespace eq {

namespace {

constexpr std::int32_t kShortRunFrames = 8;

double magnitude(const double (&z)[2]) { return std::sqrt(z[0] * z[0] + z[1] * z[1]); }

}  // namespace

void FilterEngine::paceDesign() {
    if (job.stepIndex < 0) return;
    --stepCountdown;
    if (stepCountdown > 0) return;
    if (job.step()) {
        install(1 - activeSlot);
        fadeRemaining = job.fadeLength;
        stepCountdown = job.stepIndex < 0 ? 0 : job.nextStepDelay;
    } else if (job.stepIndex < 0) {
        stepCountdown = 0;  // ended without a result: the active slot plays on
    } else {
        stepCountdown = job.nextStepDelay;
    }
}

double FilterEngine::fadeWeight(std::int32_t remaining) const {
    return design::fadeWeight(remaining, job.fadeLength);
}

void FilterEngine::processFrame(float inL, float inR, float& outL, float& outR) {
    paceDesign();
    const double weight = fadeWeight(fadeRemaining);

    const filter::FixedSections& sections = fixedSections();
    outL = static_cast<float>(left.processSample(inL, slots, activeSlot, weight, sections));
    outR = static_cast<float>(right.processSample(inR, slots, activeSlot, weight, sections));

    if (fadeRemaining != 0 && --fadeRemaining == 0) {
        activeSlot = 1 - activeSlot;
        ++playingChanges;
    }
}

std::int32_t FilterEngine::stepAhead(std::int32_t& paced, std::int32_t end) {
    while (job.stepIndex >= 0) {
        // processFrame counts down first and steps when the count reaches 0 or less: the next
        // step falls in the frame where the countdown runs out, and at once when it already has.
        const std::int32_t wait = std::max(stepCountdown, 1);
        if (wait > end - paced) {
            stepCountdown -= end - paced;
            paced = end;
            return -1;
        }
        const std::int32_t frame = paced + wait - 1;
        paced = frame + 1;
        const bool designed = job.step();
        // A design that ended, with or without a result, leaves nothing to count down to.
        stepCountdown = job.stepIndex < 0 ? 0 : job.nextStepDelay;
        if (designed) return frame;
    }
    paced = end;
    return -1;
}

void FilterEngine::filterRun(const float* inL, const float* inR, float* outL, float* outR,
                             std::int32_t run) {
    // Every frame of a fade has a positive weight (t is at least 1 / fadeLength), so the other
    // slot runs in each of them, as it does frame by frame.
    const design::RateContext& rate = job.rateContext();
    double weights[filter::kRunFrames];
    const double* blend = nullptr;
    if (fadeRemaining != 0) {
        blend = fadeRemaining <= job.fadeLength ? rate.fadeCurve(job.fadeLength) : nullptr;
        if (blend != nullptr) {
            blend += job.fadeLength - fadeRemaining;
        } else {
            for (std::int32_t f = 0; f < run; ++f) weights[f] = fadeWeight(fadeRemaining - f);
            blend = weights;
        }
    }
    if (run < kShortRunFrames) {
        // Around an install or the end of a fade a run may be a frame or two: the per-sample
        // kernel is cheaper there than setting up a run, and computes the same.
        for (std::int32_t f = 0; f < run; ++f) {
            const double w = blend != nullptr ? blend[f] : 0.0;
            const double yl = left.processSample(inL[f], slots, activeSlot, w, rate.sections);
            const double yr = right.processSample(inR[f], slots, activeSlot, w, rate.sections);
            outL[f] = static_cast<float>(yl);
            outR[f] = static_cast<float>(yr);
        }
    } else {
        filter::processRunStereo(left, right, slots, rate.sections, activeSlot, blend, inL, inR,
                                 outL, outR, run, scratch);
    }
    if (fadeRemaining != 0) {
        fadeRemaining -= run;
        if (fadeRemaining == 0) {
            activeSlot = 1 - activeSlot;
            ++playingChanges;
        }
    }
}

void FilterEngine::processBlock(const float* inL, const float* inR, float* outL, float* outR,
                                std::int32_t frames) {
    // A design step reads and writes only the job: nothing the filter uses changes until a
    // finished design is installed. So the steps due in this block run first, all together, and
    // the filter then covers whole runs between the frames that do change it: the install, which
    // must see the active slot's resonator states as they are at its frame, and the end of a
    // fade, where the slot flips.
    std::int32_t paced = 0;       // frames of this block whose design pacing is done
    std::int32_t installAt = -1;  // the frame whose step finished a design, while pending
    for (std::int32_t i = 0; i < frames;) {
        if (installAt < 0 && paced < frames) installAt = stepAhead(paced, frames);
        if (installAt == i) {
            install(1 - activeSlot);
            fadeRemaining = job.fadeLength;
            installAt = -1;
            continue;  // a design that went on (never after a success) paces on from here
        }
        std::int32_t run = std::min(frames - i, filter::kRunFrames);
        if (installAt >= 0) run = std::min(run, installAt - i);
        if (fadeRemaining > 0) run = std::min(run, fadeRemaining);
        filterRun(inL + i, inR + i, outL + i, outR + i, run);
        i += run;
    }
}

void FilterEngine::install(std::int32_t slot) {
    const std::int32_t from = activeSlot;
    slots[slot] = job.result;
    for (int k = 0; k < filter::kResonatorCount; ++k) {
        const double* oldPole = slots[from].poles[k];
        double* newPole = slots[slot].poles[k];
        const double marginOld = design::poleMargin(slots[from].poles[k]);
        const double marginNew = design::poleMargin(slots[slot].poles[k]);
        const double move[2] = {newPole[0] - oldPole[0], newPole[1] - oldPole[1]};
        const double margin = std::min(marginOld, marginNew);

        // A resonator state belongs to its pole: it carries over while the pole barely moved
        // and fades out as the move approaches twice the distance to the unit circle. Slots
        // hold residues times the margin (the design scales them), so the margin ratio keeps
        // residue times state continuous. A pole on or outside the circle cannot come from a
        // successful design; its state starts from zero rather than dividing by a non-positive
        // margin.
        double keep = 0.0;
        if (margin > 0.0) {
            const double c = std::clamp((2.0 - magnitude(move) / margin) / 1.5, 0.0, 1.0);
            keep = c * marginOld / marginNew;
        }

        for (filter::ChannelFilter* channel : {&left, &right}) {
            channel->carryResonator(from, slot, k, keep);
        }
    }
}

void FilterEngine::startDesign(const design::BandSettings& settings) {
    job.start(settings, design::kLoadResistanceOhms);
}

bool FilterEngine::designNow(const design::BandSettings& settings) {
    if (!job.runToCompletion(settings, design::kLoadResistanceOhms)) return false;
    install(0);
    ++playingChanges;
    return true;
}

bool FilterEngine::settled() const {
    return left.isSettled(activeSlot) && right.isSettled(activeSlot);
}

float FilterEngine::playTail(float* outL, float* outR, std::int32_t frames) {
    const filter::CoefficientSet& set = activeSet();
    const filter::FixedSections& sections = fixedSections();
    float peak = 0.0f;
    // A section whose gain is negative answers a state of +0.0 with -0.0, and after a silence
    // that began at a reset every state is zero. Adding +0.0 turns -0.0 into +0.0 and leaves
    // every other value as it is, so silence keeps the bits it has on the filter's path and
    // in sleep.
    for (std::int32_t i = 0; i < frames; ++i) {
        outL[i] = left.tailSample(set, sections) + 0.0f;
        peak = std::max(peak, std::fabs(outL[i]));
    }
    for (std::int32_t i = 0; i < frames; ++i) {
        outR[i] = right.tailSample(set, sections) + 0.0f;
        peak = std::max(peak, std::fabs(outR[i]));
    }
    return peak;
}

void FilterEngine::skipSilence(std::int64_t frames) {
    const filter::FixedSections& sections = fixedSections();
    left.advanceSlowModes(frames, sections);
    right.advanceSlowModes(frames, sections);
}

void FilterEngine::useRate(const design::RateContext& rate) {
    ::new (static_cast<void*>(this)) FilterEngine;
    job.useRate(rate);
}

void FilterEngine::restart() {
    const design::RateContext* rate = job.rate;
    ::new (static_cast<void*>(this)) FilterEngine;
    if (rate != nullptr) job.useRate(*rate);
}

void FilterEngine::dropNonFiniteStates() {
    if (left.isFinite() && right.isFinite()) return;
    left = filter::ChannelFilter();
    right = filter::ChannelFilter();
}

}  // namespace eq
