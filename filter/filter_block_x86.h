// The run kernel for x86-64, in the compiler's generic vectors: a Quad is four doubles, one
// 256-bit register with AVX2 (filter_block_wide.cpp) and two 128-bit ones with the baseline's
// SSE2 (filter_block.cpp). Neither build fuses a multiply with an add: the baseline has no such
// instruction and the AVX2 unit is built without FMA, so every product is rounded before its
// sum.
//
// The direct path keeps two frames of both channels in each Quad (the run's input layout, read
// straight from memory), eight of them for sixteen frames, every tap's weight broadcast once.
// The recursion carries two sections of both channels in each Quad, (left, right) of one and
// then of the other: the fourteen real fixed rows in seven, the pair's output rows 2 and 3 in
// one, and per slot two pairs of Quads of complex states, resonators 0 and 1 in one pair of real
// and imaginary parts, resonator 2 and the fixed pair in the other (the other slot's pair lanes
// an idle zero section). Each frame's sum is one (left, right) accumulator taking the Quads'
// halves in row order.
//
// [audio thread] No allocation; the run's memory is the caller's RunScratch.
#pragma once

#include <cstring>

#if defined(__AVX__)
#include <immintrin.h>
#endif

#include "filter/filter_block_kernel.h"

namespace filter {

namespace {

// The real fixed rows two to a Quad (kRealRows), their poles and input gains laid out as the
// Quads in FixedSections::pairedPoles and pairedGains.
constexpr int kRealQuads = kRealRowPairs;

struct X86Kernel {
    typedef double Quad __attribute__((vector_size(32)));
    typedef double Pair __attribute__((vector_size(16)));
    // The same vectors where memory is 16-byte aligned (every frame of the run's input is),
    // so that the baseline can take them as operands of its arithmetic.
    typedef double QuadAt16 __attribute__((vector_size(32), aligned(16)));
    typedef double PairAt16 __attribute__((vector_size(16), aligned(16)));

    static_assert(kFixedCount == 16 && kResonatorCount == 3 && kPairFirstRow == 2,
                  "the lane layout of the recursion");

    static ORVANE_INLINE Quad loadQuad(const double* p) {
        return *reinterpret_cast<const QuadAt16*>(p);
    }
    static ORVANE_INLINE Pair loadPair(const double* p) {
        return *reinterpret_cast<const PairAt16*>(p);
    }
    static ORVANE_INLINE void storeQuad(double* p, Quad v) { *reinterpret_cast<QuadAt16*>(p) = v; }
    static ORVANE_INLINE void storePair(double* p, Pair v) { *reinterpret_cast<PairAt16*>(p) = v; }

    static ORVANE_INLINE Pair low(Quad v) {
#if defined(__AVX__)
        return _mm256_castpd256_pd128(v);
#else
        return __builtin_shufflevector(v, v, 0, 1);
#endif
    }
    // With AVX the compiler would move a high half through a lane-crossing shuffle, or through
    // the stack; the extraction is one instruction.
    static ORVANE_INLINE Pair high(Quad v) {
#if defined(__AVX__)
        return _mm256_extractf128_pd(v, 1);
#else
        return __builtin_shufflevector(v, v, 2, 3);
#endif
    }
    static ORVANE_INLINE Quad twice(Pair v) {
#if defined(__AVX__)
        return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&v));
#else
        return __builtin_shufflevector(v, v, 0, 1, 0, 1);
#endif
    }
    static ORVANE_INLINE Quad broadcast(const double* p) {
#if defined(__AVX__)
        return _mm256_broadcast_sd(p);
#else
        const double v = *p;
        return Quad{v, v, v, v};
#endif
    }

    // ---- the direct path ----

