// The wider unit's run kernel with its outputs in double, for the test doors of
// filter_block_testing.h: built like filter_block_wide.cpp, with that unit enabled.
#include "filter/filter_block_kernel.h"
#include "filter/filter_block_kernels.h"
#include "filter/filter_block_testing.h"
#include "platform/isa.h"

namespace filter {

#if ORVANE_WIDE_UNIT

void runWide(ChannelState& left, ChannelState& right, const CoefficientSet slots[2],
             const FixedSections& sections, std::int32_t active, const double* weights,
             const float* inL, const float* inR, double* outL, double* outR, std::int32_t frames,
             RunScratch& scratch) {
    runStereo<WideKernel>(left, right, slots, sections, active, weights, inL, inR, outL, outR,
                          frames, scratch);
}

#endif

}  // namespace filter
