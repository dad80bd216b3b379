// The per-channel filter of filter_runtime.h computed for a run of frames of both channels at
// once. Between two design steps and within one fade phase nothing changes the coefficients, so
// a run takes two passes: the direct path of every frame first, many frames side by side, then
// one recursion over the frames that adds the fixed sections and the resonators to each frame's
// sum while it advances them, with both channels in one vector where the target has double
// lanes.
//
// Each frame's sum keeps the per-sample kernel's order (direct path from the newest input on,
// fixed weights in table order, resonators in order, from an exact 0.0), and every state update
// is the same expression (filter_sections.h), so the output, the states and the history come out
// bit for bit as ChannelFilter::processSample would leave them, on every target.
//
// [audio thread] No allocation, and next to nothing on the stack: hosts give their audio threads
// small stacks, so the run's scratch (about 10 KiB) is a RunScratch the caller owns, a member of
// the FilterEngine.
#pragma once

#include <cstdint>

#include "filter/coefficient_set.h"
#include "filter/filter_runtime.h"
#include "filter/fixed_sections.h"

namespace filter {

// Longest run filtered at once; longer blocks are cut into runs of this length.
inline constexpr std::int32_t kRunFrames = 128;

// A run keeps both channels side by side, element 2 f + channel for frame f.
inline constexpr int kRunLanes = 2 * kRunFrames;

// Older inputs a run reads before its first frame: the direct path reaches 32 frames back.
inline constexpr int kRunOlderInputs = kTapCount - 1;

// Room for the coefficients of both slots in the order a kernel reads them, where the kernel
// lays them out once per run.
inline constexpr int kRunCoefficients = 320;

// Everything a run computes on the way, both channels interleaved as above: its input as one
// linear array (the 32 older inputs, oldest first, then the run's own frames), the sum of each
// frame of the playing slot (the direct path's, then the whole output) and of the other slot
// during a fade. Contents between runs mean nothing.
struct RunScratch {
    alignas(64) double input[2 * (kRunOlderInputs + kRunFrames)];
    alignas(64) double sums[kRunLanes];
    alignas(64) double other[kRunLanes];
    alignas(64) double coefficients[kRunCoefficients];
    // A one-channel run fills the second lane with these states, fed the same input; its
    // result is never used.
    ChannelState spare;
};

// Filters `frames` (1..kRunFrames) input samples of both channels with slots[active], designed
// for the fixed sections `sections`, in one pass whose recursions share one loop, where their
// chains overlap. With `weights` null the other slot stands still; otherwise it runs too and
// frame f is blended towards it by weights[f], which must be greater than 0 for every frame (a
// fade in progress). Equal to calling processSample(in[f], slots, active, weight, sections) on
// each channel for f = 0..frames-1, with the float inputs widened to double and the outputs
// narrowed to float. An input and its output may be the same buffer.
void processRunStereo(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
                      const FixedSections& sections, std::int32_t active, const double* weights,
                      const float* inL, const float* inR, float* outL, float* outR,
                      std::int32_t frames, RunScratch& scratch);

}  // namespace filter
