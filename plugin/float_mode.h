// Flush-to-zero for the duration of one audio block. Decaying recursive states would otherwise
// wander into denormal numbers, which cost up to a hundred times more per operation on many
// cores. The guard saves the thread's floating-point control register, sets the flush bits and
// restores the saved value on every exit, also when an exception passes.
// [audio thread] The register is per thread; a host's audio thread does not have our mode.
#pragma once

#include <cstdint>

namespace plugin {

#if defined(__aarch64__)
inline constexpr std::uint64_t kFpcrFlushToZero = 1u << 24;  // FPCR.FZ
#elif defined(__arm__)
inline constexpr std::uint32_t kFpscrFlushToZero = 1u << 24;  // FPSCR.FZ
#elif defined(__x86_64__) || defined(__i386__)
inline constexpr std::uint32_t kMxcsrFlushToZero = 1u << 15;      // MXCSR.FTZ
inline constexpr std::uint32_t kMxcsrDenormalsAreZero = 1u << 6;  // MXCSR.DAZ
#endif

// The raw control word of the calling thread (0 where the processor has none we know).
inline std::uint64_t readFloatControl() {
#if defined(__aarch64__)
    std::uint64_t v;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
    return v;
#elif defined(__arm__) && defined(__ARM_FP)
    std::uint32_t v;
    __asm__ __volatile__("vmrs %0, fpscr" : "=r"(v));
    return v;
#elif defined(__x86_64__) || defined(__i386__)
    std::uint32_t v;
    __asm__ __volatile__("stmxcsr %0" : "=m"(v));
    return v;
#else
    return 0;
#endif
}

inline void writeFloatControl(std::uint64_t value) {
#if defined(__aarch64__)
    __asm__ __volatile__("msr fpcr, %0" : : "r"(value));
#elif defined(__arm__) && defined(__ARM_FP)
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    __asm__ __volatile__("vmsr fpscr, %0" : : "r"(v));
#elif defined(__x86_64__) || defined(__i386__)
    std::uint32_t v = static_cast<std::uint32_t>(value);
    __asm__ __volatile__("ldmxcsr %0" : : "m"(v));
#else
    (void)value;
#endif
}

// The bits the guard sets.
inline constexpr std::uint64_t flushToZeroBits() {
#if defined(__aarch64__)
    return kFpcrFlushToZero;
#elif defined(__arm__) && defined(__ARM_FP)
    return kFpscrFlushToZero;
#elif defined(__x86_64__) || defined(__i386__)
    return kMxcsrFlushToZero | kMxcsrDenormalsAreZero;
#else
    return 0;
#endif
}

class ScopedFlushToZero {
  public:
    ScopedFlushToZero() : saved(readFloatControl()) {
        writeFloatControl(saved | flushToZeroBits());
    }
    ~ScopedFlushToZero() { writeFloatControl(saved); }
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

  private:
    std::uint64_t saved;
};

}  // namespace plugin
