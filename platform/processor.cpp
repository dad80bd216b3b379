/*
 * Answers at run time whether the wide builds can execute here, by a means chosen at compile time.
 */
#include "platform/processor.h"

#include "platform/isa.h"

#if ORVANE_ISA_ARMHF && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace platform {

bool processorHasWideUnit() {
#if ORVANE_ISA_X86_64 && defined(__GNUC__)
    // Needed first, because this may run before the compiler runtime's own constructors.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#elif ORVANE_ISA_ARMHF && defined(__linux__)
    constexpr unsigned long kHwcapNeon = 1ul << 12;  // HWCAP_NEON, 32-bit ARM Linux
    return (getauxval(AT_HWCAP) & kHwcapNeon) != 0;
#else
    return false;
#endif
}

}  // namespace platform
