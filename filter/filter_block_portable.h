// The run kernel on plain doubles: 32-bit ARM, whose vector unit has no double lanes, and any
// target without a kernel of its own. On VFP every double operation is one instruction and a
// multiply-accumulate (vmla, vmls) is a rounded multiply and then a rounded add, exactly the
// source's a + b c (GCC emits them from it without contracting anything), so the arithmetic is
// as short as it gets; what the layout below saves is memory traffic. The direct path keeps
// three frames' sums of both channels and the inputs they share in registers (VFP code of its
// own on 32-bit ARM). The recursion runs one channel at a time, kStepFrames frames a step, so
// that each state and its coefficients are loaded once for all of them: two with the baseline's
// sixteen double registers, four in the unit for NEON processors, which have 32 (more frames
// spill there too).
//
// [audio thread]
#pragma once

#include "filter/filter_block_kernel.h"

namespace filter {

namespace {

// Frames of one channel per direct-path block in plain code.
constexpr int kTapFrames = 6;

// 32-bit ARM with hardware doubles in registers: the direct path in VFP code of its own.
#if defined(__arm__) && defined(__ARM_FP) && (__ARM_FP & 8) && !defined(__SOFTFP__)
#define ORVANE_VFP_TAPS 1
alignas(8) constexpr double kZeros[6] = {};
#endif

template <int kStepFrames>
struct PortableKernelOf {
    // The fixed rows' coefficients in the order the recursion reads them: pole and input gain
    // of each real row, the output weight of each row and slot, then the resonators'.
    struct Resonator {
        double residueRe;
        double residueIm;
        double poleRe;
        double poleIm;
    };

    struct Table {
        double pole[kFixedCount];
        double gain[kFixedCount];
        double weight[2][kFixedCount];
        Resonator resonators[2][kResonatorCount];
    };

    // One channel's recursive states as a run carries them: the fixed rows (2 and 3 in their
    // output form), the pair, the resonators of each slot.
    struct States {
        double fixed[kFixedCount];
        double pair[2];
        double resonator[2][kResonatorCount][2];
    };

    static_assert(sizeof(Table) + sizeof(States) <= sizeof(RunScratch::coefficients),
                  "the recursion's table fits the run's coefficient room");

