#include "filter/filter_block.h"

#include "filter/filter_block_kernel.h"
#include "filter/filter_block_wide.h"
#include "filter/wide_unit.h"

#if defined(__aarch64__)
#include "filter/filter_block_arm64.h"
#elif defined(__x86_64__)
#include "filter/filter_block_x86.h"
#else
#include "filter/filter_block_portable.h"
#endif

namespace filter {

namespace {

#if defined(__aarch64__)
using Kernel = Arm64Kernel;
#elif defined(__x86_64__)
using Kernel = X86Kernel;
#else
using Kernel = PortableKernel;
#endif

#if defined(ORVANE_WIDE_VERSION)
const bool kHasWide = processorHasWideUnit();
#endif

template <typename Out>
void run(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
         std::int32_t active, const double* weights, const float* inL, const float* inR, Out* outL,
         Out* outR, std::int32_t frames, RunScratch& scratch) {
    if (frames < 1) return;
#if defined(ORVANE_WIDE_VERSION)
    if (kHasWide) {
        runWide(left, right, slots, active, weights, inL, inR, outL, outR, frames, scratch);
        return;
    }
#endif
    runStereo<Kernel>(left, right, slots, active, weights, inL, inR, outL, outR, frames, scratch);
}

}  // namespace

void processRun(ChannelFilter& channel, const CoefficientSet slots[2], std::int32_t active,
                const double* weights, const float* in, float* out, std::int32_t frames,
                RunScratch& scratch) {
    run<float>(channel, scratch.spare, slots, active, weights, in, in, out, nullptr, frames,
               scratch);
}

void processRun(ChannelFilter& channel, const CoefficientSet slots[2], std::int32_t active,
                const double* weights, const float* in, double* out, std::int32_t frames,
                RunScratch& scratch) {
    run<double>(channel, scratch.spare, slots, active, weights, in, in, out, nullptr, frames,
                scratch);
}

void processRunStereo(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
                      std::int32_t active, const double* weights, const float* inL,
                      const float* inR, double* outL, double* outR, std::int32_t frames,
                      RunScratch& scratch) {
    run<double>(left, right, slots, active, weights, inL, inR, outL, outR, frames, scratch);
}

void processRunStereo(ChannelFilter& left, ChannelFilter& right, const CoefficientSet slots[2],
                      std::int32_t active, const double* weights, const float* inL,
                      const float* inR, float* outL, float* outR, std::int32_t frames,
                      RunScratch& scratch) {
    run<float>(left, right, slots, active, weights, inL, inR, outL, outR, frames, scratch);
}

}  // namespace filter
