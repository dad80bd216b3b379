#include "filter/filter_block.h"

#include "filter/filter_block_kernel.h"
#include "filter/filter_block_kernels.h"
#include "filter/filter_block_wide.h"
#include "platform/isa.h"
#include "platform/processor.h"

namespace filter {

// The one door through which a ChannelFilter's states reach the kernels: the run entries at the
// end of this file open it (ChannelFilter names this its friend), and nothing else does.
struct RunStates {
    static ChannelState& of(ChannelFilter& channel) { return channel.state; }
};

namespace {

#if ORVANE_WIDE_UNIT
const bool kHasWide = platform::processorHasWideUnit();
#endif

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

void processRunStereo(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
                      const FixedSections& sections, std::int32_t active, const double* weights,
                      const float* inL, const float* inR, float* outL, float* outR,
                      std::int32_t frames, RunScratch& scratch) {
    run<float>(RunStates::of(left), RunStates::of(right), slots, sections, active, weights, inL,
               inR, outL, outR, frames, scratch);
}

}  // namespace filter