    // Frames f0..f0+2M-1 (M Quads of two frames), from the input at frame f0 (both channels,
    // 32 older frames before it): each sum in the reference's order, newest input first, from
    // +0.0.
    template <int M>
    static ORVANE_INLINE void tapQuads(const double* taps, const double* x, double* out) {
        Quad acc[M];
#pragma GCC unroll 64
        for (int m = 0; m < M; ++m) acc[m] = Quad{};
#pragma GCC unroll 64
        for (int d = 0; d < kTapCount; ++d) {
            const Quad weight = broadcast(taps + kTapCount - 1 - d);
            // Every tap's inputs through a pointer of its own: taps read overlapping inputs,
            // and inputs the compiler kept for the next taps would crowd the sums out of the
            // registers, where memory operands cost nothing.
            const double* in = opaque(x - 2 * d);
#pragma GCC unroll 64
            for (int m = 0; m < M; ++m) acc[m] = acc[m] + weight * loadQuad(in + 4 * m);
        }
#pragma GCC unroll 64
        for (int m = 0; m < M; ++m) storeQuad(out + 4 * m, acc[m]);
    }

    // One frame alone.
    static ORVANE_INLINE void tapFrame(const double* taps, const double* x, double* out) {
        Pair acc = {};
#pragma GCC unroll 64
        for (int d = 0; d < kTapCount; ++d) {
            const double weight = taps[kTapCount - 1 - d];
            acc = acc + weight * loadPair(x - 2 * d);
        }
        storePair(out, acc);
    }

    // F frames: F / 2 Quads, or one frame alone.
    template <int F>
    static ORVANE_INLINE void tapBlock(const double* taps, const double* x, double* out) {
        if constexpr (F == 1) {
            tapFrame(taps, x, out);
        } else {
            tapQuads<F / 2>(taps, x, out);
        }
    }

    static ORVANE_INLINE void directPath(const CoefficientSet& set, const RunScratch& scratch,
                                         double* sums, std::int32_t frames) {
        tapBlocks<X86Kernel, 16>(set, scratch, sums, frames);
    }

    // ---- the recursion ----

    // What the recursion reads of one slot, laid out once per run: each fixed row's output
    // weight in all four lanes (it weights one row of both channels at two frames), and the
    // residues and poles of the two complex Quads, matching the states they weight.
    struct SlotTable {
        double weight[kFixedCount][4];
        double residueRe[2][4];
        double residueIm[2][4];
        double poleRe[2][4];
        double poleIm[2][4];
    };

    struct Table {
        SlotTable slot[2];
        double inputGain[4];  // of complex Quad 1: 1 for resonator 2, the pair's after it
    };

    template <int kSlots>
    static ORVANE_INLINE void fillTable(Table& t, const CoefficientSet* const sets[2],
                                        const FixedSections& sections) {
        for (int u = 0; u < kSlots; ++u) {
            const CoefficientSet& set = *sets[u];
            SlotTable& s = t.slot[u];
            for (int j = 0; j < kFixedCount; ++j) {
                for (int lane = 0; lane < 4; ++lane) s.weight[j][lane] = set.fixedGains[j];
            }
            for (int lane = 0; lane < 4; ++lane) {
                const int k0 = lane / 2;  // resonator 0 or 1 in Quad 0
                s.residueRe[0][lane] = set.residues[k0][0];
                s.residueIm[0][lane] = set.residues[k0][1];
                s.poleRe[0][lane] = set.poles[k0][0];
                s.poleIm[0][lane] = set.poles[k0][1];
                const bool res = lane < 2;  // resonator 2, then the pair
                s.residueRe[1][lane] = res ? set.residues[2][0] : 0.0;
                s.residueIm[1][lane] = res ? set.residues[2][1] : 0.0;
                const bool pair = u == 0;
                s.poleRe[1][lane] = res ? set.poles[2][0] : pair ? sections.pairRe : 0.0;
                s.poleIm[1][lane] = res ? set.poles[2][1] : pair ? sections.pairIm : 0.0;
            }
        }
        for (int lane = 0; lane < 4; ++lane) t.inputGain[lane] = lane < 2 ? 1.0 : sections.pairGain;
    }

    template <int kSlots>
    struct States {
        Quad real0, real1, real2, real3, real4, real5, real6;
        ORVANE_INLINE Quad& real(int q) {
            switch (q) {
                case 0:
                    return real0;
                case 1:
                    return real1;
                case 2:
                    return real2;
                case 3:
                    return real3;
                case 4:
                    return real4;
                case 5:
                    return real5;
                default:
                    return real6;
            }
        }
        ORVANE_INLINE const Quad& real(int q) const { return const_cast<States*>(this)->real(q); }
        Quad pairRows;  // rows 2 and 3 of both channels
        Quad re[kSlots][2];
        Quad im[kSlots][2];
    };

