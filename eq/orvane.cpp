#include "eq/orvane.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "design/design_job.h"
#include "design/design_rate.h"
#include "filter/coefficient_response.h"
#include "filter/filter_block.h"
#include "numeric/elementary.h"
#include "plugin/silence.h"

namespace eq {
namespace {

// The rate the stored filter constants are made for: the default edition's design rate, at
// which the frame counts below are the equalizer's own.
constexpr double kReferenceRate = filter::kSampleRate;
constexpr float kTrimStepAtReference = 0.002f;  // per frame at the reference rate
constexpr float kTrimSnap = 1e-6f;
constexpr double kQuietPeak = 1e-7;

// The flat design reset falls back on when the current settings cannot be designed.
constexpr design::BandSettings kFallbackSettings = {{
    {0.0, 50.0, kShelfShape},
    {0.0, 80.0, 0.5},
    {0.0, 800.0, 0.5},
    {0.0, 12000.0, 0.5},
    {0.0, kHighShelfFrequencyHz, kShelfShape},
}};

}  // namespace

FrameTimes frameTimesAt(double designRate) {
    FrameTimes t;
    t.silenceFrames = static_cast<std::int32_t>(std::lround(designRate));
    t.sleepThresholdFrames = t.silenceFrames + filter::kLatencyFrames;
    // The ratio rounds to 1 exactly at the reference rate: the default edition's step, to the bit.
    t.trimStepPerFrame = kTrimStepAtReference * static_cast<float>(kReferenceRate / designRate);
    t.bypassFadeFrames = design::fadeLengthsAt(designRate).quiet;
    return t;
}

double designRateFor(Edition edition, double hostRate) {
    return edition == Edition::Default ? kReferenceRate : design::designRateFor(hostRate);
}

Orvane::Orvane(Edition edition) : edition(edition) {
    // eq::identity(), the record: the base class has an identity() of its own.
    setIdentity(eq::identity(edition));
    plugin::Properties& properties = declaredProperties();
    properties.initialDelay = filter::kLatencyFrames;
    properties.fadeFrames = times.bypassFadeFrames;
    for (int k = 0; k < kParameterCount; ++k) addParameter(parameterDescriptor(k));
    // The default rate's tables belong to the process and are built on their first use: here,
    // on the thread that makes the effect, and not in the first block of a host that sends audio
    // without ever switching the effect on (building them allocates and takes a static guard).
    static_cast<void>(design::defaultRateContext());
}

void Orvane::switchingOn(double sampleRate) {
    const double wanted = designRateFor(edition, sampleRate);
    if (wanted == rate) return;
    // The new rate's tables: built here on the rate's first use (two to four million
    // instructions and about 390 kB), shared with every other instance at that rate. Should they
    // fail to build, the effect stays at the rate it has.
    std::shared_ptr<const design::RateContext> next;
    try {
        next = design::rateContextFor(wanted);
    } catch (...) {
        return;
    }
    if (next == nullptr) return;
    engine->useRate(*next);
    playingSections.store(&next->sections, std::memory_order_release);
    rate = next->rate;
    // Exchanged whole: a load on another thread may be taking its own hold of them.
    retiredTables = std::atomic_exchange(&tables, std::move(next));
    times = frameTimesAt(rate);
    declaredProperties().fadeFrames = times.bypassFadeFrames;
    // What a load designed at the old rate is not what a reset at the new one makes.
    rateChanges.fetch_add(1, std::memory_order_release);
}

void Orvane::prepare(std::int32_t, double) {}

float Orvane::trimTarget() {
    const float plain = plainValue(kTrim);
    if (!(plain == trimPlainSeen)) {
        trimPlainSeen = plain;
        trimLinear = numeric::powf(10.0f, plain / 20.0f);
    }
    return trimLinear;
}

bool Orvane::isQuiescent() const {
    return silentFrames >= times.silenceFrames && engine->idle() && engine->settled();
}

void Orvane::designFresh(FilterEngine& target, const design::BandSettings& settings) {
    if (!target.designNow(settings)) {
        target.restart();
        // With the fallback failing too, the slots stay zero (silence) and the next block whose
        // settings differ from the fallback tries again in the background.
        target.designNow(kFallbackSettings);
    }
}

void Orvane::prepareReset() {
    if (!preparedReset.claim()) return;  // another load builds: the reset designs, as it may
    preparedEpoch = rateChanges.load(std::memory_order_acquire);
    // The design rate's tables, held for as long as the design runs: a switch-on meanwhile may
    // let go of them (and makes the design one the reset will not install).
    const std::shared_ptr<const design::RateContext> held = std::atomic_load(&tables);
    preparedSettings = gatherBandSettings();
    // A fresh engine at the rate the playing one has, as restart() makes it.
    if (held != nullptr) {
        spare->useRate(*held);
    } else {
        ::new (static_cast<void*>(spare)) FilterEngine;
    }
    designFresh(*spare, preparedSettings);
    preparedReset.publish();
}

bool Orvane::installPrepared(const design::BandSettings& settings) {
    if (!preparedReset.take()) return false;
    // A fresh engine designed for these very settings at this design rate is, bit for bit, what
    // designing them here would make. A value that moved since the load does not fit.
    const bool fits = design::sameBytes(preparedSettings, settings) &&
                      preparedEpoch == rateChanges.load(std::memory_order_relaxed);
    if (fits) {
        FilterEngine* const played = engine;
        engine = spare;
        spare = played;
        ++preparedInstalls;
    }
    preparedReset.done();
    return fits;
}

void Orvane::reset() {
    asleep = false;
    settingsSeen = false;
    notifyPending = true;
    quietFrames = 0;
    skippedFrames = 0;
    silentFrames = 0;
    trimGain = trimTarget();
    const design::BandSettings settings = gatherBandSettings();
    if (!installPrepared(settings)) {
        // Rebuilt in place at its design rate: the engine is far too large for a temporary on
        // the audio thread's stack, and trivially destructible, so constructing over it is all
        // a fresh engine takes. Every field gets its reset value; the working memory that has
        // none (the run scratch, the fit's kept column values) is written before it is read,
        // and left alone.
        engine->restart();
        designFresh(*engine, settings);
    }
    // Whatever plays now, silence included, is what a picture of the response must show.
    publishPlaying();
}

void Orvane::publishPlaying() {
    playing.publish(engine->activeSet());
    playingChangesSeen = engine->playingChangeCount();
}

std::uint32_t Orvane::readResponse(const double* frequenciesHz, std::int32_t count,
                                   double sampleRate, double* gainsDb, double* phasesDeg) const {
    if (frequenciesHz == nullptr || gainsDb == nullptr || count < 1 || !(sampleRate > 0.0)) {
        return 0;
    }
    // The sections first: they change only at a switch-on, before the set of that rate is
    // published.
    const filter::FixedSections& sections = *playingSections.load(std::memory_order_acquire);
    filter::CoefficientSet set;
    const std::uint32_t version = playing.read(set);
    if (version == 0) return 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const filter::ResponseValue value =
            filter::responseAt(set, filter::unitPoint(frequenciesHz[i], sampleRate), sections);
        gainsDb[i] = filter::gainDb(value);
        if (phasesDeg != nullptr) phasesDeg[i] = filter::phaseDeg(value);
    }
    return version;
}

