// The per-channel filter of filter_runtime.h computed for a run of frames of both channels at
// once. Between two design steps and within one fade phase nothing changes the coefficients, and
// the recursive states depend only on the input, so each tile of a run takes two passes: a tight
// recursion over its frames that records every state each frame reads, then the weighted sums
// of all its frames and channels side by side, one accumulator lane per frame and channel.
//
// Each frame's sum keeps the per-sample kernel's order (direct path from the newest input on,
// fixed weights in table order, resonators in order, from an exact 0.0), and every state update
// is the same expression, so the output, the states and the history come out bit for bit as
// ChannelFilter::processSample would leave them, on every target.
//
// [audio thread] No allocation, and next to nothing on the stack: hosts give their audio threads
// small stacks, so the run's scratch (about 16 KiB) is a RunScratch the caller owns, a member of
// the FilterEngine.
#pragma once

#include <cstdint>

#include "filter/coefficient_set.h"
#include "filter/filter_runtime.h"

namespace filter {

// Longest run filtered at once; longer blocks are cut into runs of this length.
inline constexpr std::int32_t kRunFrames = 128;

// A run keeps both channels side by side, element 2 f + channel for frame f: the left and right
// values of one quantity at two consecutive frames fill one four-double vector of the sums.
inline constexpr int kRunLanes = 2 * kRunFrames;

// The recursion records the states of this many frames at a time, and the sums read them back
// before the next such tile: few enough that a tile's states stay in the first-level cache next
// to the host's buffers and everything else a run touches.
inline constexpr int kTraceFrames = 16;

// A tile's rows of states are padded by a cache line, so that no two rows lie a multiple of
// 4 KiB apart, where the processor mistakes loads for dependent on unrelated stores.
inline constexpr int kTraceStride = 2 * kTraceFrames + 8;

// Older inputs a run reads before its first frame: the direct path reaches 32 frames back.
inline constexpr int kRunOlderInputs = kTapCount - 1;

// Everything a run computes on the way: its input as one linear array (the 32 older inputs,
// oldest first, then the run's own frames), and for one tile of frames every state each frame
// reads, as it was before the frame's own update, one row per state; all of them in the
// interleaved order above. Contents between runs mean nothing.
struct RunScratch {
    alignas(64) double input[2 * (kRunOlderInputs + kRunFrames)];
    alignas(64) double fixed[kFixedCount][kTraceStride];
    // [0 the active slot, 1 the other][resonator][lane]
    alignas(64) double resonatorRe[2][kResonatorCount][kTraceStride];
    alignas(64) double resonatorIm[2][kResonatorCount][kTraceStride];
    alignas(64) double sums[kRunLanes];
    alignas(64) double other[kRunLanes];
    // A one-channel run fills the second lane with this channel, fed the same input; its
    // result is never used.
    ChannelFilter spare;
};

// Filters `frames` (1..kRunFrames) input samples of one channel with slots[active]. With
// `weights` null the other slot stands still; otherwise it runs too and frame f is blended
// towards it by weights[f], which must be greater than 0 for every frame (a fade in progress).
// Equal to calling processSample(in[f], slots, active, weight) for f = 0..frames-1, with the
// float inputs widened to double and the outputs narrowed to float. `in` and `out` may be the
// same buffer.
void processRun(ChannelFilter& channel, const CoefficientSet slots[2], std::int32_t active,
                const double* weights, const float* in, float* out, std::int32_t frames,
                RunScratch& scratch);

// The same with the outputs kept in double, as processSample returns them.
void processRun(ChannelFilter& channel, const CoefficientSet slots[2], std::int32_t active,
                const double* weights, const float* in, double* out, std::int32_t frames,
                RunScratch& scratch);

// Both channels of a run in one pass, `weights` as for processRun: equal to processRun on each
// channel. Their recursions share one loop, where their chains overlap.
void processRunStereo(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
                      std::int32_t active, const double* weights, const float* inL,
                      const float* inR, float* outL, float* outR, std::int32_t frames,
                      RunScratch& scratch);
void processRunStereo(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
                      std::int32_t active, const double* weights, const float* inL,
                      const float* inR, double* outL, double* outR, std::int32_t frames,
                      RunScratch& scratch);

}  // namespace filter