    // The direct path of frames f0..f0+K-1 of one channel, from the input at frame f0 (the
    // linear input, both channels interleaved, 32 older frames before it): each sum in the
    // reference's order, newest input first, from +0.0. Frame f0+k reads at tap d the input of
    // frame f0+k-d, so consecutive taps share all but one input, kept in registers.
    template <int K>
    static ORVANE_INLINE void tapBlock(const double* taps, const double* x, double* out) {
        double acc[K];
        double w[K];  // w[i]: the input of frame f0 + K - 1 - i at the current tap
#pragma GCC unroll 64
        for (int k = 0; k < K; ++k) {
            acc[k] = 0.0;
            w[k] = x[2 * (K - 1 - k)];
        }
#pragma GCC unroll 64
        for (int d = 0; d < kTapCount; ++d) {
            const double c = taps[kTapCount - 1 - d];
#pragma GCC unroll 64
            for (int k = 0; k < K; ++k) acc[k] += c * w[K - 1 - k];
            if (d + 1 < kTapCount) {
#pragma GCC unroll 64
                for (int i = 0; i < K - 1; ++i) w[i] = w[i + 1];
                w[K - 1] = x[-2 * (d + 1)];
            }
        }
#pragma GCC unroll 64
        for (int k = 0; k < K; ++k) out[2 * k] = acc[k];
    }

#if defined(ORVANE_VFP_TAPS)
    // The direct path in VFP code of its own: the compiler, left to itself, spills the inputs
    // the frames share or loads them again for every frame. Three frames of both channels at a
    // time: the sums in d0-d5 (frame k in d(2k), d(2k+1), left then right), the inputs of three
    // consecutive frames in the register pairs P0 (d8, d9), P1 (d10, d11), P2 (d12, d13), two
    // taps in d6, d7. Frame k reads at tap d the input of frame k - d, held in pair (k - d) mod
    // 3; each tap loads one frame further back into the pair whose frame no longer reads, so
    // both channels share every load. Each vmla is the rounded multiply and rounded add of
    // acc + tap x, the sums start from +0.0.
#define ORVANE_VFP_P0 "d8", "d9"
#define ORVANE_VFP_P1 "d10", "d11"
#define ORVANE_VFP_P2 "d12", "d13"
#define ORVANE_VFP_MLA(acc, c, in) "vmla.f64 " acc ", " c ", " in "\n\t"
#define ORVANE_VFP_TAP3_(c, a0, a1, b0, b1, e0, e1) \
    ORVANE_VFP_MLA("d0", c, a0)                     \
    ORVANE_VFP_MLA("d1", c, a1)                     \
    ORVANE_VFP_MLA("d2", c, b0)                     \
    ORVANE_VFP_MLA("d3", c, b1) ORVANE_VFP_MLA("d4", c, e0) ORVANE_VFP_MLA("d5", c, e1)
#define ORVANE_VFP_TAP3_X(...) ORVANE_VFP_TAP3_(__VA_ARGS__)
#define ORVANE_VFP_TAP3(c, a, b, e) \
    ORVANE_VFP_TAP3_X(c, ORVANE_VFP_##a, ORVANE_VFP_##b, ORVANE_VFP_##e)
#define ORVANE_VFP_TAP1(c) ORVANE_VFP_MLA("d0", c, "d8") ORVANE_VFP_MLA("d1", c, "d9")
// One frame further back (both channels) into a pair; the next two taps, or the last one.
#define ORVANE_VFP_LOAD_P0 "vldmdb %[x]!, {d8, d9}\n\t"
#define ORVANE_VFP_LOAD_P1 "vldmdb %[x]!, {d10, d11}\n\t"
#define ORVANE_VFP_LOAD_P2 "vldmdb %[x]!, {d12, d13}\n\t"
#define ORVANE_VFP_LOAD1 ORVANE_VFP_LOAD_P0
#define ORVANE_VFP_COEF_PAIR "vldmdb %[t]!, {d6, d7}\n\t"
#define ORVANE_VFP_COEF_LAST "vldmdb %[t]!, {d7}\n\t"

    static ORVANE_INLINE void tapBlock3(const double* taps, const double* x, double* out) {
        const double* t = taps + kTapCount;
        // One tap a line.
        // clang-format off
        asm volatile(
            "vldmia %[z], {d0-d5}\n\t"
            "vldmia %[x], {d8-d13}\n\t"
            ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P0, P1, P2)                    /* tap 0 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_TAP3("d6", P2, P0, P1)                      /* tap 1 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P1, P2, P0) /* tap 2 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_TAP3("d6", P0, P1, P2)                      /* tap 3 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P2, P0, P1) /* tap 4 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_TAP3("d6", P1, P2, P0)                      /* tap 5 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P0, P1, P2) /* tap 6 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_TAP3("d6", P2, P0, P1)                      /* tap 7 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P1, P2, P0) /* tap 8 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_TAP3("d6", P0, P1, P2)                      /* tap 9 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P2, P0, P1) /* tap 10 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_TAP3("d6", P1, P2, P0)                      /* tap 11 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P0, P1, P2) /* tap 12 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_TAP3("d6", P2, P0, P1)                      /* tap 13 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P1, P2, P0) /* tap 14 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_TAP3("d6", P0, P1, P2)                      /* tap 15 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P2, P0, P1) /* tap 16 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_TAP3("d6", P1, P2, P0)                      /* tap 17 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P0, P1, P2) /* tap 18 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_TAP3("d6", P2, P0, P1)                      /* tap 19 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P1, P2, P0) /* tap 20 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_TAP3("d6", P0, P1, P2)                      /* tap 21 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P2, P0, P1) /* tap 22 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_TAP3("d6", P1, P2, P0)                      /* tap 23 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P0, P1, P2) /* tap 24 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_TAP3("d6", P2, P0, P1)                      /* tap 25 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P1, P2, P0) /* tap 26 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_TAP3("d6", P0, P1, P2)                      /* tap 27 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P2, P0, P1) /* tap 28 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_TAP3("d6", P1, P2, P0)                      /* tap 29 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P0, P1, P2) /* tap 30 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_TAP3("d6", P2, P0, P1)                      /* tap 31 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_COEF_LAST ORVANE_VFP_TAP3("d7", P1, P2, P0) /* tap 32 */
            "vstmia %[o], {d0-d5}\n\t"
            : [x] "+r"(x), [t] "+r"(t)
            : [z] "r"(kZeros), [o] "r"(out)
            : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12",
              "d13", "memory");
        // clang-format on
    }

