/*
 * Binds the stereo run to float buffers, passing both channels' states to one shared kernel call.
 */
#include "filter/filter_block.h"

#include "filter/filter_block_dispatch.h"

namespace filter {

// Checks no length here: a block of 300 frames must arrive as runs of 128, 128 and 44.
void processRunStereo(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
                      const FixedSections& sections, std::int32_t active, const double* weights,
                      const float* inL, const float* inR, float* outL, float* outR,
                      std::int32_t frames, RunScratch& scratch) {
    run<float>(RunStates::of(left), RunStates::of(right), slots, sections, active, weights, inL,
               inR, outL, outR, frames, scratch);
}

}  // namespace filter
