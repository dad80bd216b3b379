// The calling thread's floating-point control register, and the bits in it that flush denormal
// numbers to zero: FPCR on 64-bit ARM, FPSCR on 32-bit ARM, MXCSR on x86-64.
//
// [any thread, the audio thread included] The register is per thread; reading and writing it
// are single instructions.
#pragma once

#include <cstdint>

#include "platform/isa.h"

namespace platform {

#if ORVANE_ISA_ARM64
inline constexpr std::uint64_t kFpcrFlushToZero = 1u << 24;  // FPCR.FZ
#elif ORVANE_ISA_ARMHF
inline constexpr std::uint32_t kFpscrFlushToZero = 1u << 24;  // FPSCR.FZ
#elif ORVANE_ISA_X86_64
inline constexpr std::uint32_t kMxcsrFlushToZero = 1u << 15;      // MXCSR.FTZ
inline constexpr std::uint32_t kMxcsrDenormalsAreZero = 1u << 6;  // MXCSR.DAZ
#endif

// The raw control word of the calling thread (0 where the processor has none we know).
inline std::uint64_t readFloatControl() {
#if ORVANE_ISA_ARM64
    std::uint64_t v;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
    return v;
#elif ORVANE_ISA_ARMHF
    std::uint32_t v;
    __asm__ __volatile__("vmrs %0, fpscr" : "=r"(v));
    return v;
#elif ORVANE_ISA_X86_64
    std::uint32_t v;
    __asm__ __volatile__("stmxcsr %0" : "=m"(v));
    return v;
#else
    return 0;
#endif
}

inline void writeFloatControl(std::uint64_t value) {
#if ORVANE_ISA_ARM64
    __asm__ __volatile__("msr fpcr, %0" : : "r"(value));
#elif ORVANE_ISA_ARMHF
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    __asm__ __volatile__("vmsr fpscr, %0" : : "r"(v));
#elif ORVANE_ISA_X86_64
    std::uint32_t v = static_cast<std::uint32_t>(value);
    __asm__ __volatile__("ldmxcsr %0" : : "m"(v));
#else
    (void)value;
#endif
}

// The bits that make the processor flush denormal inputs and results to zero.
inline constexpr std::uint64_t flushToZeroBits() {
#if ORVANE_ISA_ARM64
    return kFpcrFlushToZero;
#elif ORVANE_ISA_ARMHF
    return kFpscrFlushToZero;
#elif ORVANE_ISA_X86_64
    return kMxcsrFlushToZero | kMxcsrDenormalsAreZero;
#else
    return 0;
#endif
}

}  // namespace platform
