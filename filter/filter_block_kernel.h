// The run kernel of filter_block.h: the recursion pass, the sums pass and the shapes of run,
// as templates with internal linkage. filter_block.cpp compiles them for the target's baseline
// and, on x86-64, filter_block_wide.cpp once more for AVX2, chosen at load time. Each unit gets
// its own copy; nothing here may be shared between them, since the same source builds to
// different instructions.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__AVX__)
#include <immintrin.h>
#endif

#include "filter/filter_block.h"

// On x86-64 the whole run also comes in an AVX2 version, chosen once at load time where the
// processor has it: the same element-wise operations (never fused), so the same bits. Not
// under the thread sanitizer, whose runtime is not ready while load-time code runs, nor with
// clang, which builds only the fuzzing targets.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ORVANE_WIDE_VERSION 1
#endif

namespace filter {

namespace {

constexpr int kOlderInputs = kRunOlderInputs;

// Where the target has double lanes (SSE2, AVX2, the 64-bit ARM vector unit), the recursion runs
// two sections of both channels to a vector and the sums four lanes to a vector. 32-bit ARM has no
// double lanes: plain loops there, which become tight VFP code.
#if defined(__GNUC__) && !(defined(__arm__) && !defined(__aarch64__))
#define ORVANE_DOUBLE_LANES 1
#endif

// Helpers are always inlined, so that each version of the run compiles them for its own
// instruction set, and no vector ever crosses a call (its calling convention would differ
// between the two versions).
#define ORVANE_INLINE inline __attribute__((always_inline))

// Lanes summed side by side in one tile. Each lane's sum is one chain of 55 dependent
// additions, so a tile needs enough independent accumulators to hide the add latency, and few
// enough to stay in registers: 16 double registers on VFP, 16 of 128 bits with SSE2, 16 of 256
// bits with AVX2, 32 of 128 bits on 64-bit ARM.
#if !defined(ORVANE_DOUBLE_LANES)
constexpr int kTileLanes = 4;
#elif defined(__aarch64__)
constexpr int kTileLanes = 32;
#else
constexpr int kTileLanes = 16;
#endif

template <typename T>
ORVANE_INLINE void load(T& v, const double* p) {
    std::memcpy(&v, p, sizeof v);
}

template <typename T>
ORVANE_INLINE void store(double* p, const T& v) {
    std::memcpy(p, &v, sizeof v);
}

ORVANE_INLINE const double* delayedInput(const RunScratch& scratch) {
    // The recursive parts are fed the input of 16 frames before each frame.
    return scratch.input + 2 * (kOlderInputs - kLatencyFrames);
}

#if defined(ORVANE_DOUBLE_LANES)

// The recursion pass. A vector holds two sections of both channels, (left, right) of one and
// then of the other. The fourteen real fixed sections fill seven vectors. The complex ones take
// four per slot: resonators 0 and 1 in one vector of real parts and one of imaginary parts,
// resonator 2 and the fixed pair in another two; the other slot's pair lanes are an idle zero
// section. The pair and a resonator advance by the same expression,
// (p_re re - p_im im) + g x and p_re im + p_im re, with g = 1 for the resonators (1 times x is
// x exactly) and the pair's input gain for the pair.
//
// The sums read a state's (left, right) of two consecutive frames as one vector, so the pass
// advances two frames, then joins the low halves of the two frames' vectors into one row and
// the high halves into another: one whole store per row and frame pair. Stores bound this
// pass; storing each half on its own would double them.
typedef double Quad __attribute__((vector_size(32)));
typedef double Pair __attribute__((vector_size(16)));
static_assert(kFixedCount == 16 && kResonatorCount == 3 && kPairFirstRow == 2,
              "the lane layout of the recursion");

constexpr int kRealQuads = 7;
constexpr int kRealRows[2 * kRealQuads] = {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

struct RealColumns {
    double poles[kRealQuads][4];
    double gains[kRealQuads][4];
};

constexpr RealColumns makeRealColumns() {
    RealColumns c = {};
    for (int q = 0; q < kRealQuads; ++q) {
        for (int lane = 0; lane < 4; ++lane) {
            const int row = kRealRows[2 * q + lane / 2];
            c.poles[q][lane] = kFixedColumns.poles[row];
            c.gains[q][lane] = kFixedColumns.gains[row];
        }
    }
    return c;
}

alignas(32) constexpr RealColumns kRealColumns = makeRealColumns();

// A tile's odd last frame goes out half by half. Compiled for AVX the compiler would move a high
// half through a lane-crossing shuffle, or through the stack, before storing it; the extracting
// store does it in one instruction.
ORVANE_INLINE void storeLow(double* p, const Quad& v) {
#if defined(__AVX__)
    _mm_storeu_pd(p, _mm256_castpd256_pd128(v));
#else
    store(p, __builtin_shufflevector(v, v, 0, 1));
#endif
}

ORVANE_INLINE void storeHigh(double* p, const Quad& v) {
#if defined(__AVX__)
    _mm_storeu_pd(p, _mm256_extractf128_pd(v, 1));
#else
    store(p, __builtin_shufflevector(v, v, 2, 3));
#endif
}

// The states, or the poles, of one slot's complex sections: resonators 0 and 1 in vector 0,
// resonator 2 and the pair in vector 1.
struct Complex {
    Quad re[2];
    Quad im[2];
};

// Everything the recursion carries from frame to frame. The loop works on copies in locals, so
// that the compiler keeps them in registers.
template <int kSlots>
struct Recursion {
    Quad real[kRealQuads];
    Complex state[kSlots];
    Complex pole[kSlots];
    Quad pairGain[kSlots];  // the input gain of vector 1: 1 for resonator 2, the pair's after
};

template <int kSlots>
ORVANE_INLINE Recursion<kSlots> loadRecursion(ChannelFilter* const channels[2],
                                              const CoefficientSet* const sets[2],
                                              const std::int32_t slots[2]) {
    Recursion<kSlots> r;
    const ChannelFilter& L = *channels[0];
    const ChannelFilter& R = *channels[1];
    for (int q = 0; q < kRealQuads; ++q) {
        const int a = kRealRows[2 * q];
        const int b = kRealRows[2 * q + 1];
        r.real[q] = Quad{L.fixedStates[a], R.fixedStates[a], L.fixedStates[b], R.fixedStates[b]};
    }
    for (int u = 0; u < kSlots; ++u) {
        const CoefficientSet& set = *sets[u];
        const double(*zl)[2] = L.resonatorStates[slots[u]];
        const double(*zr)[2] = R.resonatorStates[slots[u]];
        const bool pair = u == 0;
        for (int part = 0; part < 2; ++part) {
            Quad* const state = part == 0 ? r.state[u].re : r.state[u].im;
            Quad* const pole = part == 0 ? r.pole[u].re : r.pole[u].im;
            const double pairPole = part == 0 ? kPairPoleRe : kPairPoleIm;
            const double pl = pair ? L.pairState[part] : 0.0;
            const double pr = pair ? R.pairState[part] : 0.0;
            state[0] = Quad{zl[0][part], zr[0][part], zl[1][part], zr[1][part]};
            state[1] = Quad{zl[2][part], zr[2][part], pl, pr};
            pole[0] = Quad{set.poles[0][part], set.poles[0][part], set.poles[1][part],
                           set.poles[1][part]};
            pole[1] = Quad{set.poles[2][part], set.poles[2][part], pair ? pairPole : 0.0,
                           pair ? pairPole : 0.0};
        }
        const double g = pair ? kPairInputGain : 0.0;
        r.pairGain[u] = Quad{1.0, 1.0, g, g};
    }
    return r;
}

template <int kSlots>
ORVANE_INLINE void saveRecursion(const Recursion<kSlots>& r, ChannelFilter* const channels[2],
                                 const std::int32_t slots[2]) {
    for (int ch = 0; ch < 2; ++ch) {
        ChannelFilter& c = *channels[ch];
        for (int q = 0; q < kRealQuads; ++q) {
            c.fixedStates[kRealRows[2 * q]] = r.real[q][ch];
            c.fixedStates[kRealRows[2 * q + 1]] = r.real[q][2 + ch];
        }
        c.pairState[0] = r.state[0].re[1][2 + ch];
        c.pairState[1] = r.state[0].im[1][2 + ch];
        c.fixedStates[kPairFirstRow] = 2.0 * c.pairState[0];
        c.fixedStates[kPairFirstRow + 1] = -2.0 * c.pairState[1];
        for (int u = 0; u < kSlots; ++u) {
            double(*z)[2] = c.resonatorStates[slots[u]];
            const Complex& s = r.state[u];
            z[0][0] = s.re[0][ch];
            z[0][1] = s.im[0][ch];
            z[1][0] = s.re[0][2 + ch];
            z[1][1] = s.im[0][2 + ch];
            z[2][0] = s.re[1][ch];
            z[2][1] = s.im[1][ch];
        }
    }
}

// Two consecutive frames' vectors of two states, s0 before frame f and s1 before frame f + 1,
// as the rows' lanes 2 f .. 2 f + 3: the low halves to row a, the high halves to row b.
ORVANE_INLINE void storeFramePair(double* a, double* b, const Quad& s0, const Quad& s1) {
    store(a, __builtin_shufflevector(s0, s1, 0, 1, 4, 5));
    store(b, __builtin_shufflevector(s0, s1, 2, 3, 6, 7));
}

// One frame of the delayed input as (left, right, left, right): with AVX a broadcasting load,
// which needs no shuffle.
ORVANE_INLINE void inputLanes(Quad& x, const double* delayed) {
#if defined(__AVX__)
    x = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(delayed));
#else
    Pair xd;
    load(xd, delayed);
    x = __builtin_shufflevector(xd, xd, 0, 1, 0, 1);
#endif
}

// Real quads kFirst..kEnd-1 over a tile: each state stored as the frame reads it, before its
// own update, then advanced, two frames at a time. A few quads per loop, so that the states of
// both frames stay in registers.
template <int kFirst, int kEnd>
ORVANE_INLINE void traceReal(Quad (&real)[kRealQuads], RunScratch& scratch, const double* delayed,
                             std::int32_t frames) {
    constexpr int kCount = kEnd - kFirst;
    Quad s[kCount];
    Quad poles[kCount];
    Quad gains[kCount];
    for (int q = 0; q < kCount; ++q) {
        s[q] = real[kFirst + q];
        load(poles[q], kRealColumns.poles[kFirst + q]);
        load(gains[q], kRealColumns.gains[kFirst + q]);
    }
    std::int32_t f = 0;
    for (; f + 2 <= frames; f += 2) {
        Quad before[kCount];
        Quad x;
        inputLanes(x, delayed + 2 * f);
        for (int q = 0; q < kCount; ++q) {
            before[q] = s[q];
            s[q] = poles[q] * s[q] + gains[q] * x;
        }
        for (int q = 0; q < kCount; ++q) {
            storeFramePair(scratch.fixed[kRealRows[2 * (kFirst + q)]] + 2 * f,
                           scratch.fixed[kRealRows[2 * (kFirst + q) + 1]] + 2 * f, before[q], s[q]);
        }
        inputLanes(x, delayed + 2 * f + 2);
        for (int q = 0; q < kCount; ++q) s[q] = poles[q] * s[q] + gains[q] * x;
    }
    if (f < frames) {
        Quad x;
        inputLanes(x, delayed + 2 * f);
        for (int q = 0; q < kCount; ++q) {
            storeLow(scratch.fixed[kRealRows[2 * (kFirst + q)]] + 2 * f, s[q]);
            storeHigh(scratch.fixed[kRealRows[2 * (kFirst + q) + 1]] + 2 * f, s[q]);
            s[q] = poles[q] * s[q] + gains[q] * x;
        }
    }
    for (int q = 0; q < kCount; ++q) real[kFirst + q] = s[q];
}

// One frame of a slot's complex sections.
ORVANE_INLINE void advanceComplex(Complex& s, const Complex& p, const Quad& gain, const Quad& x) {
    const Quad re0 = p.re[0] * s.re[0] - p.im[0] * s.im[0] + x;
    const Quad im0 = p.re[0] * s.im[0] + p.im[0] * s.re[0];
    const Quad re1 = p.re[1] * s.re[1] - p.im[1] * s.im[1] + gain * x;
    const Quad im1 = p.re[1] * s.im[1] + p.im[1] * s.re[1];
    s.re[0] = re0;
    s.im[0] = im0;
    s.re[1] = re1;
    s.im[1] = im1;
}

// The complex sections of every slot over a tile, the same way. The active slot's second
// vectors go out with the pair lanes in their output form, fixed rows 2 and 3: 2 Re(w) and
// -2 Im(w), exact doublings; the other slot's idle pair lanes are not stored.
template <int kSlots>
ORVANE_INLINE void traceComplex(Complex (&state)[kSlots], const Complex (&pole)[kSlots],
                                const Quad (&pairGain)[kSlots], RunScratch& scratch,
                                const double* delayed, std::int32_t frames) {
    const Quad kPairRowRe = {1.0, 1.0, 2.0, 2.0};
    const Quad kPairRowIm = {1.0, 1.0, -2.0, -2.0};
    std::int32_t f = 0;
    for (; f + 2 <= frames; f += 2) {
        const std::int32_t lane = 2 * f;
        Complex before[kSlots];
        Quad x;
        inputLanes(x, delayed + lane);
        for (int u = 0; u < kSlots; ++u) {
            before[u] = state[u];
            advanceComplex(state[u], pole[u], pairGain[u], x);
        }
        for (int u = 0; u < kSlots; ++u) {
            const Complex& s0 = before[u];
            const Complex& s1 = state[u];
            storeFramePair(scratch.resonatorRe[u][0] + lane, scratch.resonatorRe[u][1] + lane,
                           s0.re[0], s1.re[0]);
            storeFramePair(scratch.resonatorIm[u][0] + lane, scratch.resonatorIm[u][1] + lane,
                           s0.im[0], s1.im[0]);
            if (u == 0) {
                storeFramePair(scratch.resonatorRe[0][2] + lane,
                               scratch.fixed[kPairFirstRow] + lane, s0.re[1] * kPairRowRe,
                               s1.re[1] * kPairRowRe);
                storeFramePair(scratch.resonatorIm[0][2] + lane,
                               scratch.fixed[kPairFirstRow + 1] + lane, s0.im[1] * kPairRowIm,
                               s1.im[1] * kPairRowIm);
            } else {
                store(scratch.resonatorRe[u][2] + lane,
                      __builtin_shufflevector(s0.re[1], s1.re[1], 0, 1, 4, 5));
                store(scratch.resonatorIm[u][2] + lane,
                      __builtin_shufflevector(s0.im[1], s1.im[1], 0, 1, 4, 5));
            }
        }
        inputLanes(x, delayed + lane + 2);
        for (int u = 0; u < kSlots; ++u) advanceComplex(state[u], pole[u], pairGain[u], x);
    }
    if (f < frames) {
        const std::int32_t lane = 2 * f;
        storeHigh(scratch.fixed[kPairFirstRow] + lane, state[0].re[1] * kPairRowRe);
        storeHigh(scratch.fixed[kPairFirstRow + 1] + lane, state[0].im[1] * kPairRowIm);
        Quad x;
        inputLanes(x, delayed + lane);
        for (int u = 0; u < kSlots; ++u) {
            const Complex& s = state[u];
            storeLow(scratch.resonatorRe[u][0] + lane, s.re[0]);
            storeHigh(scratch.resonatorRe[u][1] + lane, s.re[0]);
            storeLow(scratch.resonatorRe[u][2] + lane, s.re[1]);
            storeLow(scratch.resonatorIm[u][0] + lane, s.im[0]);
            storeHigh(scratch.resonatorIm[u][1] + lane, s.im[0]);
            storeLow(scratch.resonatorIm[u][2] + lane, s.im[1]);
            advanceComplex(state[u], pole[u], pairGain[u], x);
        }
    }
}

// The recursion of a run, tile by tile: states and poles are read from the channels at the
// first tile and written back after the last.
template <int kSlots>
struct Trace {
    ChannelFilter* const* channels;
    const std::int32_t* slots;
    Recursion<kSlots> r;