    static ORVANE_INLINE void tapBlock1(const double* taps, const double* x, double* out) {
        const double* t = taps + kTapCount;
        // One tap a line.
        // clang-format off
        asm volatile(
            "vldmia %[z], {d0-d1}\n\t"
            "vldmia %[x], {d8-d9}\n\t"
            ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")                            /* tap 0 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 1 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 2 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 3 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 4 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 5 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 6 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 7 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 8 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 9 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 10 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 11 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 12 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 13 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 14 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 15 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 16 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 17 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 18 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 19 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 20 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 21 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 22 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 23 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 24 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 25 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 26 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 27 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 28 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 29 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 30 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 31 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_LAST ORVANE_VFP_TAP1("d7")           /* tap 32 */
            "vstmia %[o], {d0-d1}\n\t"
            : [x] "+r"(x), [t] "+r"(t)
            : [z] "r"(kZeros), [o] "r"(out)
            : "d0", "d1", "d6", "d7", "d8", "d9", "memory");
        // clang-format on
    }
#endif

    static ORVANE_INLINE void directPath(const CoefficientSet& set, const RunScratch& scratch,
                                         double* sums, std::int32_t frames) {
#if defined(ORVANE_VFP_TAPS)
        const double* x = scratch.input + 2 * kOlderInputs;
        std::int32_t f = 0;
        for (; f + 3 <= frames; f += 3) tapBlock3(set.taps, x + 2 * f, sums + 2 * f);
        for (; f < frames; ++f) tapBlock1(set.taps, x + 2 * f, sums + 2 * f);
#else
        for (int ch = 0; ch < 2; ++ch) {
            const double* x = scratch.input + 2 * kOlderInputs + ch;
            double* out = sums + ch;
            std::int32_t f = 0;
            for (; f + kTapFrames <= frames; f += kTapFrames) {
                tapBlock<kTapFrames>(opaque(set.taps), x + 2 * f, out + 2 * f);
            }
            for (; f < frames; ++f) tapBlock<1>(set.taps, x + 2 * f, out + 2 * f);
        }
#endif
    }

    // Frames f..f+F-1 of one channel: each frame's sums go on from the direct path's through
    // the fixed rows in table order and the resonators, and every state advances once per
    // frame. The frames go through each section in turn, so that a state and its coefficients
    // are loaded once for all F frames.
    template <int kSlots, int F>
    static ORVANE_INLINE void recursionFrames(const Table* __restrict c, States* __restrict st,
                                              const double* __restrict x,
                                              const double* __restrict weights,
                                              double* __restrict sums,
                                              const double* __restrict other) {
        double acc[kSlots][F];
#pragma GCC unroll 64
        for (int i = 0; i < F; ++i) {
            acc[0][i] = sums[2 * i];
            if (kSlots == 2) acc[kSlots - 1][i] = other[2 * i];
        }
        double xd[F];
#pragma GCC unroll 64
        for (int i = 0; i < F; ++i) xd[i] = x[2 * i];

            // Rows 0 and 1, then the pair with its output rows 2 and 3, then rows 4..15.
#pragma GCC unroll 64
        for (int j = 0; j < kFixedCount; ++j) {
            if (j == kPairFirstRow + 1) continue;
            if (j == kPairFirstRow) {
                double re = st->pair[0];
                double im = st->pair[1];
                double rowRe = st->fixed[j];
                double rowIm = st->fixed[j + 1];
#pragma GCC unroll 64
                for (int i = 0; i < F; ++i) {
#pragma GCC unroll 64
                    for (int u = 0; u < kSlots; ++u) {
                        acc[u][i] += c->weight[u][j] * rowRe;
                        acc[u][i] += c->weight[u][j + 1] * rowIm;
                    }
                    complexSection(re, im, kPairPoleRe, kPairPoleIm, kPairInputGain, xd[i]);
                    rowRe = pairRowRe(re);
                    rowIm = pairRowIm(im);
                }
                st->pair[0] = re;
                st->pair[1] = im;
                st->fixed[j] = rowRe;
                st->fixed[j + 1] = rowIm;
                continue;
            }
            const double pole = c->pole[j];
            const double gain = c->gain[j];
            double s = st->fixed[j];
#pragma GCC unroll 64
            for (int i = 0; i < F; ++i) {
#pragma GCC unroll 64
                for (int u = 0; u < kSlots; ++u) acc[u][i] += c->weight[u][j] * s;
                s = realSection(s, pole, gain, xd[i]);
            }
            st->fixed[j] = s;
        }
#pragma GCC unroll 64
        for (int u = 0; u < kSlots; ++u) {
#pragma GCC unroll 64
            for (int k = 0; k < kResonatorCount; ++k) {
                const Resonator r = c->resonators[u][k];
                double re = st->resonator[u][k][0];
                double im = st->resonator[u][k][1];
#pragma GCC unroll 64
                for (int i = 0; i < F; ++i) {
                    acc[u][i] += resonatorTerm(re, im, r.residueRe, r.residueIm);
                    resonatorSection(re, im, r.poleRe, r.poleIm, xd[i]);
                }
                st->resonator[u][k][0] = re;
                st->resonator[u][k][1] = im;
            }
        }
#pragma GCC unroll 64
        for (int i = 0; i < F; ++i) {
            double y = acc[0][i];
            if (kSlots == 2) y = y + weights[i] * (acc[kSlots - 1][i] - y);
            sums[2 * i] = y;
        }
    }

