#include "plugin/silence.h"

#include <cstring>

#include "plugin/silence_scan.h"

#if defined(ORVANE_WIDE_SCAN) && defined(__arm__)
#include <sys/auxv.h>
#endif

namespace plugin {

#if defined(ORVANE_VFP_FILL)
namespace {
alignas(8) constexpr double kZeros[8] = {};
}  // namespace
#endif

#if defined(ORVANE_WIDE_SCAN)
// Built with the wider vector unit enabled (silence_wide.cpp); called only where the processor
// has it.
bool isSilentWide(const float* samples, std::int32_t count);

namespace {

// Read once while the library loads; the processor's features do not change afterwards.
bool detectWide() {
#if defined(__arm__)
    constexpr unsigned long kHwcapNeon = 1ul << 12;  // HWCAP_NEON, 32-bit ARM Linux
    return (getauxval(AT_HWCAP) & kHwcapNeon) != 0;
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#endif
}
const bool kHasWide = detectWide();

}  // namespace
#endif

bool isSilent(const float* samples, std::int32_t count) {
#if defined(ORVANE_WIDE_SCAN)
    if (kHasWide) return isSilentWide(samples, count);
#endif
    return scanSilent(samples, count);
}

void writeSilence(float* out, std::int32_t count) {
#if defined(ORVANE_VFP_FILL)
    // The C library's fill takes about one instruction per three bytes here; eight zeroed
    // double registers (those a call may use freely) store 64 bytes (16 samples) per
    // instruction.
    std::int32_t blocks = count / 64;
    if (blocks > 0) {
        float* p = out;
        asm volatile(
            "vldmia %[z], {d0-d7}\n\t"
            "1:\n\t"
            "vstmia %[p]!, {d0-d7}\n\t"
            "vstmia %[p]!, {d0-d7}\n\t"
            "vstmia %[p]!, {d0-d7}\n\t"
            "vstmia %[p]!, {d0-d7}\n\t"
            "subs %[n], %[n], #1\n\t"
            "bne 1b\n\t"
            : [p] "+r"(p), [n] "+r"(blocks)
            : [z] "r"(kZeros)
            : "memory", "cc", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7");
    }
    for (std::int32_t i = count / 64 * 64; i < count; ++i) out[i] = 0.0f;
#else
    if (count > 0) std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(count));
#endif
}

}  // namespace plugin
