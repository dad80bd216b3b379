// The run kernel once more, for AVX2. The build compiles this unit alone with AVX2 enabled, so
// the compiler may use it throughout; filter_block.cpp calls in only where the processor has it.
#include "eq/filter_block_kernel.h"

namespace filter {

#if defined(ORVANE_WIDE_VERSION)

namespace {

// Eight 256-bit accumulators: enough independent additions in flight to hide their latency,
// with room left in the sixteen registers for the weight being added.
constexpr int kWideTileLanes = 32;

}  // namespace

void computeWide(bool fading, ChannelFilter* const channels[2],
                 const CoefficientSet* const sets[2], const std::int32_t slots[2],
                 RunScratch& scratch, std::int32_t frames) {
    computeShape<kWideTileLanes>(fading, channels, sets, slots, scratch, frames);
}

#endif

}  // namespace filter
