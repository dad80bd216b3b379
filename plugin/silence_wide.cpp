// The silence test once more, for the wider vector unit the baseline lacks: NEON on 32-bit ARM,
// AVX2 on x86-64. The build compiles this unit alone with that unit enabled, so the compiler may
// use it throughout; silence.cpp calls in only where the processor has it.
#include "platform/isa.h"
#include "plugin/silence_scan.h"

namespace plugin {

#if ORVANE_WIDE_UNIT

bool isSilentWide(const float* samples, std::int32_t count) { return scanSilent(samples, count); }

#endif

}  // namespace plugin
