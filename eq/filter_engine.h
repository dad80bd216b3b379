// The filter engine joins the incremental design job to the per-channel filters. It runs at
// most one design step per audio frame, at the pace each step asks for, puts a finished design
// into the inactive one of two coefficient slots and cross-fades from the playing design to the
// new one with a smoothstep curve; after the fade the new slot plays alone.
//
// [audio thread] processFrame and install; install also from reset on whichever thread resets.
// A fixed-size record: the effect holds one as a member and replaces it in place on reset.
#pragma once

#include <cstdint>
#include <type_traits>

#include "design/band_settings.h"
#include "design/design_job.h"
#include "filter/coefficient_set.h"
#include "filter/filter_block.h"
#include "filter/filter_runtime.h"

class Plugin;

namespace filter {

struct FilterEngine {
    design::DesignJob job;
    CoefficientSet slots[2] = {};
    ChannelFilter left;
    ChannelFilter right;
    std::int32_t activeSlot = 0;     // the slot that drives the output
    std::int32_t fadeRemaining = 0;  // frames left in the running cross-fade, 0 when none runs
    std::int32_t stepCountdown = 0;  // frames left until the next design step
    // processBlock's working memory: kept here rather than on the audio thread's small stack.
    RunScratch scratch;

    // One stereo frame, inputs already trimmed. Runs a design step when one is due, installs a
    // successful result with a fade, then filters both channels.
    void processFrame(float inL, float inR, float& outL, float& outR);

    // The same as processFrame for each of `frames` frames in order, bit for bit, computed in
    // runs between the frames where a design step falls or a fade begins or ends. The inputs
    // must not overlap the outputs.
    void processBlock(const float* inL, const float* inR, float* outL, float* outR,
                      std::int32_t frames);

    // Copies the job's result into slots[slot], scales its residues by each pole's distance to
    // the unit circle, and starts that slot's resonators from the active slot's states, kept in
    // full while a pole moved by at most half its margin and dropped to zero once it moved by
    // twice that. Only after a design reported success.
    void install(std::int32_t slot);

  private:
    // Step 1 of a frame: counts down to the next design step and runs it when due.
    void paceDesign();
    // The cross-fade weight of a frame with `remaining` fade frames left, 0 when none runs.
    double fadeWeight(std::int32_t remaining) const;
};

// reset() rebuilds the engine in place with placement new; nothing may need destroying.
static_assert(std::is_trivially_destructible_v<FilterEngine>);

}  // namespace filter

namespace eq {

// The band controls of the current parameter values: plain values widened to double, the shelf
// gains rounded to 0.1 dB (halves away from zero, so a tiny cut gathers as -0.0), the low shelf
// at 50 or 100 Hz by the rule of its value text, the high shelf fixed at 10 kHz.
// [audio thread] reads the value cells one after another without a lock.
BandSettings gatherBandSettings(const Plugin& plugin);

}  // namespace eq
