// The silence code of 32-bit ARM in VFP and NEON code of its own: the fill of silence.cpp and,
// in the unit built for NEON (silence_wide.cpp), the chunk of the silence test
// (silence_scan.h).
//
// [audio thread] No allocation.
#pragma once

#include <cstdint>

#include "platform/isa.h"

namespace plugin {

namespace {

alignas(8) constexpr double kZeros[8] = {};

// Writes `count` (>= 0) samples of +0.0 from `out` on. The C library's fill takes about one
// instruction per three bytes here; eight zeroed double registers (those a call may use
// freely) store 64 bytes (16 samples) per instruction.
inline __attribute__((always_inline)) void writeSilenceVfp(float* out, std::int32_t count) {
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
}

#if ORVANE_WIDE_BUILD
constexpr std::int32_t kNeonChunk = 128;

// The OR of one chunk of the silence test (silence_scan.h), 128 samples, in the 32-bit NEON
// unit: 32-byte loads that step the pointer on (the compiler computes a fresh address for every
// load), ORed into four registers: two loads to start them, then seven rounds of two loads and
// four ORs, 16 loads in all.
inline __attribute__((always_inline)) std::uint32_t orChunkNeon(const float* samples) {
    std::uint32_t lo;
    std::uint32_t hi;
    const float* p = samples;
    asm("vld1.32 {d16-d19}, [%[p]]!\n\t"
        "vld1.32 {d20-d23}, [%[p]]!\n\t"
        ".rept 7\n\t"
        "vld1.32 {d0-d3}, [%[p]]!\n\t"
        "vld1.32 {d4-d7}, [%[p]]!\n\t"
        "vorr q8, q8, q0\n\t"
        "vorr q9, q9, q1\n\t"
        "vorr q10, q10, q2\n\t"
        "vorr q11, q11, q3\n\t"
        ".endr\n\t"
        "vorr q8, q8, q10\n\t"
        "vorr q9, q9, q11\n\t"
        "vorr q8, q8, q9\n\t"
        "vorr d16, d16, d17\n\t"
        "vmov %[lo], %[hi], d16\n\t"
        : [p] "+r"(p), [lo] "=r"(lo), [hi] "=r"(hi)
        : "m"(*reinterpret_cast<const float(*)[kNeonChunk]>(samples))
        : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d16", "d17", "d18", "d19", "d20", "d21",
          "d22", "d23");
    return lo | hi;
}
#endif

}  // namespace

}  // namespace plugin
