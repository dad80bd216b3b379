#include "eq/filter_block.h"

#include <cstring>

namespace filter {

namespace {

constexpr int kOlderInputs = kRunOlderInputs;

// Where the target has double lanes (SSE2, the 64-bit ARM vector unit), the recursions run
// four sections side by side and the sums four frames side by side. 32-bit ARM has no double
// lanes: plain loops there, which become tight VFP code.
#if defined(__GNUC__) && !(defined(__arm__) && !defined(__aarch64__))
#define ORVANE_DOUBLE_LANES 1
#endif

// On x86-64 the whole run also comes in an AVX2 version, chosen once at load time where the
// processor has it: the same element-wise operations (never fused), so the same bits. Not
// under the thread sanitizer, whose runtime is not ready while load-time code runs.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
#define ORVANE_WIDE_VERSION 1
#endif

// Helpers are always inlined, so that each version of the run compiles them for its own
// instruction set, and no vector ever crosses a call (its calling convention would differ
// between the two versions).
#define ORVANE_INLINE inline __attribute__((always_inline))

// Frames summed side by side in one tile. Each frame's sum is one chain of 55 dependent
// additions, so a tile needs enough independent accumulators to hide the add latency, and few
// enough to stay in registers: 16 double registers on VFP, 16 of 128 bits with SSE2, 16 of 256
// bits with AVX2, 32 of 128 bits on 64-bit ARM.
#if !defined(ORVANE_DOUBLE_LANES)
constexpr int kTileFrames = 4;
#elif defined(__aarch64__)
constexpr int kTileFrames = 32;
#else
constexpr int kTileFrames = 16;
#endif
#if defined(ORVANE_WIDE_VERSION)
constexpr int kWideTileFrames = 32;
#endif

template <typename T>
ORVANE_INLINE void load(T& v, const double* p) {
    std::memcpy(&v, p, sizeof v);
}

template <typename T>
ORVANE_INLINE void store(double* p, const T& v) {
    std::memcpy(p, &v, sizeof v);
}

ORVANE_INLINE const double* delayedInput(const RunScratch& scratch, int ch) {
    // The recursive parts are fed the input of 16 frames before each frame.
    return scratch.input[ch] + kOlderInputs - kLatencyFrames;
}

#if defined(ORVANE_DOUBLE_LANES)

// The recursion pass. Four sections to a vector: the 16 fixed rows in four vectors, and per
// slot the three resonators with the fixed pair as a fourth lane in one vector of real parts
// and one of imaginary parts. The pair and a resonator advance by the same expression,
// (p_re re - p_im im) + g x and p_re im + p_im re, with g = 1 for the resonators (1 times x is
// x exactly) and the pair's input gain for the pair. The other slot's fourth lane is an idle
// zero section.
typedef double Quad __attribute__((vector_size(32)));
constexpr int kFixedQuads = kFixedCount / 4;
static_assert(kFixedCount == 16 && kResonatorCount == 3 && kPairFirstRow == 2,
              "the lane layout of the recursion");

// Four frames' states of one vector (a[k] read by frame f + k) as four columns of frames, one
// per lane: a 4x4 transpose. The first kStored columns are stored at c[j] + f; the fourth is
// also handed back.
template <int kStored>
ORVANE_INLINE void storeColumns(double* const c[4], std::int32_t f, const Quad* a, Quad& fourth) {
    const Quad t0 = __builtin_shufflevector(a[0], a[1], 0, 4, 2, 6);
    const Quad t1 = __builtin_shufflevector(a[0], a[1], 1, 5, 3, 7);
    const Quad t2 = __builtin_shufflevector(a[2], a[3], 0, 4, 2, 6);
    const Quad t3 = __builtin_shufflevector(a[2], a[3], 1, 5, 3, 7);
    store(c[0] + f, __builtin_shufflevector(t0, t2, 0, 1, 4, 5));
    store(c[1] + f, __builtin_shufflevector(t1, t3, 0, 1, 4, 5));
    if (kStored > 2) store(c[2] + f, __builtin_shufflevector(t0, t2, 2, 3, 6, 7));
    fourth = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
    if (kStored > 3) store(c[3] + f, fourth);
}

template <int kChannels, int kSlots>
struct Recursion {
    Quad fixed[kChannels][kFixedQuads];
    Quad re[kChannels][kSlots];
    Quad im[kChannels][kSlots];
    Quad poleRe[kSlots];
    Quad poleIm[kSlots];
    Quad gain[kSlots];
};

// One frame of every chain from the states `s` to `next`.
template <int kChannels, int kSlots>
ORVANE_INLINE void advance(const Recursion<kChannels, kSlots>& r, const Quad (&sf)[kFixedQuads],
                           const Quad (&sre)[kSlots], const Quad (&sim)[kSlots], double x,
                           Quad (&nf)[kFixedQuads], Quad (&nre)[kSlots], Quad (&nim)[kSlots]) {
    const Quad kTwice = {2.0, -2.0, 2.0, -2.0};
    Quad poles;
    Quad gains;
    for (int u = 0; u < kSlots; ++u) {
        nre[u] = r.poleRe[u] * sre[u] - r.poleIm[u] * sim[u] + r.gain[u] * x;
        nim[u] = r.poleRe[u] * sim[u] + r.poleIm[u] * sre[u];
    }
    for (int m = 0; m < kFixedQuads; ++m) {
        load(poles, kFixedColumns.poles + 4 * m);
        load(gains, kFixedColumns.gains + 4 * m);
        nf[m] = poles * sf[m] + gains * x;
    }
    // Rows 2 and 3: the pair's output form, 2 Re(w) and -2 Im(w).
    const Quad w = __builtin_shufflevector(nre[0], nim[0], 3, 7, 3, 7) * kTwice;
    nf[0] = __builtin_shufflevector(nf[0], w, 0, 1, 4, 5);
}

template <int kChannels, int kSlots>
ORVANE_INLINE void traceRun(ChannelFilter* const channels[kChannels],
                            const CoefficientSet* const sets[2], const std::int32_t slots[2],
                            RunScratch& scratch, std::int32_t frames) {
    Recursion<kChannels, kSlots> r;
    for (int u = 0; u < kSlots; ++u) {
        const CoefficientSet& set = *sets[u];
        const bool pair = u == 0;
        r.poleRe[u] = Quad{set.poles[0][0], set.poles[1][0], set.poles[2][0],
                           pair ? kPairPoleRe : 0.0};
        r.poleIm[u] = Quad{set.poles[0][1], set.poles[1][1], set.poles[2][1],
                           pair ? kPairPoleIm : 0.0};
        r.gain[u] = Quad{1.0, 1.0, 1.0, pair ? kPairInputGain : 0.0};
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        const ChannelFilter& c = *channels[ch];
        for (int m = 0; m < kFixedQuads; ++m) load(r.fixed[ch][m], c.fixedStates + 4 * m);
        for (int u = 0; u < kSlots; ++u) {
            const double (*z)[2] = c.resonatorStates[slots[u]];
            const bool pair = u == 0;
            r.re[ch][u] = Quad{z[0][0], z[1][0], z[2][0], pair ? c.pairState[0] : 0.0};
            r.im[ch][u] = Quad{z[0][1], z[1][1], z[2][1], pair ? c.pairState[1] : 0.0};
        }
    }

    std::int32_t f = 0;
    // Four frames at a time, so each vector's four states transpose into whole columns. One
    // chain after the other, its four frames stored before the next, so that few vectors are
    // live at once; the chains are independent and overlap in the processor, the slowest ones
    // (the resonators and the pair) of every channel first.
    //
    // Rows 2 and 3 hold 2 Re(w) and -2 Im(w) of the pair's state before each frame, so they are
    // written from the pair's lane, with exact doublings; the recursion of their own lanes runs
    // idle (pole and gain 0) and is never stored. The run's first frame reads the rows as the
    // channel holds them.
    for (; f + 4 <= frames; f += 4) {
        for (int ch = 0; ch < kChannels; ++ch) {
            const double* x = delayedInput(scratch, ch) + f;
            for (int u = 0; u < kSlots; ++u) {
                Quad a[5];
                Quad b[5];
                a[0] = r.re[ch][u];
                b[0] = r.im[ch][u];
                for (int k = 0; k < 4; ++k) {
                    a[k + 1] = r.poleRe[u] * a[k] - r.poleIm[u] * b[k] + r.gain[u] * x[k];
                    b[k + 1] = r.poleRe[u] * b[k] + r.poleIm[u] * a[k];
                }
                double* re[4] = {scratch.resonatorRe[ch][u][0], scratch.resonatorRe[ch][u][1],
                                 scratch.resonatorRe[ch][u][2], nullptr};
                double* im[4] = {scratch.resonatorIm[ch][u][0], scratch.resonatorIm[ch][u][1],
                                 scratch.resonatorIm[ch][u][2], nullptr};
                Quad wr;
                Quad wi;
                storeColumns<3>(re, f, a, wr);
                storeColumns<3>(im, f, b, wi);
                if (u == 0) {
                    store(scratch.fixed[ch][kPairFirstRow] + f, 2.0 * wr);
                    store(scratch.fixed[ch][kPairFirstRow + 1] + f, -2.0 * wi);
                }
                r.re[ch][u] = a[4];
                r.im[ch][u] = b[4];
            }
        }
        for (int ch = 0; ch < kChannels; ++ch) {
            const double* x = delayedInput(scratch, ch) + f;
            for (int m = 0; m < kFixedQuads; ++m) {
                Quad poles;
                Quad gains;
                load(poles, kFixedColumns.poles + 4 * m);
                load(gains, kFixedColumns.gains + 4 * m);
                Quad a[5];
                a[0] = r.fixed[ch][m];
                for (int k = 0; k < 4; ++k) a[k + 1] = poles * a[k] + gains * x[k];
                double(*rows)[kRowStride] = scratch.fixed[ch] + 4 * m;
                double* const columns[4] = {rows[0], rows[1], rows[2], rows[3]};
                Quad unused;
                if (m == 0) {
                    storeColumns<2>(columns, f, a, unused);
                } else {
                    storeColumns<4>(columns, f, a, unused);
                }
                r.fixed[ch][m] = a[4];
            }
        }
    }
    if (frames >= 4) {
        for (int ch = 0; ch < kChannels; ++ch) {
            scratch.fixed[ch][kPairFirstRow][0] = channels[ch]->fixedStates[kPairFirstRow];
            scratch.fixed[ch][kPairFirstRow + 1][0] = channels[ch]->fixedStates[kPairFirstRow + 1];
        }
    }
    for (; f < frames; ++f) {
        for (int ch = 0; ch < kChannels; ++ch) {
            for (int m = 0; m < kFixedQuads; ++m) {
                for (int j = 0; j < 4; ++j) scratch.fixed[ch][4 * m + j][f] = r.fixed[ch][m][j];
            }
            if (f > 0) {
                scratch.fixed[ch][kPairFirstRow][f] = 2.0 * r.re[ch][0][3];
                scratch.fixed[ch][kPairFirstRow + 1][f] = -2.0 * r.im[ch][0][3];
            }
            for (int u = 0; u < kSlots; ++u) {
                for (int k = 0; k < kResonatorCount; ++k) {
                    scratch.resonatorRe[ch][u][k][f] = r.re[ch][u][k];
                    scratch.resonatorIm[ch][u][k][f] = r.im[ch][u][k];
                }
            }
            Quad nf[kFixedQuads];
            Quad nre[kSlots];
            Quad nim[kSlots];
            advance(r, r.fixed[ch], r.re[ch], r.im[ch], delayedInput(scratch, ch)[f], nf, nre,
                    nim);
            for (int m = 0; m < kFixedQuads; ++m) r.fixed[ch][m] = nf[m];
            for (int u = 0; u < kSlots; ++u) {
                r.re[ch][u] = nre[u];
                r.im[ch][u] = nim[u];
            }
        }
    }

    for (int ch = 0; ch < kChannels; ++ch) {
        ChannelFilter& c = *channels[ch];
        for (int m = 0; m < kFixedQuads; ++m) store(c.fixedStates + 4 * m, r.fixed[ch][m]);
        c.pairState[0] = r.re[ch][0][3];
        c.pairState[1] = r.im[ch][0][3];
        c.fixedStates[kPairFirstRow] = 2.0 * c.pairState[0];
        c.fixedStates[kPairFirstRow + 1] = -2.0 * c.pairState[1];
        for (int u = 0; u < kSlots; ++u) {
            for (int k = 0; k < kResonatorCount; ++k) {
                c.resonatorStates[slots[u]][k][0] = r.re[ch][u][k];
                c.resonatorStates[slots[u]][k][1] = r.im[ch][u][k];
            }
        }
    }
}

#else

// Plain loops: the fixed sections with the pair per channel, then every resonator of every
// channel in one loop, so that their independent chains overlap within each frame.
inline void traceFixed(ChannelFilter& channel, const double* __restrict delayed,
                       std::int32_t frames, double (*__restrict trace)[kRowStride]) {
    double s[kFixedCount];
    for (int j = 0; j < kFixedCount; ++j) s[j] = channel.fixedStates[j];
    double wr = channel.pairState[0];
    double wi = channel.pairState[1];
    for (std::int32_t f = 0; f < frames; ++f) {
        const double xd = delayed[f];
        for (int j = 0; j < kFixedCount; ++j) trace[j][f] = s[j];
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

template <int kChannels, int kSlots>
inline void traceRun(ChannelFilter* const channels[kChannels], const CoefficientSet* const sets[2],
                     const std::int32_t slots[2], RunScratch& scratch, std::int32_t frames) {
    for (int ch = 0; ch < kChannels; ++ch) {
        traceFixed(*channels[ch], delayedInput(scratch, ch), frames, scratch.fixed[ch]);
    }
    constexpr int kPerChannel = kSlots * kResonatorCount;
    constexpr int kChains = kChannels * kPerChannel;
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
            const double xd = delayedInput(scratch, ch)[f];
            const double re = zr[c];
            const double im = zi[c];
            scratch.resonatorRe[ch][u][k][f] = re;
            scratch.resonatorIm[ch][u][k][f] = im;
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

#endif

// Consecutive frames as the lanes of one vector where the target has double lanes; plain
// doubles on 32-bit ARM. Vector arithmetic is element-wise IEEE: each lane rounds exactly as
// the scalar code would.
#if defined(ORVANE_DOUBLE_LANES)
typedef double Lanes __attribute__((vector_size(32)));
#else
typedef double Lanes;
#endif
constexpr int kLaneWidth = static_cast<int>(sizeof(Lanes) / sizeof(double));
static_assert(kTileFrames % kLaneWidth == 0, "a tile is whole vectors");

// The sums of V values of type T (double or Lanes) of consecutive frames from `first` on, one
// accumulator lane per frame: each lane adds its terms in the per-sample kernel's order, from
// +0.0, so the lanes only run frames side by side. `newest` points at the input of frame 0;
// the shifted inputs of each tap are plain unaligned loads from the linear input.
template <typename T, int V>
ORVANE_INLINE void sumFrames(const CoefficientSet& set, const double* __restrict newest,
                             const double (*__restrict fixed)[kRowStride],
                             const double (*__restrict re)[kRowStride],
                             const double (*__restrict im)[kRowStride], std::int32_t first,
                             double* __restrict sums) {
    constexpr int kWidth = static_cast<int>(sizeof(T) / sizeof(double));
    T acc[V] = {};
    T a;
    T b;
    for (int d = 0; d < kTapCount; ++d) {
        const double tap = set.taps[kTapCount - 1 - d];
        const double* x = newest + first - d;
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

// Whole tiles first, then smaller groups of vectors, then single frames.
template <int kTile>
ORVANE_INLINE void sumRun(const CoefficientSet& set, const RunScratch& scratch, int ch, int u,
                          std::int32_t frames, double* sums) {
    const double* newest = scratch.input[ch] + kOlderInputs;
    const double(*fixed)[kRowStride] = scratch.fixed[ch];
    const double(*re)[kRowStride] = scratch.resonatorRe[ch][u];
    const double(*im)[kRowStride] = scratch.resonatorIm[ch][u];
    std::int32_t f = 0;
    for (; f + kTile <= frames; f += kTile) {
        sumFrames<Lanes, kTile / kLaneWidth>(set, newest, fixed, re, im, f, sums);
    }
    if (kTile > 4 * kLaneWidth) {
        for (; f + 4 * kLaneWidth <= frames; f += 4 * kLaneWidth) {
            sumFrames<Lanes, 4>(set, newest, fixed, re, im, f, sums);
        }
    }
    for (; f + kLaneWidth <= frames; f += kLaneWidth) {
        sumFrames<Lanes, 1>(set, newest, fixed, re, im, f, sums);
    }
    for (; f < frames; ++f) sumFrames<double, 1>(set, newest, fixed, re, im, f, sums);
}

// The recursions and the sums of a run whose inputs are in the scratch; the active slot's sums
// go to scratch.sums, the other slot's (during a fade) to scratch.other.
template <int kChannels, int kSlots, int kTile>
ORVANE_INLINE void computeRun(ChannelFilter* const channels[kChannels],
                              const CoefficientSet* const sets[2], const std::int32_t slots[2],
                              RunScratch& scratch, std::int32_t frames) {
    traceRun<kChannels, kSlots>(channels, sets, slots, scratch, frames);
    for (int ch = 0; ch < kChannels; ++ch) {
        sumRun<kTile>(*sets[0], scratch, ch, 0, frames, scratch.sums[ch]);
        if (kSlots == 2) sumRun<kTile>(*sets[1], scratch, ch, 1, frames, scratch.other[ch]);
    }
}

// The shapes of run: one or two channels, with one slot or both.
enum class Shape { Mono, MonoFade, Stereo, StereoFade };

template <int kTile>
ORVANE_INLINE void computeShape(Shape shape, ChannelFilter* const channels[2],
                                const CoefficientSet* const sets[2], const std::int32_t slots[2],
                                RunScratch& scratch, std::int32_t frames) {
    switch (shape) {
        case Shape::Mono:
            computeRun<1, 1, kTile>(channels, sets, slots, scratch, frames);
            break;
        case Shape::MonoFade:
            computeRun<1, 2, kTile>(channels, sets, slots, scratch, frames);
            break;
        case Shape::Stereo:
            computeRun<2, 1, kTile>(channels, sets, slots, scratch, frames);
            break;
        case Shape::StereoFade:
            computeRun<2, 2, kTile>(channels, sets, slots, scratch, frames);
            break;
    }
}

#if defined(ORVANE_WIDE_VERSION)
__attribute__((target("avx2"))) void computeWide(Shape shape, ChannelFilter* const channels[2],
                                                 const CoefficientSet* const sets[2],
                                                 const std::int32_t slots[2],
                                                 RunScratch& scratch, std::int32_t frames) {
    computeShape<kWideTileFrames>(shape, channels, sets, slots, scratch, frames);
}

// Read once while the library loads; the processor's features do not change afterwards.
bool detectWide() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
const bool kHasWide = detectWide();
#endif

void compute(Shape shape, ChannelFilter* const channels[2], const CoefficientSet* const sets[2],
             const std::int32_t slots[2], RunScratch& scratch, std::int32_t frames) {
#if defined(ORVANE_WIDE_VERSION)
    if (kHasWide) {
        computeWide(shape, channels, sets, slots, scratch, frames);
        return;
    }
#endif
    computeShape<kTileFrames>(shape, channels, sets, slots, scratch, frames);
}

// The whole run for one or two channels: inputs, recursions and sums, blend and the history.
void runChannels(Shape shape, ChannelFilter* const channels[2], const CoefficientSet slots[2],
                 std::int32_t active, const double* weights, const float* const in[2],
                 std::int32_t frames, RunScratch& scratch) {
    const int count = shape == Shape::Stereo || shape == Shape::StereoFade ? 2 : 1;
    for (int ch = 0; ch < count; ++ch) {
        const ChannelFilter& channel = *channels[ch];
        double* input = scratch.input[ch];
        for (int k = 0; k < kOlderInputs; ++k) {
            input[k] = channel.history[channel.historyIndex + kOlderInputs - 1 - k];
        }
        for (std::int32_t f = 0; f < frames; ++f) input[kOlderInputs + f] = in[ch][f];
    }
    const CoefficientSet* sets[2] = {&slots[active], &slots[1 - active]};
    const std::int32_t slotIndex[2] = {active, 1 - active};
    compute(shape, channels, sets, slotIndex, scratch, frames);

    for (int ch = 0; ch < count; ++ch) {
        if (weights != nullptr) {
            double* y = scratch.sums[ch];
            const double* other = scratch.other[ch];
            for (std::int32_t f = 0; f < frames; ++f) y[f] = y[f] + weights[f] * (other[f] - y[f]);
        }

        // The ring as the per-sample kernel leaves it: the newest input at the new index,
        // every input stored twice.
        ChannelFilter& channel = *channels[ch];
        const double* newest = scratch.input[ch] + kOlderInputs;
        std::int32_t index = (channel.historyIndex - frames) % kTapCount;
        if (index < 0) index += kTapCount;
        channel.historyIndex = index;
        // Ages 0..32 go to slots index..32, then on from slot 0: two straight copies.
        const double* age = newest + frames - 1;
        const int head = kTapCount - index;
        for (int d = 0; d < head; ++d) {
            channel.history[index + d] = age[-d];
            channel.history[index + d + kTapCount] = age[-d];
        }
        for (int d = head; d < kTapCount; ++d) {
            channel.history[d - head] = age[-d];
            channel.history[d - head + kTapCount] = age[-d];
        }
    }
}

void runMono(ChannelFilter& channel, const CoefficientSet slots[2], std::int32_t active,
             const double* weights, const float* in, std::int32_t frames, RunScratch& scratch) {
    ChannelFilter* const channels[2] = {&channel, nullptr};
    const float* const inputs[2] = {in, nullptr};
    runChannels(weights == nullptr ? Shape::Mono : Shape::MonoFade, channels, slots, active,
                weights, inputs, frames, scratch);
}

void runStereo(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
               std::int32_t active, const double* weights, const float* inL, const float* inR,
               std::int32_t frames, RunScratch& scratch) {
    ChannelFilter* const channels[2] = {&left, &right};
    const float* const inputs[2] = {inL, inR};
    runChannels(weights == nullptr ? Shape::Stereo : Shape::StereoFade, channels, slots, active,
                weights, inputs, frames, scratch);
}

}  // namespace

void processRun(ChannelFilter& channel, const CoefficientSet slots[2], std::int32_t active,
                const double* weights, const float* in, float* out, std::int32_t frames,
                RunScratch& scratch) {
    if (frames < 1) return;
    runMono(channel, slots, active, weights, in, frames, scratch);
    for (std::int32_t f = 0; f < frames; ++f) out[f] = static_cast<float>(scratch.sums[0][f]);
}

void processRun(ChannelFilter& channel, const CoefficientSet slots[2], std::int32_t active,
                const double* weights, const float* in, double* out, std::int32_t frames,
                RunScratch& scratch) {
    if (frames < 1) return;
    runMono(channel, slots, active, weights, in, frames, scratch);
    std::memcpy(out, scratch.sums[0], sizeof(double) * static_cast<std::size_t>(frames));
}

void processRunStereo(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
                      std::int32_t active, const double* weights, const float* inL,
                      const float* inR, double* outL, double* outR, std::int32_t frames,
                      RunScratch& scratch) {
    if (frames < 1) return;
    runStereo(left, right, slots, active, weights, inL, inR, frames, scratch);
    const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(frames);
    std::memcpy(outL, scratch.sums[0], bytes);
    std::memcpy(outR, scratch.sums[1], bytes);
}

void processRunStereo(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
                      std::int32_t active, const double* weights, const float* inL,
                      const float* inR, float* outL, float* outR, std::int32_t frames,
                      RunScratch& scratch) {
    if (frames < 1) return;
    runStereo(left, right, slots, active, weights, inL, inR, frames, scratch);
    for (std::int32_t f = 0; f < frames; ++f) {
        outL[f] = static_cast<float>(scratch.sums[0][f]);
        outR[f] = static_cast<float>(scratch.sums[1][f]);
    }
}

}  // namespace filter
