// The run kernel once more, for AVX2. The build compiles this unit alone with AVX2 enabled, so
// the compiler may use it throughout; filter_block.cpp calls in only where the processor has it.
#include "filter/filter_block_kernel.h"

namespace filter {

#if defined(ORVANE_WIDE_VERSION)

namespace {

// Eight 256-bit accumulators: enough independent additions in flight to hide their latency,
// with room left in the sixteen registers for the weight being added.
constexpr int kWideTileLanes = 32;

}  // namespace

void runWide(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
             std::int32_t active, const double* weights, const float* inL, const float* inR,
             float* outL, float* outR, std::int32_t frames, RunScratch& scratch) {
    runStereo<kWideTileLanes>(left, right, slots, active, weights, inL, inR, outL, outR, frames,
                              scratch);
}

void runWide(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
             std::int32_t active, const double* weights, const float* inL, const float* inR,
             double* outL, double* outR, std::int32_t frames, RunScratch& scratch) {
    runStereo<kWideTileLanes>(left, right, slots, active, weights, inL, inR, outL, outR, frames,
                              scratch);
}

#endif

}  // namespace filter