    Trace(ChannelFilter* const c[2], const CoefficientSet* const sets[2], const std::int32_t s[2])
        : channels(c), slots(s), r(loadRecursion<kSlots>(c, sets, s)) {}

    // The tile of `frames` frames from frame `first` on.
    ORVANE_INLINE void tile(RunScratch& scratch, std::int32_t first, std::int32_t frames) {
        const double* delayed = delayedInput(scratch) + 2 * first;
        traceReal<0, 4>(r.real, scratch, delayed, frames);
        traceReal<4, kRealQuads>(r.real, scratch, delayed, frames);
        traceComplex<kSlots>(r.state, r.pole, r.pairGain, scratch, delayed, frames);
        if (first == 0) {
            // The run's first frame reads rows 2 and 3 as the channels hold them.
            for (int ch = 0; ch < 2; ++ch) {
                scratch.fixed[kPairFirstRow][ch] = channels[ch]->fixedStates[kPairFirstRow];
                scratch.fixed[kPairFirstRow + 1][ch] = channels[ch]->fixedStates[kPairFirstRow + 1];
            }
        }
    }

    ORVANE_INLINE void finish() { saveRecursion(r, channels, slots); }
};

#else

// Plain loops: the fixed sections with the pair per channel, then every resonator of both
// channels in one loop, so that their independent chains overlap within each frame.
inline void traceFixed(ChannelFilter& channel, const double* __restrict delayed, int ch,
                       std::int32_t frames, double (*__restrict trace)[kTraceStride]) {
    double s[kFixedCount];
    for (int j = 0; j < kFixedCount; ++j) s[j] = channel.fixedStates[j];
    double wr = channel.pairState[0];
    double wi = channel.pairState[1];
    for (std::int32_t f = 0; f < frames; ++f) {
        const std::int32_t lane = 2 * f + ch;
        const double xd = delayed[lane];
        for (int j = 0; j < kFixedCount; ++j) trace[j][lane] = s[j];
        for (int j = 0; j < kFixedCount; ++j) {
            s[j] = kFixedColumns.poles[j] * s[j] + kFixedColumns.gains[j] * xd;
        }
        const double r = wr;
        const double i = wi;
        wr = kPairPoleRe * r - kPairPoleIm * i + kPairInputGain * xd;
        wi = kPairPoleRe * i + kPairPoleIm * r;
        s[kPairFirstRow] = 2.0 * wr;
        s[kPairFirstRow + 1] = -2.0 * wi;
    }
    for (int j = 0; j < kFixedCount; ++j) channel.fixedStates[j] = s[j];
    channel.pairState[0] = wr;
    channel.pairState[1] = wi;
}

// The recursion of a run, tile by tile; the states stay in the channels between tiles.
template <int kSlots>
struct Trace {
    ChannelFilter* const* channels;
    const CoefficientSet* const* sets;
    const std::int32_t* slots;