    template <int kSlots>
    static ORVANE_INLINE void compute(ChannelFilter* const channels[2],
                                      const CoefficientSet* const sets[2],
                                      const std::int32_t slots[2], const double* weights,
                                      RunScratch& scratch, std::int32_t frames) {
        directPath(*sets[0], scratch, scratch.sums, frames);
        if (kSlots == 2) directPath(*sets[1], scratch, scratch.other, frames);

        Table& table = *reinterpret_cast<Table*>(scratch.coefficients);
        States& states = *reinterpret_cast<States*>(&table + 1);
        for (int j = 0; j < kFixedCount; ++j) {
            table.pole[j] = kFixedColumns.poles[j];
            table.gain[j] = kFixedColumns.gains[j];
            for (int u = 0; u < kSlots; ++u) table.weight[u][j] = sets[u]->fixedGains[j];
        }
        for (int u = 0; u < kSlots; ++u) {
            for (int k = 0; k < kResonatorCount; ++k) {
                Resonator& r = table.resonators[u][k];
                r.residueRe = sets[u]->residues[k][0];
                r.residueIm = sets[u]->residues[k][1];
                r.poleRe = sets[u]->poles[k][0];
                r.poleIm = sets[u]->poles[k][1];
            }
        }

        const double* delayed = scratch.input + kDelayedOffset;
        for (int ch = 0; ch < 2; ++ch) {
            ChannelFilter& filter = *channels[ch];
            for (int j = 0; j < kFixedCount; ++j) states.fixed[j] = filter.fixedStates[j];
            states.pair[0] = filter.pairState[0];
            states.pair[1] = filter.pairState[1];
            for (int u = 0; u < kSlots; ++u) {
                for (int k = 0; k < kResonatorCount; ++k) {
                    states.resonator[u][k][0] = filter.resonatorStates[slots[u]][k][0];
                    states.resonator[u][k][1] = filter.resonatorStates[slots[u]][k][1];
                }
            }
            std::int32_t f = 0;
            for (; f + kStepFrames <= frames; f += kStepFrames) {
                // The table and the states through pointers made afresh each time: they are
                // read from memory where they are used rather than held in registers that the
                // frames' sums need.
                recursionFrames<kSlots, kStepFrames>(
                    opaque(&table), const_cast<States*>(opaque(&states)), delayed + 2 * f + ch,
                    kSlots == 2 ? weights + f : nullptr, scratch.sums + 2 * f + ch,
                    scratch.other + 2 * f + ch);
            }
            for (; f < frames; ++f) {
                recursionFrames<kSlots, 1>(&table, &states, delayed + 2 * f + ch,
                                           kSlots == 2 ? weights + f : nullptr,
                                           scratch.sums + 2 * f + ch, scratch.other + 2 * f + ch);
            }
            for (int j = 0; j < kFixedCount; ++j) filter.fixedStates[j] = states.fixed[j];
            filter.pairState[0] = states.pair[0];
            filter.pairState[1] = states.pair[1];
            for (int u = 0; u < kSlots; ++u) {
                for (int k = 0; k < kResonatorCount; ++k) {
                    filter.resonatorStates[slots[u]][k][0] = states.resonator[u][k][0];
                    filter.resonatorStates[slots[u]][k][1] = states.resonator[u][k][1];
                }
            }
        }
    }
};

// The baseline's: two frames a recursion step in sixteen double registers.
using PortableKernel = PortableKernelOf<2>;

}  // namespace

}  // namespace filter