void Orvane::process(const plugin::AudioBlock& block) {
    if (block.inputs == nullptr || block.outputs == nullptr || block.numInputs < 2 ||
        block.numOutputs < 2) {
        return;
    }
    const Channels io{block.inputs[0], block.inputs[1], block.outputs[0], block.outputs[1]};
    if (io.inL == nullptr || io.inR == nullptr || io.outL == nullptr || io.outR == nullptr) return;
    const std::int32_t n = block.frames;
    if (n < 1) return;

    // Negative zero is silence; a NaN is not. A sleeping block costs little more than this scan.
    const bool silent = plugin::isSilent(io.inL, n) && plugin::isSilent(io.inR, n);
    if (silent && asleep && sleepThrough(io, n)) return;
    wake();

    const float target = trimTarget();
    if (engine->idle()) handOverSettings();

    const bool tail = silent && trimGain == target && isQuiescent();
    const float peak =
        tail ? engine->playTail(io.outL, io.outR, n) : playFiltered(io, n, target, silent);

    // A fade that ended in this block leaves another set playing alone.
    if (engine->playingChangeCount() != playingChangesSeen) publishPlaying();

    countSilence(silent, peak, target, n);
    if (quietFrames >= times.sleepThresholdFrames) fallAsleep();

    if (notifyPending) {
        notifyPending = false;
        reportParameters();
    }
}

bool Orvane::snapshotHolds() const {
    const int count = std::min<int>(parameterCount(), kSnapshotCount);
    for (int k = 0; k < count; ++k) {
        if (!(sleepSnapshot[k] == normalizedValue(k))) return false;
    }
    return true;
}

bool Orvane::snapshotHoldsAfter(std::uint32_t writes) {
    if (!snapshotHolds()) return false;
    cellWritesSeen = writes;
    return true;
}

bool Orvane::sleepThrough(const Channels& io, std::int32_t frames) {
    // Reading the cells is most of what a sleeping block would cost, so they are read only
    // after a write; the acquire pairs with the count's release, so a new count comes with
    // the value written before it.
    const std::uint32_t writes = cellWrites.load(std::memory_order_acquire);
    if (writes != cellWritesSeen && !snapshotHoldsAfter(writes)) return false;
    skippedFrames += frames;
    // The block driver has zeroed every output that is not also an input; only an in-place
    // buffer still holds its (silent, but perhaps negative-zero) input.
    if (io.outL == io.inL || io.outL == io.inR) plugin::writeSilence(io.outL, frames);
    if (io.outR == io.inL || io.outR == io.inR) plugin::writeSilence(io.outR, frames);
    return true;
}

