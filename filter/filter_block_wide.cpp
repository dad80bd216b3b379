// The x86-64 run kernel once more, for AVX2. The build compiles this unit alone with AVX2
// enabled, so the compiler may use it throughout; filter_block.cpp calls in only where the
// processor has it.
#include "filter/filter_block_wide.h"

#include "filter/filter_block_kernel.h"
#include "filter/filter_block_x86.h"

namespace filter {

#if defined(ORVANE_WIDE_VERSION)

void runWide(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
             std::int32_t active, const double* weights, const float* inL, const float* inR,
             float* outL, float* outR, std::int32_t frames, RunScratch& scratch) {
    runStereo<X86Kernel>(left, right, slots, active, weights, inL, inR, outL, outR, frames,
                         scratch);
}

void runWide(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
             std::int32_t active, const double* weights, const float* inL, const float* inR,
             double* outL, double* outR, std::int32_t frames, RunScratch& scratch) {
    runStereo<X86Kernel>(left, right, slots, active, weights, inL, inR, outL, outR, frames,
                         scratch);
}

#endif

}  // namespace filter
