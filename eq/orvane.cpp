#include "eq/orvane.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "eq/eq_parameters.h"
#include "filter/filter_block.h"

namespace {

constexpr float kTrimStepPerFrame = 0.002f;
constexpr float kTrimSnap = 1e-6f;
constexpr double kQuietPeak = 1e-7;

bool isSilent(const float* samples, std::int32_t frames) {
    // Negative zero is silence; a NaN is not. Whole chunks are tested without an early exit,
    // so the compiler can compare many samples per instruction: a sleeping block costs little
    // more than this scan.
    constexpr std::int32_t kChunk = 32;
    std::int32_t i = 0;
    for (; i + kChunk <= frames; i += kChunk) {
        std::int32_t sounding = 0;
        for (std::int32_t j = 0; j < kChunk; ++j) sounding += samples[i + j] != 0.0f ? 1 : 0;
        if (sounding != 0) return false;
    }
    for (; i < frames; ++i) {
        if (samples[i] != 0.0f) return false;
    }
    return true;
}

}  // namespace

Orvane::Orvane() {
    effectName = "ORVANE";
    vendorName = "Quillmere";
    uniqueId = 0x4F52564E;  // 'ORVN'
    version = 1001;
    initialDelay = filter::kLatencyFrames;
    eq::registerParameters(*this);
}

void Orvane::prepare(std::int32_t, double) { sleepThreshold = eq::kSleepThresholdFrames; }

float Orvane::trimTarget() const { return std::pow(10.0f, plainValue(eq::kTrim) / 20.0f); }

bool Orvane::isQuiescent() const {
    return silentFrames >= eq::kSilenceFrames && engine.fadeRemaining == 0 &&
           engine.job.stepIndex < 0 && engine.left.isSettled(engine.activeSlot) &&
           engine.right.isSettled(engine.activeSlot);
}

void Orvane::reset() {
    resetDone = true;
    asleep = false;
    settingsSeen = false;
    notifyPending = true;
    quietFrames = 0;
    skippedFrames = 0;
    silentFrames = 0;
    trimGain = trimTarget();
    const BandSettings settings = gatherBandSettings();

    // Rebuilt in place: the engine is far too large for a temporary on the audio thread's stack,
    // and trivially destructible, so constructing over it is all a fresh engine takes.
    ::new (static_cast<void*>(&engine)) filter::FilterEngine();
    if (!engine.job.runToCompletion(settings, design::kLoadResistanceOhms)) {
        ::new (static_cast<void*>(&engine)) filter::FilterEngine();
        // With both failing, the slots stay zero (silence) and the next block whose settings
        // differ from the fallback tries again in the background.
        if (!engine.job.runToCompletion(eq::kFallbackSettings, design::kLoadResistanceOhms)) {
            return;
        }
    }
    engine.install(0);
}

