// The run kernel once more for the wider unit (WideKernel in filter_block_kernels.h): the x86-64
// kernel for AVX2, and on 32-bit ARM the VFP kernel for the 32 double registers that come with
// NEON, four frames a recursion step. The build compiles this unit alone with that unit enabled,
// so the compiler may use it throughout; the run entries call in only where the processor has
// it.
#include "filter/filter_block_wide.h"

#include "filter/filter_block_kernel.h"
#include "filter/filter_block_kernels.h"
#include "platform/isa.h"

namespace filter {

#if ORVANE_WIDE_UNIT

void runWide(ChannelState& left, ChannelState& right, const CoefficientSet slots[2],
             const FixedSections& sections, std::int32_t active, const double* weights,
             const float* inL, const float* inR, float* outL, float* outR, std::int32_t frames,
             RunScratch& scratch) {
    runStereo<WideKernel>(left, right, slots, sections, active, weights, inL, inR, outL, outR,
                          frames, scratch);
}

#endif

}  // namespace filter
