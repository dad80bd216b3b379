// The filter engine joins the incremental design job to the per-channel filters. It runs at
// most one design step per audio frame, at the pace each step asks for, puts a finished design
// into the inactive one of two coefficient slots and cross-fades from the playing design to the
// new one with a smoothstep curve; after the fade the new slot plays alone.
//
// The effect asks it questions (is it idle, which design plays, for which settings) and gives it
// orders (design these settings, play the tail, skip silence) through the operations below; it
// does not reach into the job or the channels itself.
//
// The design rate. An engine designs and plays for one design rate's tables
// (design/design_rate.h); a fresh one for the default 44100 Hz. To play at a host's rate, at
// switch-on, off the audio thread:
//     tables = design::rateContextFor(hostRate);  // shared, built on a rate's first use
//     engine.useRate(*tables);                    // a fresh engine at that rate
//     engine.designNow(settings);                 // the first design, as at any reset
// and keep `tables` (a shared handle) for as long as the engine plays with them: the engine holds
// only a pointer, so that it stays trivially destructible and never releases memory on the audio
// thread. restart() is the fresh engine of a reset, at the rate it already has. A built context
// is immutable: designs on other threads (a whole design for a load) may read it while the audio
// thread plays.
//
// [audio thread] everything; designNow also from reset on whichever thread resets; useRate at
// switch-on. A fixed-size record: the effect holds one as a member and replaces it in place on
// reset.
#pragma once

#include <cstdint>
#include <type_traits>

#include "design/band_settings.h"
#include "design/design_job.h"
#include "design/design_rate.h"
#include "filter/coefficient_set.h"
#include "filter/filter_block.h"
#include "filter/filter_runtime.h"
#include "filter/fixed_sections.h"

namespace testsupport {
struct EqPeer;
}  // namespace testsupport

namespace eq {

class FilterEngine {
  public:
    // One stereo frame, inputs already trimmed. Runs a design step when one is due, installs a
    // successful result with a fade, then filters both channels.
    void processFrame(float inL, float inR, float& outL, float& outR);

    // The same as processFrame for each of `frames` frames in order, bit for bit: the design
    // steps due in the block run ahead of the filter, which then covers whole runs between the
    // frames where a design is installed or a fade ends. The inputs must not overlap the
    // outputs.
    void processBlock(const float* inL, const float* inR, float* outL, float* outR,
                      std::int32_t frames);

    // ---- the design rate ----
    // A fresh engine (as constructed) that designs and plays for `rate` from now on; `rate` must
    // outlive its use. Not on the audio thread while it plays.
    void useRate(const design::RateContext& rate);
    // A fresh engine at the design rate this one has: what a reset starts from.
    void restart();
    // The tables this engine designs and plays with.
    const design::RateContext& rateContext() const { return job.rateContext(); }
    // The fixed sections its coefficient sets are designed for: what their response needs.
    const filter::FixedSections& fixedSections() const { return rateContext().sections; }

    // ---- what the effect asks and orders ----
    // No design and no cross-fade running: the active slot plays alone.
    bool idle() const { return fadeRemaining == 0 && job.stepIndex < 0; }
    // A paced design is running.
    bool designing() const { return job.stepIndex >= 0; }
    // A cross-fade between the slots is running.
    bool fading() const { return fadeRemaining != 0; }
    // The design that drives the output.
    const filter::CoefficientSet& activeSet() const { return slots[activeSlot]; }
    // The settings of the design last started or made at once.
    const design::BandSettings& designedSettings() const { return job.settingsCopy; }
    // How many designs have become the one playing alone (a design made at once, a fade that
    // ended): when it moves, the effect publishes the playing set again. A reference rather than
    // a copy: GCC then compiles the effect's process() as tightly as a read of the field (with
    // a copy it allocates that function's registers worse, a few instructions a block).
    const std::uint32_t& playingChangeCount() const { return playingChanges; }
    // Begins a paced design of `settings` with the circuit's load; the active slot plays on
    // until the design is faded in. Meant for an idle engine.
    void startDesign(const design::BandSettings& settings);
    // Designs `settings` at once and installs the result into slot 0, the active slot of a
    // fresh engine. False, with nothing installed, when the design fails.
    bool designNow(const design::BandSettings& settings);
    // The fast states of both channels have died away in the active slot.
    bool settled() const;
    // `frames` frames of both channels from the two slowest fixed sections alone, the rest of
    // the filter having died away, a zero always as +0.0; returns the largest magnitude written.
    float playTail(float* outL, float* outR, std::int32_t frames);
    // `frames` frames of zero input, answered elsewhere, applied to the slow modes at once.
    void skipSilence(std::int64_t frames);
    // A NaN or infinity that reached the filter poisons every recursive state for good: drop
    // both channels' states (never the designs) when any of them is not finite.
    void dropNonFiniteStates();

    // ---- for benchmarks that hold the engine in one state while they time it ----
    // Between blocks, never on behalf of a host. Ends a running cross-fade where it stands,
    // without swapping the slots: the active slot plays on alone.
    void dropFade() { fadeRemaining = 0; }
    // Starts a cross-fade to the other slot, as long as the last design's, whatever that slot
    // holds.
    void restartFade() { fadeRemaining = job.fadeLength; }

  private:
    friend struct testsupport::EqPeer;

    // Copies the job's result into slots[slot] and starts that slot's resonators from the
    // active slot's states, kept in full while a pole moved by at most half its margin (its
    // distance to the unit circle) and dropped to zero once it moved by twice that, and rescaled
    // by the ratio of the margins. Only after a design reported success.
    void install(std::int32_t slot);
    // Step 1 of a frame: counts down to the next design step and runs it when due.
    void paceDesign();
    // The pacing of frames paced..end-1 of a block at once: runs every design step due there, in
    // order, and stops after one that finished a design, returning its frame (where the result
    // must be installed); -1 when none did. Advances `paced` past the last frame it covered.
    std::int32_t stepAhead(std::int32_t& paced, std::int32_t end);
    // Filters `run` frames (1..kRunFrames) in which neither the coefficients nor the fade's
    // phase change, then counts them off the fade.
    void filterRun(const float* inL, const float* inR, float* outL, float* outR, std::int32_t run);
    // The cross-fade weight of a frame with `remaining` fade frames left, 0 when none runs.
    double fadeWeight(std::int32_t remaining) const;

    // ---- fields, in declaration order ----
    design::DesignJob job;
    filter::CoefficientSet slots[2] = {};
    filter::ChannelFilter left;
    filter::ChannelFilter right;
    std::int32_t activeSlot = 0;     // the slot that drives the output
    std::int32_t fadeRemaining = 0;  // frames left in the running cross-fade, 0 when none runs
    std::int32_t stepCountdown = 0;  // frames left until the next design step
    // Counts the designs that have become the one playing alone, for playingChangeCount().
    std::uint32_t playingChanges = 0;
    // processBlock's working memory: kept here rather than on the audio thread's small stack.
    filter::RunScratch scratch;
};

// reset() rebuilds the engine in place with placement new; nothing may need destroying.
static_assert(std::is_trivially_destructible_v<FilterEngine>);

}  // namespace eq
