/*
 * Filters runs of frames for two channels at once and cross-fades between two coefficient sets
 * when fade weights are given. Each public entry point rejects an empty run, then has the shared
 * stereo routine lay older and new inputs out interleaved in the scratch memory, run the kernel,
 * blend, and bring each channel's input ring up to date. The results stay interleaved in double
 * precision until the entry point splits them into the caller's buffers.
 */
#include "eq/filter_block.h"

#include <cstring>

#include "eq/filter_block_kernel.h"

namespace filter {

namespace {

#if defined(ORVANE_WIDE_VERSION)
// Read once while the library loads; the processor's features do not change afterwards.
bool detectWide() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
// Zero until its initialiser has run, so a call made earlier than that takes the baseline kernel.
const bool kHasWide = detectWide();
#endif

void compute(bool fading, ChannelFilter* const channels[2], const CoefficientSet* const sets[2],
             const std::int32_t slots[2], RunScratch& scratch, std::int32_t frames) {
#if defined(ORVANE_WIDE_VERSION)
    if (kHasWide) {
        computeWide(fading, channels, sets, slots, scratch, frames);
        return;
    }
#endif
    computeShape<kTileLanes>(fading, channels, sets, slots, scratch, frames);
}

// The whole run for both channels: inputs, recursions and sums, blend and the history. The
// results are left interleaved in scratch.sums.
void runStereo(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
               std::int32_t active, const double* weights, const float* inL, const float* inR,
               std::int32_t frames, RunScratch& scratch) {
    ChannelFilter* const channels[2] = {&left, &right};
    // Both channels in one loop each, so that the interleaving vectorizes.
    const double* oldestL = left.history + left.historyIndex + kOlderInputs - 1;
    const double* oldestR = right.history + right.historyIndex + kOlderInputs - 1;
    // Copies oldest first, so time runs forward straight into the new inputs. Every input is
    // stored twice in the ring, so reading on from historyIndex needs no wrap.
    for (int k = 0; k < kOlderInputs; ++k) {
        scratch.input[2 * k] = oldestL[-k];
        scratch.input[2 * k + 1] = oldestR[-k];
    }
    double* input = scratch.input + 2 * kOlderInputs;
    for (std::int32_t f = 0; f < frames; ++f) {
        input[2 * f] = inL[f];
        input[2 * f + 1] = inR[f];
    }
    // Entry 0 is the playing set and entry 1 the fade's target; slotIndex carries the matching
    // slot numbers in the same order.
    const CoefficientSet* sets[2] = {&slots[active], &slots[1 - active]};
    const std::int32_t slotIndex[2] = {active, 1 - active};
    compute(weights != nullptr, channels, sets, slotIndex, scratch, frames);

    if (weights != nullptr) {
        double* y = scratch.sums;
        const double* other = scratch.other;
        // Both channels of a frame share one weight: i = 6 and i = 7 both read weights[3]. Weight
        // 0 keeps the active result, 1 gives the other; 0.25 between 2.0 and 4.0 gives 2.5.
        for (std::int32_t i = 0; i < 2 * frames; ++i) {
            y[i] = y[i] + weights[i / 2] * (other[i] - y[i]);
        }
    }

    for (int ch = 0; ch < 2; ++ch) {
        // The ring as the per-sample kernel leaves it: the newest input at the new index,
        // every input stored twice.
        ChannelFilter& channel = *channels[ch];
        const double* newest = scratch.input + 2 * kOlderInputs + ch;
        // The index moves backwards as inputs arrive, and the remainder of a negative number is
        // not positive, hence the correction. With 33 taps, index 5 and 8 frames give -3, then 30.
        std::int32_t index = (channel.historyIndex - frames) % kTapCount;
        if (index < 0) index += kTapCount;
        channel.historyIndex = index;
        // Ages 0..32 go to slots index..32, then on from slot 0: two straight copies.
        const double* age = newest + 2 * (frames - 1);
        // With index 30, head is 3: ages 0 to 2 fill slots 30 to 32 and ages 3 to 32 fill slots 0
        // to 29.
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
}

}  // namespace

void processRun(ChannelFilter& channel, const CoefficientSet slots[2], std::int32_t active,
                const double* weights, const float* in, float* out, std::int32_t frames,
                RunScratch& scratch) {
    if (frames < 1) return;
    // A single channel still goes through the stereo routine: the spare filter takes the same
    // input as the right channel, and its results at the odd positions are not read.
    runStereo(channel, scratch.spare, slots, active, weights, in, in, frames, scratch);
    for (std::int32_t f = 0; f < frames; ++f) out[f] = static_cast<float>(scratch.sums[2 * f]);
}

void processRun(ChannelFilter& channel, const CoefficientSet slots[2], std::int32_t active,
                const double* weights, const float* in, double* out, std::int32_t frames,
                RunScratch& scratch) {
    if (frames < 1) return;
    runStereo(channel, scratch.spare, slots, active, weights, in, in, frames, scratch);
    for (std::int32_t f = 0; f < frames; ++f) out[f] = scratch.sums[2 * f];
}

void processRunStereo(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
                      std::int32_t active, const double* weights, const float* inL,
                      const float* inR, double* outL, double* outR, std::int32_t frames,
                      RunScratch& scratch) {
    if (frames < 1) return;
    runStereo(left, right, slots, active, weights, inL, inR, frames, scratch);
    // By now both inputs have been copied to scratch, so writing the outputs cannot disturb this
    // run's input.
    for (std::int32_t f = 0; f < frames; ++f) {
        outL[f] = scratch.sums[2 * f];
        outR[f] = scratch.sums[2 * f + 1];
    }
}

void processRunStereo(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
                      std::int32_t active, const double* weights, const float* inL,
                      const float* inR, float* outL, float* outR, std::int32_t frames,
                      RunScratch& scratch) {
    if (frames < 1) return;
    runStereo(left, right, slots, active, weights, inL, inR, frames, scratch);
    // Narrowing to float comes after the blend and touches only the output; the rings keep the
    // inputs.
    for (std::int32_t f = 0; f < frames; ++f) {
        outL[f] = static_cast<float>(scratch.sums[2 * f]);
        outR[f] = static_cast<float>(scratch.sums[2 * f + 1]);
    }
}

}  // namespace filter