    Trace(ChannelFilter* const c[2], const CoefficientSet* const s[2], const std::int32_t u[2])
        : channels(c), sets(s), slots(u) {}

    void tile(RunScratch& scratch, std::int32_t first, std::int32_t frames) {
        const double* delayed = delayedInput(scratch) + 2 * first;
        for (int ch = 0; ch < 2; ++ch) {
            traceFixed(*channels[ch], delayed, ch, frames, scratch.fixed);
        }
        constexpr int kPerChannel = kSlots * kResonatorCount;
        constexpr int kChains = 2 * kPerChannel;
        double zr[kChains], zi[kChains], pr[kChains], pi[kChains];
        for (int c = 0; c < kChains; ++c) {
            const int u = (c % kPerChannel) / kResonatorCount;
            const int k = c % kResonatorCount;
            zr[c] = channels[c / kPerChannel]->resonatorStates[slots[u]][k][0];
            zi[c] = channels[c / kPerChannel]->resonatorStates[slots[u]][k][1];
            pr[c] = sets[u]->poles[k][0];
            pi[c] = sets[u]->poles[k][1];
        }
        for (std::int32_t f = 0; f < frames; ++f) {
            for (int c = 0; c < kChains; ++c) {
                const int ch = c / kPerChannel;
                const int u = (c % kPerChannel) / kResonatorCount;
                const int k = c % kResonatorCount;
                const std::int32_t lane = 2 * f + ch;
                const double xd = delayed[lane];
                const double re = zr[c];
                const double im = zi[c];
                scratch.resonatorRe[u][k][lane] = re;
                scratch.resonatorIm[u][k][lane] = im;
                zr[c] = pr[c] * re - pi[c] * im + xd;
                zi[c] = pr[c] * im + pi[c] * re;
            }
        }
        for (int c = 0; c < kChains; ++c) {
            const int u = (c % kPerChannel) / kResonatorCount;
            const int k = c % kResonatorCount;
            channels[c / kPerChannel]->resonatorStates[slots[u]][k][0] = zr[c];
            channels[c / kPerChannel]->resonatorStates[slots[u]][k][1] = zi[c];
        }
    }