void Orvane::wake() {
    asleep = false;
    if (skippedFrames == 0) return;
    // The slept-through zeros, applied once, so the slow modes resume where they would be.
    engine->skipSilence(skippedFrames);
    skippedFrames = 0;
}

void Orvane::handOverSettings() {
    const std::uint32_t writes = cellWrites.load(std::memory_order_acquire);
    if (settingsSeen && writes == settingsWritesSeen) return;
    // Values a load is writing belong to the reset it leaves for the next block: a paced design
    // of them started here would be thrown away, its first steps costing this block about what
    // the load saves it.
    if (valuesPending()) return;
    const design::BandSettings settings = gatherBandSettings();
    if (design::sameBytes(settings, engine->designedSettings())) {
        settingsSeen = true;
        settingsWritesSeen = writes;
    } else {
        engine->startDesign(settings);
    }
}

void Orvane::applyTrim(const float* inL, const float* inR, float* outL, float* outR,
                       std::int32_t count, float target) {
    const float step = times.trimStepPerFrame;
    for (std::int32_t i = 0; i < count; ++i) {
        if (trimGain != target) {
            const float d = target - trimGain;
            trimGain += std::clamp(d, -step, step);
            if (std::fabs(target - trimGain) < kTrimSnap) trimGain = target;
        }
        outL[i] = inL[i] * trimGain;
        outR[i] = inR[i] * trimGain;
    }
}

float Orvane::playFiltered(const Channels& io, std::int32_t frames, float target, bool silent) {
    // The trim ramp does not depend on the filter, so a chunk of trimmed inputs is made first
    // and filtered in runs. Each chunk's inputs are read before its outputs are written:
    // buffers may be shared.
    float trimmedL[filter::kRunFrames];
    float trimmedR[filter::kRunFrames];
    float peak = 0.0f;
    for (std::int32_t first = 0; first < frames; first += filter::kRunFrames) {
        const std::int32_t count = std::min(frames - first, filter::kRunFrames);
        applyTrim(io.inL + first, io.inR + first, trimmedL, trimmedR, count, target);
        float* outL = io.outL + first;
        float* outR = io.outR + first;
        engine->processBlock(trimmedL, trimmedR, outL, outR, count);
        if (silent) {
            for (std::int32_t i = 0; i < count; ++i) {
                peak = std::max(peak, std::max(std::fabs(outL[i]), std::fabs(outR[i])));
            }
        }
    }
    // A NaN or infinity in the input has poisoned the recursive states for good. Dropping them
    // once the block is done costs this block (already lost) and the filter's memory, and the
    // next finite block plays cleanly.
    engine->dropNonFiniteStates();
    return peak;
}

void Orvane::countSilence(bool silent, float peak, float target, std::int32_t frames) {
    if (!silent) {
        silentFrames = 0;
        quietFrames = 0;
        return;
    }
    silentFrames = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{silentFrames} + frames, times.silenceFrames));
    if (peak < kQuietPeak && trimGain == target) {
        quietFrames = isQuiescent() ? quietFrames + frames : 0;
    } else {
        quietFrames = 0;
    }
}

void Orvane::fallAsleep() {
    asleep = true;
    // The count first: a write after it, even one the snapshot still catches, shows as a new
    // count, which only costs one reading of the cells.
    cellWritesSeen = cellWrites.load(std::memory_order_acquire);
    const int count = std::min<int>(parameterCount(), kSnapshotCount);
    for (int k = 0; k < count; ++k) sleepSnapshot[k] = normalizedValue(k);
}

void Orvane::reportParameters() {
    plugin::HostLink* host = hostLink();
    if (host == nullptr) return;
    const std::int32_t count = parameterCount();
    for (std::int32_t i = 0; i < count; ++i) host->automate(i, normalizedValue(i));
}

bool Orvane::parameterText(std::int32_t index, std::string& text) {
    if (index != kLowShelfFreq) return false;
    text = lowShelfFrequencyHz(normalizedValue(index)) < 100 ? "50" : "100";
    return true;
}

void Orvane::parameterChanged(std::int32_t, float) {
    cellWrites.fetch_add(1, std::memory_order_release);
}

}  // namespace eq

namespace {

template <eq::Edition kEdition>
plugin::Plugin* createEdition() {
    return new eq::Orvane(kEdition);
}

}  // namespace

// The table plugin/ declares for the entry points: this library's effects are the equalizer's
// two editions, the default one first (descriptor 0 and orvane.so; descriptor 1 and the any-rate
// library). The order is the LV2 binary's interface: it never changes.
plugin::EffectEntry plugin::libraryEffect(std::int32_t index) {
    switch (index) {
        case 0:
            return {&createEdition<eq::Edition::Default>, &eq::identity(eq::Edition::Default)};
        case 1:
            return {&createEdition<eq::Edition::AnyRate>, &eq::identity(eq::Edition::AnyRate)};
        default:
            return {};
    }
}
