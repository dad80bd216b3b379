// Whether the processor has the wider unit that the second builds of the hot code are made for:
// AVX2 on x86-64, NEON (and with it 32 double registers) on 32-bit ARM. Each caller reads it
// once, while the library loads; the processor's features do not change afterwards.
//
// [the thread that loads the library]
#pragma once

#if defined(__arm__) && !defined(__aarch64__)
#include <sys/auxv.h>
#endif

namespace filter {

inline bool processorHasWideUnit() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#elif defined(__arm__) && !defined(__aarch64__)
    constexpr unsigned long kHwcapNeon = 1ul << 12;  // HWCAP_NEON, 32-bit ARM Linux
    return (getauxval(AT_HWCAP) & kHwcapNeon) != 0;
#else
    return false;
#endif
}

}  // namespace filter
