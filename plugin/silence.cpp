#include "plugin/silence.h"

#include <cstring>

#include "platform/isa.h"
#include "platform/processor.h"
#include "plugin/silence_scan.h"

namespace plugin {

#if ORVANE_WIDE_UNIT
// Built with the wider vector unit enabled (silence_wide.cpp); called only where the processor
// has it.
bool isSilentWide(const float* samples, std::int32_t count);

namespace {

const bool kHasWide = platform::processorHasWideUnit();

}  // namespace
#endif

bool isSilent(const float* samples, std::int32_t count) {
#if ORVANE_WIDE_UNIT
    if (kHasWide) return isSilentWide(samples, count);
#endif
    return scanSilent(samples, count);
}

void writeSilence(float* out, std::int32_t count) {
#if ORVANE_ISA_ARMHF
    writeSilenceVfp(out, count);
#else
    if (count > 0) std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(count));
#endif
}

}  // namespace plugin