    void finish() {}
};

#endif

// Consecutive lanes as one vector where the target has double lanes; plain doubles on 32-bit
// ARM. Vector arithmetic is element-wise IEEE: each lane rounds exactly as the scalar code
// would.
#if defined(ORVANE_DOUBLE_LANES)
typedef double Lanes __attribute__((vector_size(32)));
#else
typedef double Lanes;
#endif
constexpr int kLaneWidth = static_cast<int>(sizeof(Lanes) / sizeof(double));
static_assert(kTileLanes % kLaneWidth == 0, "a tile is whole vectors");

// The sums of V values of type T (double or Lanes) of consecutive lanes from `first` on, one
// accumulator per lane: each lane adds its terms in the per-sample kernel's order, from +0.0,
// so the lanes only run frames and channels side by side. `newest` points at frame 0's input;
// the inputs of each tap, d frames back, are plain unaligned loads from the linear input.
template <typename T, int V>
ORVANE_INLINE void sumLanes(const CoefficientSet& set, const double* __restrict newest,
                            const double (*__restrict fixed)[kTraceStride],
                            const double (*__restrict re)[kTraceStride],
                            const double (*__restrict im)[kTraceStride], std::int32_t first,
                            double* __restrict sums) {
    constexpr int kWidth = static_cast<int>(sizeof(T) / sizeof(double));
    T acc[V] = {};
    T a;
    T b;
    for (int d = 0; d < kTapCount; ++d) {
        const double tap = set.taps[kTapCount - 1 - d];
        const double* x = newest + first - 2 * d;
        for (int v = 0; v < V; ++v) {
            load(a, x + v * kWidth);
            acc[v] += tap * a;
        }
    }
    for (int j = 0; j < kFixedCount; ++j) {
        const double gain = set.fixedGains[j];
        const double* state = fixed[j] + first;
        for (int v = 0; v < V; ++v) {
            load(a, state + v * kWidth);
            acc[v] += gain * a;
        }
    }
    for (int k = 0; k < kResonatorCount; ++k) {
        const double rr = set.residues[k][0];
        const double ri = set.residues[k][1];
        const double* zr = re[k] + first;
        const double* zi = im[k] + first;
        for (int v = 0; v < V; ++v) {
            load(a, zr + v * kWidth);
            load(b, zi + v * kWidth);
            acc[v] += 2.0 * (a * rr - b * ri);
        }
    }
    std::memcpy(sums + first, acc, sizeof acc);
}

// Whole tiles first, then smaller groups of vectors, then single lanes.
template <int kTile>
ORVANE_INLINE void sumTile(const CoefficientSet& set, const RunScratch& scratch, int u,
                           const double* newest, std::int32_t lanes, double* sums) {
    const double(*fixed)[kTraceStride] = scratch.fixed;
    const double(*re)[kTraceStride] = scratch.resonatorRe[u];
    const double(*im)[kTraceStride] = scratch.resonatorIm[u];
    std::int32_t i = 0;
    for (; i + kTile <= lanes; i += kTile) {
        sumLanes<Lanes, kTile / kLaneWidth>(set, newest, fixed, re, im, i, sums);
    }
    if (kTile > 4 * kLaneWidth) {
        for (; i + 4 * kLaneWidth <= lanes; i += 4 * kLaneWidth) {
            sumLanes<Lanes, 4>(set, newest, fixed, re, im, i, sums);
        }
    }
    for (; i + kLaneWidth <= lanes; i += kLaneWidth) {
        sumLanes<Lanes, 1>(set, newest, fixed, re, im, i, sums);
    }
    for (; i < lanes; ++i) sumLanes<double, 1>(set, newest, fixed, re, im, i, sums);
}

// The recursions and the sums of a run whose inputs are in the scratch, a tile at a time; the
// active slot's sums go to scratch.sums, the other slot's (during a fade) to scratch.other.
template <int kSlots, int kTile>
ORVANE_INLINE void computeRun(ChannelFilter* const channels[2], const CoefficientSet* const sets[2],
                              const std::int32_t slots[2], RunScratch& scratch,
                              std::int32_t frames) {
    Trace<kSlots> trace(channels, sets, slots);
    for (std::int32_t first = 0; first < frames; first += kTraceFrames) {
        const std::int32_t count = frames - first < kTraceFrames ? frames - first : kTraceFrames;
        trace.tile(scratch, first, count);
        const double* newest = scratch.input + 2 * (kOlderInputs + first);
        sumTile<kTile>(*sets[0], scratch, 0, newest, 2 * count, scratch.sums + 2 * first);
        if (kSlots == 2) {
            sumTile<kTile>(*sets[1], scratch, 1, newest, 2 * count, scratch.other + 2 * first);
        }
    }
    trace.finish();
}

template <int kTile>
ORVANE_INLINE void computeShape(bool fading, ChannelFilter* const channels[2],
                                const CoefficientSet* const sets[2], const std::int32_t slots[2],
                                RunScratch& scratch, std::int32_t frames) {
    if (fading) {
        computeRun<2, kTile>(channels, sets, slots, scratch, frames);
    } else {
        computeRun<1, kTile>(channels, sets, slots, scratch, frames);
    }
}

// The whole run for both channels: inputs, recursions and sums, blend, the history and the
// outputs, narrowed to float or kept in double; outR may be null (a one-channel run).
template <int kTile, typename Out>
ORVANE_INLINE void runStereo(ChannelFilter& left, ChannelFilter& right,
                             const CoefficientSet slots[2], std::int32_t active,
                             const double* weights, const float* inL, const float* inR, Out* outL,
                             Out* outR, std::int32_t frames, RunScratch& scratch) {
    ChannelFilter* const channels[2] = {&left, &right};
    // Both channels in one loop each, so that the interleaving vectorizes.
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
    const CoefficientSet* sets[2] = {&slots[active], &slots[1 - active]};
    const std::int32_t slotIndex[2] = {active, 1 - active};
    computeShape<kTile>(weights != nullptr, channels, sets, slotIndex, scratch, frames);

    if (weights != nullptr) {
        double* y = scratch.sums;
        const double* other = scratch.other;
        for (std::int32_t i = 0; i < 2 * frames; ++i) {
            y[i] = y[i] + weights[i / 2] * (other[i] - y[i]);
        }
    }

    for (int ch = 0; ch < 2; ++ch) {
        // The ring as the per-sample kernel leaves it: the newest input at the new index,
        // every input stored twice.
        ChannelFilter& channel = *channels[ch];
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

// The whole run for AVX2, as runStereo: defined in filter_block_wide.cpp, called only where the
// processor has it.
#if defined(ORVANE_WIDE_VERSION)
void runWide(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
             std::int32_t active, const double* weights, const float* inL, const float* inR,
             float* outL, float* outR, std::int32_t frames, RunScratch& scratch);
void runWide(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
             std::int32_t active, const double* weights, const float* inL, const float* inR,
             double* outL, double* outR, std::int32_t frames, RunScratch& scratch);
#endif

}  // namespace filter
