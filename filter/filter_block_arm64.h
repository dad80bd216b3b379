// The run kernel for the 64-bit ARM vector unit: both channels of one quantity in one 128-bit
// vector (left in lane 0, right in lane 1), the layout of the run's input. The unit has 32 such
// registers and multiplies a vector by one lane of another (fmul v.2d, v.2d, v.d[i]), so a
// coefficient is used where it is loaded, two to a register, never duplicated first. The fixed
// sections are those of the design rate, read from memory like the weights. Its
// multiply-add instructions fuse and are never used: every product is rounded before its sum.
//
// The direct path runs eight frames at a time, their sums and the inputs they share in
// registers. The recursion keeps every state of a frame in registers (24 vectors) and loads the
// coefficients afresh each frame, in pairs.
//
// [audio thread] No allocation; the run's memory is the caller's RunScratch.
#pragma once

#include <arm_neon.h>

#include "filter/filter_block_kernel.h"

namespace filter {

namespace {

struct Arm64Kernel {
    typedef float64x2_t V;

    static ORVANE_INLINE V load(const double* p) { return vld1q_f64(p); }
    static ORVANE_INLINE void store(double* p, V v) { vst1q_f64(p, v); }

    // The direct path of frames f0..f0+K-1, from the input at frame f0 (both channels, 32
    // older frames before it): each sum in the reference's order, newest input first, from
    // +0.0. Frame f0+k reads at tap d the input of frame f0+k-d. The taps go K at a time; in
    // each group the K inputs of the group's first tap are in registers and every further tap
    // brings in one frame further back, so that K frames share every input load, and the
    // group's last loads are the next group's inputs.
    template <int K>
    static ORVANE_INLINE void tapBlock(const double* taps, const double* x, double* out) {
        V acc[K];
        V w[K];  // w[k]: the input frame f0 + k reads at the group's first tap
#pragma GCC unroll 64
        for (int k = 0; k < K; ++k) {
            acc[k] = vdupq_n_f64(0.0);
            w[k] = load(x + 2 * k);
        }
        constexpr int kGroups = (kTapCount - 1) / K;
        // Tap d's weight is taps[32 - d]: the pair (taps[31 - d], taps[32 - d]) serves taps d
        // and d + 1.
#pragma GCC unroll 64
        for (int g = 0; g < kGroups; ++g) {
            const int d0 = g * K;
            V n[K];  // n[t]: the input of frame f0 - d0 - 1 - t
            V c = w[0];
#pragma GCC unroll 64
            for (int t = 0; t < K; ++t) {
                const int d = d0 + t;
                if (t % 2 == 0) {
                    c = (d + 1 < kTapCount) ? load(taps + kTapCount - 2 - d)
                                            : vld1q_dup_f64(taps + kTapCount - 1 - d);
                }
                if (t > 0) n[t - 1] = load(x - 2 * d);
                const double weight = (t % 2 == 0 && d + 1 < kTapCount) ? c[1] : c[0];
#pragma GCC unroll 64
                for (int k = 0; k < K; ++k) {
                    const V in = k >= t ? w[k - t] : n[t - k - 1];
                    acc[k] = acc[k] + in * weight;
                }
            }
            n[K - 1] = load(x - 2 * (d0 + K));
#pragma GCC unroll 64
            for (int k = 0; k < K; ++k) w[k] = n[K - 1 - k];
        }
        // The taps left after the whole groups, the inputs of the first of them in w.
#pragma GCC unroll 64
        for (int d = kGroups * K; d < kTapCount; ++d) {
            const double weight = taps[kTapCount - 1 - d];
#pragma GCC unroll 64
            for (int k = 0; k < K; ++k) {
                const int back = d - kGroups * K;  // frames before the group's first tap
                const V in = k >= back ? w[k - back] : load(x + 2 * (k - d));
                acc[k] = acc[k] + in * weight;
            }
        }
#pragma GCC unroll 64
        for (int k = 0; k < K; ++k) store(out + 2 * k, acc[k]);
    }

    static ORVANE_INLINE void directPath(const CoefficientSet& set, const RunScratch& scratch,
                                         double* sums, std::int32_t frames) {
        tapBlocks<Arm64Kernel, 8>(set, scratch, sums, frames);
    }

    // Every state of both channels, as a frame carries them in registers: the fixed rows
    // (2 and 3 in their output form), the pair, and each running slot's resonators.
    template <int kSlots>
    struct States {
        V fixed[kFixedCount];
        V pair[2];
        V re[kSlots][kResonatorCount];
        V im[kSlots][kResonatorCount];
    };