void Orvane::process(const AudioBlock& block) {
    if (block.inputs == nullptr || block.outputs == nullptr || block.numInputs < 2 ||
        block.numOutputs < 2) {
        return;
    }
    const float* inL = block.inputs[0];
    const float* inR = block.inputs[1];
    float* outL = block.outputs[0];
    float* outR = block.outputs[1];
    if (inL == nullptr || inR == nullptr || outL == nullptr || outR == nullptr) return;
    const std::int32_t n = block.frames;
    if (n < 1) return;

    if (!resetDone) reset();

    const bool silent = isSilent(inL, n) && isSilent(inR, n);
    const int snapshotCount = std::min<int>(parameterCount(), eq::kSnapshotCount);

    if (silent && asleep) {
        // Reading the cells is most of what a sleeping block would cost, so they are read only
        // after a write; the acquire pairs with the count's release, so a new count comes with
        // the value written before it.
        const std::uint32_t writes = cellWrites.load(std::memory_order_acquire);
        bool unchanged = writes == cellWritesSeen;
        if (!unchanged) {
            unchanged = true;
            for (int k = 0; k < snapshotCount && unchanged; ++k) {
                unchanged = sleepSnapshot[k] == normalizedValue(k);
            }
            if (unchanged) cellWritesSeen = writes;
        }
        if (unchanged) {
            skippedFrames += n;
            std::memset(outL, 0, sizeof(float) * static_cast<std::size_t>(n));
            std::memset(outR, 0, sizeof(float) * static_cast<std::size_t>(n));
            return;
        }
    }

    asleep = false;
    if (skippedFrames != 0) {
        // The slept-through zeros, applied once, so the slow modes resume where they would be.
        engine.left.advanceSlowModes(skippedFrames);
        engine.right.advanceSlowModes(skippedFrames);
        skippedFrames = 0;
    }

    const float target = trimTarget();

    if (engine.fadeRemaining == 0 && engine.job.stepIndex < 0) {
        const std::uint32_t writes = cellWrites.load(std::memory_order_acquire);
        if (!settingsSeen || writes != settingsWritesSeen) {
            const BandSettings settings = gatherBandSettings();
            if (sameBytes(settings, engine.job.settingsCopy)) {
                settingsSeen = true;
                settingsWritesSeen = writes;
            } else {
                engine.job.start(settings, design::kLoadResistanceOhms);
            }
        }
    }

    float peak = 0.0f;
    if (silent && trimGain == target && isQuiescent()) {
        const filter::CoefficientSet& set = engine.slots[engine.activeSlot];
        for (std::int32_t i = 0; i < n; ++i) {
            outL[i] = engine.left.tailSample(set);
            peak = std::max(peak, std::fabs(outL[i]));
        }
        for (std::int32_t i = 0; i < n; ++i) {
            outR[i] = engine.right.tailSample(set);
            peak = std::max(peak, std::fabs(outR[i]));
        }
    } else {
        // The trim ramp does not depend on the filter, so a chunk of trimmed inputs is made
        // first and filtered in runs. Each chunk's inputs are read before its outputs are
        // written: buffers may be shared.
        float trimmedL[filter::kRunFrames];
        float trimmedR[filter::kRunFrames];
        for (std::int32_t first = 0; first < n; first += filter::kRunFrames) {
            const std::int32_t count = std::min(n - first, filter::kRunFrames);
            for (std::int32_t i = 0; i < count; ++i) {
                if (trimGain != target) {
                    const float d = target - trimGain;
                    trimGain += std::clamp(d, -kTrimStepPerFrame, kTrimStepPerFrame);
                    if (std::fabs(target - trimGain) < kTrimSnap) trimGain = target;
                }
                trimmedL[i] = inL[first + i] * trimGain;
                trimmedR[i] = inR[first + i] * trimGain;
            }
            engine.processBlock(trimmedL, trimmedR, outL + first, outR + first, count);
            if (silent) {
                for (std::int32_t i = first; i < first + count; ++i) {
                    peak = std::max(peak, std::max(std::fabs(outL[i]), std::fabs(outR[i])));
                }
            }
        }
        // A NaN or infinity in the input poisons every recursive state for good. Dropping
        // the channel states once the block is done costs this block (already lost) and the
        // filter's memory, and the next finite block plays cleanly; the designs are untouched.
        if (!engine.left.isFinite() || !engine.right.isFinite()) {
            engine.left = filter::ChannelFilter();
            engine.right = filter::ChannelFilter();
        }
    }

    if (!silent) {
        silentFrames = 0;
        quietFrames = 0;
    } else {
        silentFrames = static_cast<std::int32_t>(
            std::min<std::int64_t>(std::int64_t{silentFrames} + n, eq::kSilenceFrames));
        if (peak < kQuietPeak && trimGain == target) {
            quietFrames = isQuiescent() ? quietFrames + n : 0;
        } else {
            quietFrames = 0;
        }
    }

    if (quietFrames >= sleepThreshold) {
        asleep = true;
        // The count first: a write after it, even one the snapshot still catches, shows as a
        // new count, which only costs one reading of the cells.
        cellWritesSeen = cellWrites.load(std::memory_order_acquire);
        for (int k = 0; k < snapshotCount; ++k) sleepSnapshot[k] = normalizedValue(k);
    }

    if (notifyPending) {
        notifyPending = false;
        reportParameters();
    }
}

void Orvane::reportParameters() {
    if (host == nullptr) return;
    const std::int32_t count = parameterCount();
    for (std::int32_t i = 0; i < count; ++i) host->automate(i, normalizedValue(i));
}

bool Orvane::parameterText(std::int32_t index, std::string& text) {
    if (index != eq::kLowShelfFreq) return false;
    text = eq::lowShelfFrequencyHz(normalizedValue(index)) < 100 ? "50" : "100";
    return true;
}

void Orvane::parameterChanged(std::int32_t, float) {
    cellWrites.fetch_add(1, std::memory_order_release);
}

Plugin* createEffect() { return new Orvane(); }
