// The build of the run kernel for the wider unit (filter_block_wide.cpp: AVX2 on x86-64, NEON's
// registers on 32-bit ARM): runStereo with its outputs in float, as the plug-in plays them
// (filter_block_testing.h declares the tests' double one). Called only through the run entries'
// dispatch (filter_block_dispatch.h), and only where the processor has that unit.
//
// [audio thread]
#pragma once

#include <cstdint>

#include "filter/filter_block.h"
#include "platform/isa.h"

namespace filter {

#if ORVANE_WIDE_UNIT
void runWide(ChannelState& left, ChannelState& right, const CoefficientSet slots[2],
             const FixedSections& sections, std::int32_t active, const double* weights,
             const float* inL, const float* inR, float* outL, float* outR, std::int32_t frames,
             RunScratch& scratch);
#endif

}  // namespace filter
