#include "eq/filter_block.h"

#include <cstring>

namespace filter {

namespace {

// Older inputs a run reads before its first frame: the direct path reaches 32 frames back.
constexpr int kOlderInputs = kTapCount - 1;

// Frames summed side by side in one tile: enough independent accumulators to hide the add
// latency where double lanes exist, few enough to stay in registers on 16-register VFP.
#if defined(__arm__) && !defined(__aarch64__)
constexpr int kTileFrames = 4;
#else
constexpr int kTileFrames = 16;
#endif

// The fixed table as contiguous columns, the pair's rows zero, exactly as the per-sample kernel
// runs it: the element-wise update writes 0 into rows 2 and 3 and the pair overwrites them.
struct FixedColumns {
    double poles[kFixedCount];
    double gains[kFixedCount];
};

constexpr FixedColumns makeFixedColumns() {
    FixedColumns columns = {};
    for (int j = 0; j < kFixedCount; ++j) {
        columns.poles[j] = kFixedPoles[j].pole;
        columns.gains[j] = kFixedPoles[j].inputGain;
    }
    return columns;
}

constexpr FixedColumns kColumns = makeFixedColumns();

// Every state a run's frames read, as it was before the frame's own update, one row per state
// and one column per frame, so that the sums read consecutive frames as consecutive lanes.
struct RunTrace {
    double fixed[kFixedCount][kRunFrames];
    double resonatorRe[2][kResonatorCount][kRunFrames];  // [0] the active slot, [1] the other
    double resonatorIm[2][kResonatorCount][kRunFrames];
};

// The recursion pass, in two loops over the run: the fixed sections with the pair, then the
// resonators of one slot, or of both during a fade. Each loop keeps its states in registers;
// the resonators' chains are independent of one another, so they overlap within a frame.
#if defined(__GNUC__) && !(defined(__arm__) && !defined(__aarch64__))
// Sections side by side in pairs of lanes, two frames per pass: the two frames' pairs are
// transposed into consecutive frames of each section's row and stored as whole vectors.
typedef double SectionPair __attribute__((vector_size(16)));
typedef long long PairMask __attribute__((vector_size(16)));
constexpr int kSectionPairs = kFixedCount / 2;
constexpr int kPairVector = kPairFirstRow / 2;  // the vector holding both rows of the pair
static_assert(kPairFirstRow % 2 == 0, "the pair's rows share one vector");

void traceFixed(ChannelFilter& channel, const double* __restrict delayed, std::int32_t frames,
                RunTrace& __restrict trace) {
    SectionPair s[kSectionPairs];
    SectionPair poles[kSectionPairs];
    SectionPair gains[kSectionPairs];
    std::memcpy(s, channel.fixedStates, sizeof s);
    std::memcpy(poles, kColumns.poles, sizeof poles);
    std::memcpy(gains, kColumns.gains, sizeof gains);
    double wr = channel.pairState[0];
    double wi = channel.pairState[1];
    auto advance = [&](double xd) {
        for (int m = 0; m < kSectionPairs; ++m) s[m] = poles[m] * s[m] + gains[m] * xd;
        const double r = wr;
        const double i = wi;
        wr = kPairPoleRe * r - kPairPoleIm * i + kPairInputGain * xd;
        wi = kPairPoleRe * i + kPairPoleIm * r;
        s[kPairVector] = SectionPair{2.0 * wr, -2.0 * wi};
    };
    std::int32_t f = 0;
    for (; f + 2 <= frames; f += 2) {
        SectionPair first[kSectionPairs];
        for (int m = 0; m < kSectionPairs; ++m) first[m] = s[m];
        advance(delayed[f]);
        for (int m = 0; m < kSectionPairs; ++m) {
            const SectionPair even = __builtin_shuffle(first[m], s[m], PairMask{0, 2});
            const SectionPair odd = __builtin_shuffle(first[m], s[m], PairMask{1, 3});
            std::memcpy(trace.fixed[2 * m] + f, &even, sizeof even);
            std::memcpy(trace.fixed[2 * m + 1] + f, &odd, sizeof odd);
        }
        advance(delayed[f + 1]);
    }
    if (f < frames) {
        for (int m = 0; m < kSectionPairs; ++m) {
            trace.fixed[2 * m][f] = s[m][0];
            trace.fixed[2 * m + 1][f] = s[m][1];
        }
        advance(delayed[f]);
    }
    std::memcpy(channel.fixedStates, s, sizeof s);
    channel.pairState[0] = wr;
    channel.pairState[1] = wi;
}
#else
void traceFixed(ChannelFilter& channel, const double* __restrict delayed, std::int32_t frames,
                RunTrace& __restrict trace) {
    double s[kFixedCount];
    for (int j = 0; j < kFixedCount; ++j) s[j] = channel.fixedStates[j];
    double wr = channel.pairState[0];
    double wi = channel.pairState[1];
    for (std::int32_t f = 0; f < frames; ++f) {
        const double xd = delayed[f];
        for (int j = 0; j < kFixedCount; ++j) trace.fixed[j][f] = s[j];
        for (int j = 0; j < kFixedCount; ++j) {
            s[j] = kColumns.poles[j] * s[j] + kColumns.gains[j] * xd;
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
#endif

template <int kSlots>
void traceResonators(ChannelFilter& channel, const CoefficientSet* const sets[2],
                     const std::int32_t slots[2], const double* __restrict delayed,
                     std::int32_t frames, RunTrace& __restrict trace) {
    constexpr int kChains = kSlots * kResonatorCount;
    double zr[kChains], zi[kChains], pr[kChains], pi[kChains];
    for (int u = 0; u < kSlots; ++u) {
        for (int k = 0; k < kResonatorCount; ++k) {
            const int c = u * kResonatorCount + k;
            zr[c] = channel.resonatorStates[slots[u]][k][0];
            zi[c] = channel.resonatorStates[slots[u]][k][1];
            pr[c] = sets[u]->poles[k][0];
            pi[c] = sets[u]->poles[k][1];
        }
    }
    for (std::int32_t f = 0; f < frames; ++f) {
        const double xd = delayed[f];
        for (int c = 0; c < kChains; ++c) {
            const double re = zr[c];
            const double im = zi[c];
            trace.resonatorRe[c / kResonatorCount][c % kResonatorCount][f] = re;
            trace.resonatorIm[c / kResonatorCount][c % kResonatorCount][f] = im;
            zr[c] = pr[c] * re - pi[c] * im + xd;
            zi[c] = pr[c] * im + pi[c] * re;
        }
    }
    for (int u = 0; u < kSlots; ++u) {
        for (int k = 0; k < kResonatorCount; ++k) {
            const int c = u * kResonatorCount + k;
            channel.resonatorStates[slots[u]][k][0] = zr[c];
            channel.resonatorStates[slots[u]][k][1] = zi[c];
        }
    }
}

// Consecutive frames as the lanes of one vector where the target has double lanes (SSE2, the
// 64-bit ARM vector unit); plain doubles on 32-bit ARM, whose vector unit has no double lanes.
// Vector arithmetic is element-wise IEEE: each lane rounds exactly as the scalar code would.
#if defined(__GNUC__) && !(defined(__arm__) && !defined(__aarch64__))
// Four frames: one register with 256-bit vectors, two where the unit is 128 bits wide.
typedef double Lanes __attribute__((vector_size(32)));
#else
typedef double Lanes;
#endif
constexpr int kLaneWidth = static_cast<int>(sizeof(Lanes) / sizeof(double));
static_assert(kTileFrames % kLaneWidth == 0, "a tile is whole vectors");

// Through memory, never by value: a wide vector passed or returned by value would change the
// calling convention between the default and the 256-bit builds of the sums.
template <typename T>
inline void load(T& v, const double* p) {
    std::memcpy(&v, p, sizeof v);
}

// The sums of V values of type T (double or Lanes) of consecutive frames from `first` on, one
// accumulator lane per frame: each lane adds its terms in the per-sample kernel's order, from
// +0.0, so the lanes only run frames side by side. `newest` points at the input of frame 0.
template <typename T, int V>
inline void sumFrames(const CoefficientSet& set, const double* __restrict newest,
                      const double (*__restrict fixed)[kRunFrames],
                      const double (*__restrict re)[kRunFrames],
                      const double (*__restrict im)[kRunFrames], std::int32_t first,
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

// On x86-64 the sums also come in a 256-bit version, picked at load time where the processor
// has it: the same element-wise operations in wider registers, so the same bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void sumRun(const CoefficientSet& set, const double* newest, const RunTrace& trace, int u,
            std::int32_t frames, double* sums) {
    std::int32_t f = 0;
    for (; f + kTileFrames <= frames; f += kTileFrames) {
        sumFrames<Lanes, kTileFrames / kLaneWidth>(set, newest, trace.fixed, trace.resonatorRe[u],
                                                   trace.resonatorIm[u], f, sums);
    }
    for (; f < frames; ++f) {
        sumFrames<double, 1>(set, newest, trace.fixed, trace.resonatorRe[u], trace.resonatorIm[u],
                             f, sums);
    }
}

}  // namespace

void processRun(ChannelFilter& channel, const CoefficientSet slots[2], std::int32_t active,
                const double* weights, const float* in, float* out, std::int32_t frames) {
    double y[kRunFrames];
    processRun(channel, slots, active, weights, in, y, frames);
    for (std::int32_t f = 0; f < frames; ++f) out[f] = static_cast<float>(y[f]);
}

void processRun(ChannelFilter& channel, const CoefficientSet slots[2], std::int32_t active,
                const double* weights, const float* in, double* out, std::int32_t frames) {
    if (frames < 1) return;
    // The run's input as one linear array: the 32 older inputs, oldest first, then the run.
    double input[kOlderInputs + kRunFrames];
    const std::int32_t newestOld = channel.historyIndex;
    for (int k = 0; k < kOlderInputs; ++k) {
        input[k] = channel.history[newestOld + kOlderInputs - 1 - k];
    }
    for (std::int32_t f = 0; f < frames; ++f) input[kOlderInputs + f] = in[f];
    const double* newest = input + kOlderInputs;
    // The recursive parts are fed the input of 16 frames before each frame.
    const double* delayed = newest - kLatencyFrames;

    const int slotCount = weights == nullptr ? 1 : 2;
    const CoefficientSet* sets[2] = {&slots[active], &slots[1 - active]};
    const std::int32_t slotIndex[2] = {active, 1 - active};
    RunTrace trace;
    traceFixed(channel, delayed, frames, trace);
    if (slotCount == 1) {
        traceResonators<1>(channel, sets, slotIndex, delayed, frames, trace);
    } else {
        traceResonators<2>(channel, sets, slotIndex, delayed, frames, trace);
    }

    sumRun(*sets[0], newest, trace, 0, frames, out);
    if (weights != nullptr) {
        double other[kRunFrames];
        sumRun(*sets[1], newest, trace, 1, frames, other);
        for (std::int32_t f = 0; f < frames; ++f) {
            out[f] = out[f] + weights[f] * (other[f] - out[f]);
        }
    }

    // The ring as the per-sample kernel leaves it: the newest input at the new index, every
    // input stored twice.
    std::int32_t index = (newestOld - frames) % kTapCount;
    if (index < 0) index += kTapCount;
    channel.historyIndex = index;
    for (int d = 0; d < kTapCount; ++d) {
        const double x = newest[frames - 1 - d];
        const int slot = index + d < kTapCount ? index + d : index + d - kTapCount;
        channel.history[slot] = x;
        channel.history[slot + kTapCount] = x;
    }
}

}  // namespace filter
