#include "filter/filter_runtime.h"

#include <cmath>

#include "filter/filter_sections.h"
#include "numeric/elementary.h"

namespace filter {

namespace {

// s_j = p_j s_j + (1 - p_j) xd for every row; straight-line, branch-free, fixed trip count.
inline void advanceRealSections(double* __restrict states, const double* __restrict poles,
                                const double* __restrict gains, double xd) {
    for (int j = 0; j < kFixedCount; ++j)
        states[j] = realSection(states[j], poles[j], gains[j], xd);
}

}  // namespace

double ChannelFilter::processSample(double x, const CoefficientSet slots[2], std::int32_t active,
                                    double weight, const FixedSections& sections) {
    state.historyIndex = state.historyIndex == 0 ? kTapCount - 1 : state.historyIndex - 1;
    const double xd = state.history[state.historyIndex + kLatencyFrames];
    state.history[state.historyIndex] = x;
    state.history[state.historyIndex + kTapCount] = x;

    double y = slotOutput(slots[active], active, xd);
    if (weight > 0.0) {
        const double other = slotOutput(slots[1 - active], 1 - active, xd);
        y = y + weight * (other - y);
    }

    // The fixed sections advance after both slots have read them.
    advanceRealSections(state.fixedStates, sections.poles, sections.gains, xd);
    complexSection(state.pairState[0], state.pairState[1], sections.pairRe, sections.pairIm,
                   sections.pairGain, xd);
    state.fixedStates[kPairFirstRow] = pairRowRe(state.pairState[0]);
    state.fixedStates[kPairFirstRow + 1] = pairRowIm(state.pairState[1]);
    return y;
}

double ChannelFilter::slotOutput(const CoefficientSet& set, std::int32_t slot, double xd) {
    // One accumulator in a fixed order (oldest weight on the newest sample first), so every
    // target and every faster kernel must round exactly alike.
    const double* newest = state.history + state.historyIndex;
    double sum = 0.0;
    for (int d = 0; d < kTapCount; ++d) sum += set.taps[kTapCount - 1 - d] * newest[d];
    for (int j = 0; j < kFixedCount; ++j) sum += set.fixedGains[j] * state.fixedStates[j];

    double(*z)[2] = state.resonatorStates[slot];
    for (int k = 0; k < kResonatorCount; ++k) {
        sum += resonatorTerm(z[k][0], z[k][1], set.residues[k][0], set.residues[k][1]);
        resonatorSection(z[k][0], z[k][1], set.poles[k][0], set.poles[k][1], xd);
    }
    return sum;
}

bool ChannelFilter::isSettled(std::int32_t slot) const {
    for (int j = 2; j < kFixedCount; ++j) {
        if (!(std::fabs(state.fixedStates[j]) <= kSettledLevel)) return false;
    }
    for (int k = 0; k < kResonatorCount; ++k) {
        const double* z = state.resonatorStates[slot][k];
        if (!(std::fabs(z[0]) + std::fabs(z[1]) <= kSettledLevel)) return false;
    }
    return true;
}

float ChannelFilter::tailSample(const CoefficientSet& set, const FixedSections& sections) {
    const double y =
        set.fixedGains[0] * state.fixedStates[0] + set.fixedGains[1] * state.fixedStates[1];
    state.fixedStates[0] *= sections.poles[0];
    state.fixedStates[1] *= sections.poles[1];
    return static_cast<float>(y);
}

void ChannelFilter::advanceSlowModes(std::int64_t frames, const FixedSections& sections) {
    const double n = static_cast<double>(frames);
    state.fixedStates[0] *= numeric::pow(sections.poles[0], n);
    state.fixedStates[1] *= numeric::pow(sections.poles[1], n);
}

bool ChannelFilter::isFinite() const {
    // v * 0 is +0 or -0 for every finite v and NaN for infinities and NaN, and a NaN survives
    // every sum. Four sums side by side, each value added to one of them in a fixed order, so
    // that the additions vectorize without any being reordered; the test runs once a block.
    double sums[4] = {};
    const auto add = [&sums](const double* v, int count) {
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            for (int k = 0; k < 4; ++k) sums[k] += v[i + k] * 0.0;
        }
        for (int k = 0; i + k < count; ++k) sums[k] += v[i + k] * 0.0;
    };
    add(state.history, kHistoryLength);
    add(state.fixedStates, kFixedCount);
    add(state.pairState, 2);
    add(&state.resonatorStates[0][0][0], 2 * kResonatorCount * 2);
    return (sums[0] + sums[1]) + (sums[2] + sums[3]) == 0.0;
}

}  // namespace filter
