// The test doors of the run kernel (filter_block_testing.h): the same dispatch as the plug-in's
// processRunStereo, one channel at a time or with the outputs in double.
#include "filter/filter_block_testing.h"

#include "filter/filter_block_dispatch.h"

namespace filter {

void processRun(ChannelFilter& channel, const CoefficientSet slots[2],
                const FixedSections& sections, std::int32_t active, const double* weights,
                const float* in, float* out, std::int32_t frames, RunScratch& scratch) {
    run<float>(RunStates::of(channel), scratch.spare, slots, sections, active, weights, in, in, out,
               nullptr, frames, scratch);
}

void processRun(ChannelFilter& channel, const CoefficientSet slots[2],
                const FixedSections& sections, std::int32_t active, const double* weights,
                const float* in, double* out, std::int32_t frames, RunScratch& scratch) {
    run<double>(RunStates::of(channel), scratch.spare, slots, sections, active, weights, in, in,
                out, nullptr, frames, scratch);
}

void processRunStereo(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
                      const FixedSections& sections, std::int32_t active, const double* weights,
                      const float* inL, const float* inR, double* outL, double* outR,
                      std::int32_t frames, RunScratch& scratch) {
    run<double>(RunStates::of(left), RunStates::of(right), slots, sections, active, weights, inL,
                inR, outL, outR, frames, scratch);
}

}  // namespace filter