    template <int kSlots>
    static ORVANE_INLINE States<kSlots> loadStates(ChannelState* const channels[2],
                                                   const std::int32_t slots[2]) {
        const ChannelState& L = *channels[0];
        const ChannelState& R = *channels[1];
        States<kSlots> s;
        for (int q = 0; q < kRealQuads; ++q) {
            const int a = kRealRows[2 * q];
            const int b = kRealRows[2 * q + 1];
            s.real(q) =
                Quad{L.fixedStates[a], R.fixedStates[a], L.fixedStates[b], R.fixedStates[b]};
        }
        s.pairRows = Quad{L.fixedStates[kPairFirstRow], R.fixedStates[kPairFirstRow],
                          L.fixedStates[kPairFirstRow + 1], R.fixedStates[kPairFirstRow + 1]};
        for (int u = 0; u < kSlots; ++u) {
            const double(*zl)[2] = L.resonatorStates[slots[u]];
            const double(*zr)[2] = R.resonatorStates[slots[u]];
            const bool pair = u == 0;
            for (int part = 0; part < 2; ++part) {
                Quad* q = part == 0 ? s.re[u] : s.im[u];
                q[0] = Quad{zl[0][part], zr[0][part], zl[1][part], zr[1][part]};
                q[1] = Quad{zl[2][part], zr[2][part], pair ? L.pairState[part] : 0.0,
                            pair ? R.pairState[part] : 0.0};
            }
        }
        return s;
    }

    // The states of a run's end, whole Quads at a time into memory of the scratch (reading
    // single lanes of the States, or of a local copy the compiler would see through, would
    // keep it from holding them in registers through the run), then lane by lane into the
    // channels.
    struct StateQuads {
        double real[kRealQuads][4];
        double rows[4];
        double re[2][2][4];
        double im[2][2][4];
    };

    static_assert(sizeof(Table) + sizeof(StateQuads) <= sizeof(RunScratch::coefficients),
                  "the recursion's table and the states at its end fit the run's coefficient room");

    template <int kSlots>
    static ORVANE_INLINE void saveStates(const States<kSlots> s, StateQuads& q,
                                         ChannelState* const channels[2],
                                         const std::int32_t slots[2]) {
        for (int r = 0; r < kRealQuads; ++r) storeQuad(q.real[r], s.real(r));
        storeQuad(q.rows, s.pairRows);
        for (int u = 0; u < kSlots; ++u) {
            for (int v = 0; v < 2; ++v) {
                storeQuad(q.re[u][v], s.re[u][v]);
                storeQuad(q.im[u][v], s.im[u][v]);
            }
        }
        for (int ch = 0; ch < 2; ++ch) {
            ChannelState& c = *channels[ch];
            for (int r = 0; r < kRealQuads; ++r) {
                c.fixedStates[kRealRows[2 * r]] = q.real[r][ch];
                c.fixedStates[kRealRows[2 * r + 1]] = q.real[r][2 + ch];
            }
            c.fixedStates[kPairFirstRow] = q.rows[ch];
            c.fixedStates[kPairFirstRow + 1] = q.rows[2 + ch];
            c.pairState[0] = q.re[0][1][2 + ch];
            c.pairState[1] = q.im[0][1][2 + ch];
            for (int u = 0; u < kSlots; ++u) {
                double(*z)[2] = c.resonatorStates[slots[u]];
                z[0][0] = q.re[u][0][ch];
                z[0][1] = q.im[u][0][ch];
                z[1][0] = q.re[u][0][2 + ch];
                z[1][1] = q.im[u][0][2 + ch];
                z[2][0] = q.re[u][1][ch];
                z[2][1] = q.im[u][1][ch];
            }
        }
    }

    // One frame of the delayed input as (left, right, left, right).
    static ORVANE_INLINE Quad inputLanes(const double* p) {
#if defined(__AVX__)
        return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p));
#else
        return twice(loadPair(p));
