// The one dispatch of the run entries (filter_block.cpp, and the test doors of
// filter_block_testing.cpp): the kernel built for the wider unit where the processor has it
// (filter_block_wide.h), the baseline's otherwise; and the one door through which a
// ChannelFilter's states reach the kernels.
//
// [audio thread] The processor is asked once, while the library loads.
#pragma once

#include <cstdint>

#include "filter/filter_block.h"
#include "filter/filter_block_kernel.h"
#include "filter/filter_block_kernels.h"
#include "filter/filter_block_wide.h"
#include "filter/filter_runtime.h"
#include "platform/isa.h"
#include "platform/processor.h"

namespace filter {

// ChannelFilter names this its friend, and only the run entries open it.
struct RunStates {
    static ChannelState& of(ChannelFilter& channel) { return channel.state; }
};

namespace {

#if ORVANE_WIDE_UNIT
const bool kHasWide = platform::processorHasWideUnit();
#endif

// runWide's overload for Out is declared by whoever instantiates this: filter_block_wide.h the
// float one, filter_block_testing.h the double one.
template <typename Out>
void run(ChannelState& left, ChannelState& right, const CoefficientSet slots[2],
         const FixedSections& sections, std::int32_t active, const double* weights,
         const float* inL, const float* inR, Out* outL, Out* outR, std::int32_t frames,
         RunScratch& scratch) {
    if (frames < 1) return;
#if ORVANE_WIDE_UNIT
    if (kHasWide) {
        runWide(left, right, slots, sections, active, weights, inL, inR, outL, outR, frames,
                scratch);
        return;
    }
#endif
    runStereo<BaselineKernel>(left, right, slots, sections, active, weights, inL, inR, outL, outR,
                              frames, scratch);
}

}  // namespace

}  // namespace filter
