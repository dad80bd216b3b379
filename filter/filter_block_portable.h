// The run kernel on plain doubles, for any target without a kernel of its own, and the base of
// 32-bit ARM's (filter_block_armhf.h), whose vector unit has no double lanes. The direct path
// takes six frames of one channel at a time, their sums and the inputs they share in registers.
// The recursion runs one channel at a time, kStepFrames frames a step, so that each state and
// its coefficients are loaded once for all of them: on 32-bit ARM two with the baseline's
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

template <int kStepFrames>
struct PortableKernelOf {
    // The fixed rows' coefficients in the order the recursion reads them: pole and input gain
    // of each real row, the output weight of each row and slot, the resonators', then the
    // fixed pair's pole and input gain.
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
        double pairRe;
        double pairIm;
        double pairGain;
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

    static ORVANE_INLINE void directPath(const CoefficientSet& set, const RunScratch& scratch,
                                         double* sums, std::int32_t frames) {
        for (int ch = 0; ch < 2; ++ch) {
            const double* x = scratch.input + 2 * kOlderInputs + ch;
            double* out = sums + ch;
            std::int32_t f = 0;
            for (; f + kTapFrames <= frames; f += kTapFrames) {
                tapBlock<kTapFrames>(opaque(set.taps), x + 2 * f, out + 2 * f);
            }
            for (; f < frames; ++f) tapBlock<1>(set.taps, x + 2 * f, out + 2 * f);
        }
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
                    complexSection(re, im, c->pairRe, c->pairIm, c->pairGain, xd[i]);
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
    static ORVANE_INLINE void recursion(ChannelState* const channels[2],
                                        const CoefficientSet* const sets[2],
                                        const FixedSections& sections, const std::int32_t slots[2],
                                        const double* weights, RunScratch& scratch,
                                        std::int32_t frames) {
        Table& table = *reinterpret_cast<Table*>(scratch.coefficients);
        States& states = *reinterpret_cast<States*>(&table + 1);
        for (int j = 0; j < kFixedCount; ++j) {
            table.pole[j] = sections.poles[j];
            table.gain[j] = sections.gains[j];
            for (int u = 0; u < kSlots; ++u) table.weight[u][j] = sets[u]->fixedGains[j];
        }
        table.pairRe = sections.pairRe;
        table.pairIm = sections.pairIm;
        table.pairGain = sections.pairGain;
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
            ChannelState& filter = *channels[ch];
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

// Two frames a recursion step.
using PortableKernel = PortableKernelOf<2>;

}  // namespace

}  // namespace filter