#endif
    }

    // Rows 2 and 3 of both channels from complex Quad 1, whose high lanes are the pair.
    static ORVANE_INLINE Quad pairRows(Quad re, Quad im) {
        return __builtin_shufflevector(pairRowRe(re), pairRowIm(im), 2, 3, 6, 7);
    }

    // acc, lanes (frame f, frame f + 1), plus the weighted rows a and b of a Quad of states
    // before frame f (s0) and before frame f + 1 (s1): row a first.
    static ORVANE_INLINE Quad addRows(Quad acc, Quad s0, Quad s1, const double* weightA,
                                      const double* weightB) {
        acc = acc + __builtin_shufflevector(s0, s1, 0, 1, 4, 5) * loadQuad(weightA);
        return acc + __builtin_shufflevector(s0, s1, 2, 3, 6, 7) * loadQuad(weightB);
    }

    static ORVANE_INLINE Quad addRow(Quad acc, Quad s0, Quad s1, const double* weight) {
        return acc + __builtin_shufflevector(s0, s1, 0, 1, 4, 5) * loadQuad(weight);
    }

    // Real Quad q of states before frame f into the sums of frames f and f + 1; returns the
    // Quad after both frames (after frame f alone when kFrames is 1).
    template <int kSlots, int kFrames>
    static ORVANE_INLINE Quad realRows(const Quad s0, int q, Quad (&acc)[kSlots],
                                       const Table* __restrict t,
                                       const FixedSections* __restrict columns, const Quad x0,
                                       const Quad x1) {
        const Quad pole = loadQuad(columns->pairedPoles[q]);
        const Quad gain = loadQuad(columns->pairedGains[q]);
        const Quad s1 = realSection(s0, pole, gain, x0);
        const int a = kRealRows[2 * q];
#pragma GCC unroll 64
        for (int u = 0; u < kSlots; ++u) {
            acc[u] = addRows(acc[u], s0, s1, t->slot[u].weight[a], t->slot[u].weight[a + 1]);
        }
        return kFrames == 2 ? realSection(s1, pole, gain, x1) : s1;
    }

    // Two frames, f and f + 1, at a time (kFrames 2), or frame f alone (kFrames 1, the high
    // lanes of the sums then meaningless and not stored). Every sum goes on from the direct
    // path's through the fixed rows in table order and the resonators, both frames side by
    // side; each Quad of states advances twice right after both frames have read it.
    template <int kSlots, int kFrames>
    static ORVANE_INLINE void step(States<kSlots>& s, const Table* __restrict t,
                                   const FixedSections* __restrict columns, const double* delayed,
                                   double* sums, const double* other, const double* weights) {
        const Quad x0 = inputLanes(delayed);
        const Quad x1 = kFrames == 2 ? inputLanes(delayed + 2) : x0;
        Quad acc[kSlots];
        acc[0] = kFrames == 2 ? loadQuad(sums) : twice(loadPair(sums));
        if (kSlots == 2) acc[kSlots - 1] = kFrames == 2 ? loadQuad(other) : twice(loadPair(other));

        // The complex Quads before frames f and f + 1 and after both.
        Quad re0[kSlots][2], im0[kSlots][2], re1[kSlots][2], im1[kSlots][2];
#pragma GCC unroll 64
        for (int u = 0; u < kSlots; ++u) {
            const SlotTable& c = t->slot[u];
            re0[u][0] = re1[u][0] = s.re[u][0];
            im0[u][0] = im1[u][0] = s.im[u][0];
            resonatorSection(re1[u][0], im1[u][0], loadQuad(c.poleRe[0]), loadQuad(c.poleIm[0]),
                             x0);
            re0[u][1] = re1[u][1] = s.re[u][1];
            im0[u][1] = im1[u][1] = s.im[u][1];
            complexSection(re1[u][1], im1[u][1], loadQuad(c.poleRe[1]), loadQuad(c.poleIm[1]),
                           loadQuad(t->inputGain), x0);
        }

        s.real(0) = realRows<kSlots, kFrames>(s.real(0), 0, acc, t, columns, x0, x1);
        const Quad rows0 = s.pairRows;
        const Quad rows1 = pairRows(re1[0][1], im1[0][1]);
#pragma GCC unroll 64
        for (int u = 0; u < kSlots; ++u) {
            acc[u] = addRows(acc[u], rows0, rows1, t->slot[u].weight[kPairFirstRow],
                             t->slot[u].weight[kPairFirstRow + 1]);
        }
#pragma GCC unroll 64
        for (int q = 1; q < kRealQuads; ++q) {
            s.real(q) = realRows<kSlots, kFrames>(s.real(q), q, acc, t, columns, x0, x1);
        }

#pragma GCC unroll 64
        for (int u = 0; u < kSlots; ++u) {
            const SlotTable& c = t->slot[u];
            const Quad rr0 = loadQuad(c.residueRe[0]);
            const Quad ri0 = loadQuad(c.residueIm[0]);
            const Quad t0 = resonatorTerm(re0[u][0], im0[u][0], rr0, ri0);
            const Quad t1 = resonatorTerm(re1[u][0], im1[u][0], rr0, ri0);
            acc[u] = acc[u] + __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
            acc[u] = acc[u] + __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
            const Quad rr1 = loadQuad(c.residueRe[1]);
            const Quad ri1 = loadQuad(c.residueIm[1]);
            const Quad u0 = resonatorTerm(re0[u][1], im0[u][1], rr1, ri1);
            const Quad u1 = resonatorTerm(re1[u][1], im1[u][1], rr1, ri1);
            acc[u] = acc[u] + __builtin_shufflevector(u0, u1, 0, 1, 4, 5);
        }

        Quad y = acc[0];
        if (kSlots == 2) {
            const Quad w = kFrames == 2 ? Quad{weights[0], weights[0], weights[1], weights[1]}
                                        : Quad{weights[0], weights[0], weights[0], weights[0]};
            y = y + w * (acc[kSlots - 1] - y);
        }
        if (kFrames == 2) {
            storeQuad(sums, y);
        } else {
            storePair(sums, low(y));
        }

        // The complex Quads' second frame, and rows 2 and 3 for the frame after.
#pragma GCC unroll 64
        for (int u = 0; u < kSlots; ++u) {
            if (kFrames == 2) {
                const SlotTable& c = t->slot[u];
                resonatorSection(re1[u][0], im1[u][0], loadQuad(c.poleRe[0]), loadQuad(c.poleIm[0]),
                                 x1);
                complexSection(re1[u][1], im1[u][1], loadQuad(c.poleRe[1]), loadQuad(c.poleIm[1]),
                               loadQuad(t->inputGain), x1);
            }
            s.re[u][0] = re1[u][0];
            s.im[u][0] = im1[u][0];
            s.re[u][1] = re1[u][1];
            s.im[u][1] = im1[u][1];
        }
        s.pairRows = kFrames == 2 ? pairRows(s.re[0][1], s.im[0][1]) : rows1;
    }

    // The recursion of a run, a function of its own: the states are loaded at its start and
    // stored at its end, and the register allocator sees the loop without the passes around
    // it.
    template <int kSlots>
    static __attribute__((noinline)) void recursion(ChannelState* const channels[2],
                                                    const CoefficientSet* const sets[2],
                                                    const FixedSections& sections,
                                                    const std::int32_t slots[2],
                                                    const double* weights, RunScratch& scratch,
                                                    std::int32_t frames) {
        Table& table = *reinterpret_cast<Table*>(scratch.coefficients);
        fillTable<kSlots>(table, sets, sections);
        States<kSlots> s = loadStates<kSlots>(channels, slots);
        const double* delayed = scratch.input + kDelayedOffset;
        std::int32_t f = 0;
        for (; f + 2 <= frames; f += 2) {
            // The coefficients through pointers made afresh each step: they are operands from
            // memory where they are used, never hoisted into registers that the states need.
            step<kSlots, 2>(s, opaque(&table), opaque(&sections), delayed + 2 * f,
                            scratch.sums + 2 * f, scratch.other + 2 * f,
                            kSlots == 2 ? weights + f : nullptr);
        }
        if (f < frames) {
            step<kSlots, 1>(s, &table, &sections, delayed + 2 * f, scratch.sums + 2 * f,
                            scratch.other + 2 * f, kSlots == 2 ? weights + f : nullptr);
        }
        saveStates<kSlots>(s, *reinterpret_cast<StateQuads*>(&table + 1), channels, slots);
    }
};

}  // namespace

}  // namespace filter
