// The per-channel filter that runs one CoefficientSet sample by sample: a 33-tap direct path
// on the newest inputs, 16 fixed recursive sections and three resonators per coefficient slot,
// the recursive parts fed with the input of 16 frames ago (see coefficient_set.h for the sum).
// The fixed sections do not depend on any weight, so both slots share their states; only the
// resonators, whose poles belong to a design, keep one set of states per slot.
//
// [audio thread] Everything here is fixed-size and allocation-free. The block driver runs it
// with flush-to-zero set, so decaying states end as exact zeros instead of denormals.
#pragma once

#include <cstdint>

#include "filter/coefficient_set.h"
#include "filter/fixed_sections.h"

namespace testsupport {
struct FilterPeer;
}  // namespace testsupport

namespace filter {

inline constexpr int kHistoryLength = 2 * kTapCount;

// A state below this counts as died away for the sleep and tail decisions.
inline constexpr double kSettledLevel = 1e-23;

// What one channel's filter carries from frame to frame: its newest inputs and every recursive
// state. ChannelFilter keeps it private; the run kernels (filter_block.h) advance the same record
// over whole runs, through the one door ChannelFilter opens to them.
struct ChannelState {
    // The last 33 inputs, each stored twice (at historyIndex and historyIndex + 33), so that
    // history[historyIndex + d] is the input d frames old for d = 0..32 with no wrap-around.
    double history[kHistoryLength] = {};
    // Fixed section states in table order; rows 2 and 3 hold the pair as 2 Re(w), -2 Im(w).
    double fixedStates[kFixedCount] = {};
    std::int32_t historyIndex = 0;  // newest sample; the first one after construction goes to 32
    double pairState[2] = {};       // Re(w), Im(w) of the fixed pair
    double resonatorStates[2][kResonatorCount][2] = {};  // per slot, per resonator: (re, im)
};

class ChannelFilter {
  public:
    // Filters one input sample with slots[active], the fixed sections those slots were designed
    // for being `sections`. When weight > 0 the other slot runs too and the result is blended
    // towards it by weight (0..1); with weight 0 the other slot's resonators stand still.
    double processSample(double x, const CoefficientSet slots[2], std::int32_t active,
                         double weight, const FixedSections& sections);

    // True when the fast fixed states (2..15) and the slot's resonator states are all below
    // kSettledLevel. The two slowest fixed states, the pair's raw state, the other slot and the
    // history are not examined. NaN states never count as settled.
    bool isSettled(std::int32_t slot) const;

    // The output of the two slowest fixed sections alone, then one frame of their decay with
    // zero input. Equal to processSample's output when everything else has died away.
    float tailSample(const CoefficientSet& set, const FixedSections& sections);

    // Decays the two slowest fixed states by `frames` frames of zero input at once.
    void advanceSlowModes(std::int64_t frames, const FixedSections& sections);

    // True when every state and every stored input is finite.
    bool isFinite() const;

    // Sets resonator k's state in slot `to` to its state in slot `from` times `keep`: how a new
    // design takes over the resonator states of the one it replaces.
    void carryResonator(std::int32_t from, std::int32_t to, int k, double keep) {
        const double* source = state.resonatorStates[from][k];
        double* target = state.resonatorStates[to][k];
        target[0] = source[0] * keep;
        target[1] = source[1] * keep;
    }

  private:
    friend struct testsupport::FilterPeer;
    // The run entries' dispatch (filter_block_dispatch.h), which hands the states to the kernels.
    friend struct RunStates;

    // The output of one slot for the current frame, given xd, the input of 16 frames ago, with
    // every state as it was before this frame; advances that slot's resonators.
    double slotOutput(const CoefficientSet& set, std::int32_t slot, double xd);

    ChannelState state;
};

}  // namespace filter
