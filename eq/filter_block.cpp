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

// On x86-64 the hot loops also come in an AVX2 version, picked at load time where the
// processor has it: the same element-wise operations (never fused), so the same bits. Not
// under the thread sanitizer: the clones' resolver runs while the loader relocates the program,
// before that sanitizer's runtime is set up, and its instrumentation crashes there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
#define ORVANE_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORVANE_WIDE_CLONES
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
constexpr int kSectionPairs = kFixedCount / 2;
constexpr int kPairVector = kPairFirstRow / 2;  // the vector holding both rows of the pair
static_assert(kPairFirstRow % 2 == 0, "the pair's rows share one vector");

ORVANE_WIDE_CLONES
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
    std::int32_t f = 0;
    for (; f + 2 <= frames; f += 2) {
        const double x0 = delayed[f];
        const double x1 = delayed[f + 1];
        // Each vector of sections is its own chain: two frames of it, transposed and stored,
        // before the next, so few registers are live at a time.
        for (int m = 0; m < kSectionPairs; ++m) {
            if (m == kPairVector) continue;
            const SectionPair a = s[m];
            const SectionPair b = poles[m] * a + gains[m] * x0;
            const SectionPair even = __builtin_shufflevector(a, b, 0, 2);
            const SectionPair odd = __builtin_shufflevector(a, b, 1, 3);
            std::memcpy(trace.fixed[2 * m] + f, &even, sizeof even);
            std::memcpy(trace.fixed[2 * m + 1] + f, &odd, sizeof odd);
            s[m] = poles[m] * b + gains[m] * x1;
        }
        // The pair's rows: their output form before each of the two frames.
        const SectionPair a = s[kPairVector];
        double r = wr;
        double i = wi;
        wr = kPairPoleRe * r - kPairPoleIm * i + kPairInputGain * x0;
        wi = kPairPoleRe * i + kPairPoleIm * r;
        const SectionPair b = SectionPair{2.0 * wr, -2.0 * wi};
        const SectionPair even = __builtin_shufflevector(a, b, 0, 2);
        const SectionPair odd = __builtin_shufflevector(a, b, 1, 3);
        std::memcpy(trace.fixed[kPairFirstRow] + f, &even, sizeof even);
        std::memcpy(trace.fixed[kPairFirstRow + 1] + f, &odd, sizeof odd);
        r = wr;
        i = wi;
        wr = kPairPoleRe * r - kPairPoleIm * i + kPairInputGain * x1;
        wi = kPairPoleRe * i + kPairPoleIm * r;
        s[kPairVector] = SectionPair{2.0 * wr, -2.0 * wi};
    }
    if (f < frames) {
        const double x0 = delayed[f];
        for (int m = 0; m < kSectionPairs; ++m) {
            trace.fixed[2 * m][f] = s[m][0];
            trace.fixed[2 * m + 1][f] = s[m][1];
            s[m] = poles[m] * s[m] + gains[m] * x0;
        }
        const double r = wr;
        const double i = wi;
        wr = kPairPoleRe * r - kPairPoleIm * i + kPairInputGain * x0;
        wi = kPairPoleRe * i + kPairPoleIm * r;
        s[kPairVector] = SectionPair{2.0 * wr, -2.0 * wi};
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

// A run's input per channel as one linear array: the 32 older inputs, oldest first, then the
// run's own frames.
struct RunInput {
    double samples[kOlderInputs + kRunFrames];
    const double* newest() const { return samples + kOlderInputs; }
    // The recursive parts are fed the input of 16 frames before each frame.
    const double* delayed() const { return samples + kOlderInputs - kLatencyFrames; }
};

// Every resonator of every channel (one slot, or both during a fade) in one loop, so that their
// independent chains overlap within each frame.
template <int kChannels, int kSlots>
void traceResonators(ChannelFilter* const channels[kChannels], const CoefficientSet* const sets[2],
                     const std::int32_t slots[2], const RunInput* __restrict input,
                     std::int32_t frames, RunTrace* __restrict trace) {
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
            const double xd = input[ch].delayed()[f];
            const double re = zr[c];
            const double im = zi[c];
            trace[ch].resonatorRe[u][k][f] = re;
            trace[ch].resonatorIm[u][k][f] = im;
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

ORVANE_WIDE_CLONES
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


// The whole run for one or two channels: inputs, recursions, sums, blend and the history.
template <int kChannels, int kSlots>
void runChannels(ChannelFilter* const channels[kChannels], const CoefficientSet slots[2],
                 std::int32_t active, const double* weights, const float* const in[kChannels],
                 double* const out[kChannels], std::int32_t frames) {
    RunInput input[kChannels];
    RunTrace trace[kChannels];
    for (int ch = 0; ch < kChannels; ++ch) {
        const ChannelFilter& channel = *channels[ch];
        for (int k = 0; k < kOlderInputs; ++k) {
            input[ch].samples[k] = channel.history[channel.historyIndex + kOlderInputs - 1 - k];
        }
        for (std::int32_t f = 0; f < frames; ++f) input[ch].samples[kOlderInputs + f] = in[ch][f];
        traceFixed(*channels[ch], input[ch].delayed(), frames, trace[ch]);
    }
    const CoefficientSet* sets[2] = {&slots[active], &slots[1 - active]};
    const std::int32_t slotIndex[2] = {active, 1 - active};
    traceResonators<kChannels, kSlots>(channels, sets, slotIndex, input, frames, trace);

    for (int ch = 0; ch < kChannels; ++ch) {
        const double* newest = input[ch].newest();
        sumRun(*sets[0], newest, trace[ch], 0, frames, out[ch]);
        if (kSlots == 2) {
            double other[kRunFrames];
            sumRun(*sets[1], newest, trace[ch], 1, frames, other);
            for (std::int32_t f = 0; f < frames; ++f) {
                out[ch][f] = out[ch][f] + weights[f] * (other[f] - out[ch][f]);
            }
        }

        // The ring as the per-sample kernel leaves it: the newest input at the new index,
        // every input stored twice.
        ChannelFilter& channel = *channels[ch];
        std::int32_t index = (channel.historyIndex - frames) % kTapCount;
        if (index < 0) index += kTapCount;
        channel.historyIndex = index;
        for (int d = 0; d < kTapCount; ++d) {
            const double x = newest[frames - 1 - d];
            const int slot = index + d < kTapCount ? index + d : index + d - kTapCount;
            channel.history[slot] = x;
            channel.history[slot + kTapCount] = x;
        }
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
    ChannelFilter* const channels[1] = {&channel};
    const float* const inputs[1] = {in};
    double* const outputs[1] = {out};
    if (weights == nullptr) {
        runChannels<1, 1>(channels, slots, active, nullptr, inputs, outputs, frames);
    } else {
        runChannels<1, 2>(channels, slots, active, weights, inputs, outputs, frames);
    }
}

void processRunStereo(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
                      std::int32_t active, const float* inL, const float* inR, double* outL,
                      double* outR, std::int32_t frames) {
    if (frames < 1) return;
    ChannelFilter* const channels[2] = {&left, &right};
    const float* const inputs[2] = {inL, inR};
    double* const outputs[2] = {outL, outR};
    runChannels<2, 1>(channels, slots, active, nullptr, inputs, outputs, frames);
}

void processRunStereo(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
                      std::int32_t active, const float* inL, const float* inR, float* outL,
                      float* outR, std::int32_t frames) {
    double yl[kRunFrames];
    double yr[kRunFrames];
    processRunStereo(left, right, slots, active, inL, inR, yl, yr, frames);
    for (std::int32_t f = 0; f < frames; ++f) {
        outL[f] = static_cast<float>(yl[f]);
        outR[f] = static_cast<float>(yr[f]);
    }
}

}  // namespace filter
