// What every run kernel of filter_block.h shares: the run's input gathered from the histories,
// the history written back, the outputs narrowed, the direct path's blocks, and the shape of a
// run around the kernel's own passes. The kernels themselves live one per instruction-set
// family, and filter_block_kernels.h picks the target's:
//   filter_block_portable.h  plain doubles, for any target without a kernel of its own
//   filter_block_armhf.h     the same with its direct path in VFP code, for 32-bit ARM
//   filter_block_arm64.h     the 64-bit ARM vector unit, both channels in one vector
//   filter_block_x86.h       SSE2, and once more for AVX2 in filter_block_wide.cpp
// All of it is templates with internal linkage: each unit that includes it gets its own copy,
// built for its own instruction set, and nothing here may be shared between them.
//
// [audio thread] No allocation; the run's memory is the caller's RunScratch.
#pragma once

#include <cstdint>

#include "filter/filter_block.h"
#include "filter/filter_sections.h"

// Helpers are always inlined, so that each version of the run compiles them for its own
// instruction set, and no vector ever crosses a call (its calling convention would differ
// between the versions).
#define ORVANE_INLINE inline __attribute__((always_inline))

namespace filter {

namespace {

constexpr int kOlderInputs = kRunOlderInputs;

// The recursive parts are fed the input of 16 frames before each frame.
constexpr int kDelayedOffset = 2 * (kOlderInputs - kLatencyFrames);

// A pointer the compiler must assume changed: loads through it stay where they are written,
// inside the loop that needs them, rather than being hoisted out of it into registers that
// the loop's own values need.
template <typename T>
ORVANE_INLINE const T* opaque(const T* p) {
    asm("" : "+r"(p));
    return p;
}

// The run's input: for each channel its 32 older inputs from the history, oldest first, then
// the run's own frames widened to double, the channels interleaved.
ORVANE_INLINE void gatherInput(const ChannelState& left, const ChannelState& right,
                               const float* inL, const float* inR, std::int32_t frames,
                               RunScratch& scratch) {
    const double* oldestL = left.history + left.historyIndex + kOlderInputs - 1;
    const double* oldestR = right.history + right.historyIndex + kOlderInputs - 1;
    for (int k = 0; k < kOlderInputs; ++k) {
        scratch.input[2 * k] = oldestL[-k];
        scratch.input[2 * k + 1] = oldestR[-k];
    }
    double* input = scratch.input + 2 * kOlderInputs;
    for (std::int32_t f = 0; f < frames; ++f) {
        input[2 * f] = inL[f];
        input[2 * f + 1] = inR[f];
    }
}

// The ring as the per-sample kernel leaves it after the run: the newest input at the new index,
// every input stored twice.
ORVANE_INLINE void storeHistory(ChannelState& channel, int ch, std::int32_t frames,
                                const RunScratch& scratch) {
    const double* newest = scratch.input + 2 * kOlderInputs + ch;
    std::int32_t index = (channel.historyIndex - frames) % kTapCount;
    if (index < 0) index += kTapCount;
    channel.historyIndex = index;
    // Ages 0..32 go to slots index..32, then on from slot 0: two straight copies.
    const double* age = newest + 2 * (frames - 1);
    const int head = kTapCount - index;
    for (int d = 0; d < head; ++d) {
        channel.history[index + d] = age[-2 * d];
        channel.history[index + d + kTapCount] = age[-2 * d];
    }
    for (int d = head; d < kTapCount; ++d) {
        channel.history[d - head] = age[-2 * d];
        channel.history[d - head + kTapCount] = age[-2 * d];
    }
}

// The direct path in blocks of Kernel::tapBlock<F> (F frames of both channels, from the input
// at the block's first frame into its sums): from frame f on, one block of each power of two
// from F down to 1 that the frames left hold, largest first.
template <typename Kernel, int F>
ORVANE_INLINE void tapTail(const double* taps, const double* x, double* sums, std::int32_t f,
                           std::int32_t frames) {
    if (f + F <= frames) {
        Kernel::template tapBlock<F>(taps, x + 2 * f, sums + 2 * f);
        f += F;
    }
    if constexpr (F > 1) tapTail<Kernel, F / 2>(taps, x, sums, f, frames);
}

// A run's direct path into `sums` (each frame's sum of both channels, the run's layout): blocks
// of kBlock frames while they fit, then at most one smaller block of each power of two for the
// rest. The whole blocks read the taps through a pointer made afresh for each block, so that
// they are loaded where they are used rather than held in registers across blocks.
template <typename Kernel, int kBlock>
ORVANE_INLINE void tapBlocks(const CoefficientSet& set, const RunScratch& scratch, double* sums,
                             std::int32_t frames) {
    static_assert(kBlock > 1 && (kBlock & (kBlock - 1)) == 0, "a power of two");
    const double* x = scratch.input + 2 * kOlderInputs;
    std::int32_t f = 0;
    for (; f + kBlock <= frames; f += kBlock) {
        Kernel::template tapBlock<kBlock>(opaque(set.taps), x + 2 * f, sums + 2 * f);
    }
    tapTail<Kernel, kBlock / 2>(set.taps, x, sums, f, frames);
}

// The kernel's two passes: the direct path of each running slot, into scratch.sums and, during
// a fade, scratch.other; then Kernel::recursion<kSlots>, which adds the recursive sections to
// those sums and leaves each frame's output, blended during a fade, in scratch.sums and the
// states in the channels.
template <typename Kernel, int kSlots>
ORVANE_INLINE void compute(ChannelState* const channels[2], const CoefficientSet* const sets[2],
                           const FixedSections& sections, const std::int32_t slots[2],
                           const double* weights, RunScratch& scratch, std::int32_t frames) {
    Kernel::directPath(*sets[0], scratch, scratch.sums, frames);
    if (kSlots == 2) Kernel::directPath(*sets[1], scratch, scratch.other, frames);
    Kernel::template recursion<kSlots>(channels, sets, sections, slots, weights, scratch, frames);
}

// The whole run for both channels around the kernel's passes; outR may be null (a one-channel
// run).
template <typename Kernel, typename Out>
ORVANE_INLINE void runStereo(ChannelState& left, ChannelState& right, const CoefficientSet slots[2],
                             const FixedSections& sections, std::int32_t active,
                             const double* weights, const float* inL, const float* inR, Out* outL,
                             Out* outR, std::int32_t frames, RunScratch& scratch) {
    gatherInput(left, right, inL, inR, frames, scratch);
    ChannelState* const channels[2] = {&left, &right};
    const CoefficientSet* const sets[2] = {&slots[active], &slots[1 - active]};
    const std::int32_t slotIndex[2] = {active, 1 - active};
    if (weights != nullptr) {
        compute<Kernel, 2>(channels, sets, sections, slotIndex, weights, scratch, frames);
    } else {
        compute<Kernel, 1>(channels, sets, sections, slotIndex, weights, scratch, frames);
    }
    storeHistory(left, 0, frames, scratch);
    storeHistory(right, 1, frames, scratch);

    const double* y = scratch.sums;
    if (outR == nullptr) {
        for (std::int32_t f = 0; f < frames; ++f) outL[f] = static_cast<Out>(y[2 * f]);
    } else {
        for (std::int32_t f = 0; f < frames; ++f) {
            outL[f] = static_cast<Out>(y[2 * f]);
            outR[f] = static_cast<Out>(y[2 * f + 1]);
        }
    }
}

}  // namespace

}  // namespace filter