    template <int kSlots>
    static ORVANE_INLINE States<kSlots> loadStates(ChannelState* const channels[2],
                                                   const std::int32_t slots[2]) {
        const ChannelState& L = *channels[0];
        const ChannelState& R = *channels[1];
        States<kSlots> s;
        for (int j = 0; j < kFixedCount; ++j) s.fixed[j] = V{L.fixedStates[j], R.fixedStates[j]};
        for (int p = 0; p < 2; ++p) s.pair[p] = V{L.pairState[p], R.pairState[p]};
        for (int u = 0; u < kSlots; ++u) {
            for (int k = 0; k < kResonatorCount; ++k) {
                s.re[u][k] =
                    V{L.resonatorStates[slots[u]][k][0], R.resonatorStates[slots[u]][k][0]};
                s.im[u][k] =
                    V{L.resonatorStates[slots[u]][k][1], R.resonatorStates[slots[u]][k][1]};
            }
        }
        return s;
    }

    template <int kSlots>
    static ORVANE_INLINE void saveStates(const States<kSlots>& s, ChannelState* const channels[2],
                                         const std::int32_t slots[2]) {
        for (int ch = 0; ch < 2; ++ch) {
            ChannelState& c = *channels[ch];
            for (int j = 0; j < kFixedCount; ++j) c.fixedStates[j] = s.fixed[j][ch];
            for (int p = 0; p < 2; ++p) c.pairState[p] = s.pair[p][ch];
            for (int u = 0; u < kSlots; ++u) {
                for (int k = 0; k < kResonatorCount; ++k) {
                    c.resonatorStates[slots[u]][k][0] = s.re[u][k][ch];
                    c.resonatorStates[slots[u]][k][1] = s.im[u][k][ch];
                }
            }
        }
    }

    // One frame: the sums go on from the direct path's through the fixed rows in table order
    // and the resonators; then every state advances.
    template <int kSlots>
    static ORVANE_INLINE void frame(States<kSlots>& s, const CoefficientSet* const sets[2],
                                    const FixedSections* fixed, const V pair, const double pairGain,
                                    const V x, double* sums, const double* other,
                                    const double* weight) {
        V acc[kSlots];
        acc[0] = load(sums);
        if (kSlots == 2) acc[kSlots - 1] = load(other);
#pragma GCC unroll 64
        for (int u = 0; u < kSlots; ++u) {
            const double* gains = opaque(sets[u]->fixedGains);
#pragma GCC unroll 64
            for (int j = 0; j < kFixedCount; j += 2) {
                const V g = load(gains + j);
                acc[u] = acc[u] + s.fixed[j] * g[0];
                acc[u] = acc[u] + s.fixed[j + 1] * g[1];
            }
            const double* residues = opaque(&sets[u]->residues[0][0]);
#pragma GCC unroll 64
            for (int k = 0; k < kResonatorCount; ++k) {
                const V r = load(residues + 2 * k);
                acc[u] = acc[u] + resonatorTerm(s.re[u][k], s.im[u][k], r[0], r[1]);
            }
        }
        V y = acc[0];
        if (kSlots == 2) y = y + (acc[kSlots - 1] - y) * weight[0];
        store(sums, y);

        const double* poles = opaque(fixed->poles);
        const double* gains = opaque(fixed->gains);
#pragma GCC unroll 64
        for (int j = 0; j < kFixedCount; j += 2) {
            if (j == kPairFirstRow) continue;
            const V p = load(poles + j);
            const V g = load(gains + j);
            s.fixed[j] = realSection(s.fixed[j], p[0], g[0], x);
            s.fixed[j + 1] = realSection(s.fixed[j + 1], p[1], g[1], x);
        }
        complexSection(s.pair[0], s.pair[1], pair[0], pair[1], pairGain, x);
        s.fixed[kPairFirstRow] = pairRowRe(s.pair[0]);
        s.fixed[kPairFirstRow + 1] = pairRowIm(s.pair[1]);
#pragma GCC unroll 64
        for (int u = 0; u < kSlots; ++u) {
            const double* resonatorPoles = opaque(&sets[u]->poles[0][0]);
#pragma GCC unroll 64
            for (int k = 0; k < kResonatorCount; ++k) {
                const V p = load(resonatorPoles + 2 * k);
                resonatorSection(s.re[u][k], s.im[u][k], p[0], p[1], x);
            }
        }
    }

    template <int kSlots>
    static ORVANE_INLINE void recursion(ChannelState* const channels[2],
                                        const CoefficientSet* const sets[2],
                                        const FixedSections& sections, const std::int32_t slots[2],
                                        const double* weights, RunScratch& scratch,
                                        std::int32_t frames) {
        States<kSlots> s = loadStates<kSlots>(channels, slots);
        const double* delayed = scratch.input + kDelayedOffset;
        // The fixed pair's pole and gain once a run, for registers of their own through it: read
        // afresh every frame, as the other coefficients are, they cost the frame spills.
        const V pair = load(&sections.pairRe);
        const double pairGain = sections.pairGain;
        for (std::int32_t f = 0; f < frames; ++f) {
            frame<kSlots>(s, sets, &sections, pair, pairGain, load(delayed + 2 * f),
                          scratch.sums + 2 * f, scratch.other + 2 * f,
                          kSlots == 2 ? weights + f : nullptr);
        }
        saveStates<kSlots>(s, channels, slots);
    }
};

}  // namespace

}  // namespace filter
