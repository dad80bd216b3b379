// Doors of the run kernel for its tests, which compare it with ChannelFilter::processSample bit
// for bit: one channel at a time, and the outputs kept in double as processSample returns them
// (narrowed to float, a sum added in another order could pass unseen). They take the plug-in's
// own dispatch (filter_block_dispatch.h), so they run the kernel the processor picks. Built into
// the tests only (orvane_filter_testing): no plug-in binary carries them.
//
// [audio thread] As processRunStereo (filter_block.h).
#pragma once

#include <cstdint>

#include "filter/filter_block.h"
#include "filter/filter_runtime.h"
#include "platform/isa.h"

namespace filter {

// processRunStereo for one channel (`in` and `out` may be the same buffer); the second lane
// runs scratch.spare.
void processRun(ChannelFilter& channel, const CoefficientSet slots[2],
                const FixedSections& sections, std::int32_t active, const double* weights,
                const float* in, float* out, std::int32_t frames, RunScratch& scratch);
void processRun(ChannelFilter& channel, const CoefficientSet slots[2],
                const FixedSections& sections, std::int32_t active, const double* weights,
                const float* in, double* out, std::int32_t frames, RunScratch& scratch);

// processRunStereo with the outputs in double.
void processRunStereo(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
                      const FixedSections& sections, std::int32_t active, const double* weights,
                      const float* inL, const float* inR, double* outL, double* outR,
                      std::int32_t frames, RunScratch& scratch);

#if ORVANE_WIDE_UNIT
// The wider unit's kernel with its outputs in double (filter_block_wide_testing.cpp).
void runWide(ChannelState& left, ChannelState& right, const CoefficientSet slots[2],
             const FixedSections& sections, std::int32_t active, const double* weights,
             const float* inL, const float* inR, double* outL, double* outR, std::int32_t frames,
             RunScratch& scratch);
#endif

}  // namespace filter
