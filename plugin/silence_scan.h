// The silence test of silence.h on the samples' bit patterns, as inline code with internal
// linkage: silence.cpp builds it for the target's baseline and silence_wide.cpp once more for a
// wider vector unit that the baseline lacks (ORVANE_WIDE_UNIT: NEON on 32-bit ARM, AVX2 on
// x86-64), chosen at load time. Nothing here may be shared between the two units.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/isa.h"

#if ORVANE_ISA_ARMHF
#include "plugin/silence_armhf.h"
#endif

namespace plugin {

namespace {

// A sample compares equal to 0.0 under flush-to-zero exactly when its exponent field is 0 (the
// zeros and the denormals); a NaN or an infinity has every exponent bit set. So a run of samples
// is silent when the OR of their bit patterns has no exponent bit: integer operations the
// compiler runs many words to a register.
constexpr std::uint32_t kExponentBits = 0x7f800000u;

// Samples ORed between two looks at the result: short enough that a sounding block stops the
// scan early, long enough that the look (a reduction across the vector) costs little; as many
// as the compiler still unrolls, or the 32-bit NEON code's own.
constexpr std::int32_t kScanChunk = 128;

inline __attribute__((always_inline)) std::uint32_t orBits(const float* samples,
                                                           std::int32_t count) {
    std::uint32_t bits = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint32_t word;
        std::memcpy(&word, samples + i, sizeof word);
        bits |= word;
    }
    return bits;
}

#if ORVANE_ISA_ARMHF && ORVANE_WIDE_BUILD
// The NEON unit's chunk in code of its own (silence_armhf.h).
inline __attribute__((always_inline)) std::uint32_t orChunk(const float* samples) {
    static_assert(kScanChunk == kNeonChunk, "the chunk the NEON code reads");
    return orChunkNeon(samples);
}
#elif ORVANE_ISA_X86_64 || ORVANE_ISA_ARM64
// One chunk in 32-byte vectors (one AVX2 register, two SSE2 or 64-bit ARM ones) ORed into four
// accumulators, a single reduction at the end: the loop the compiler makes of the plain word
// loop looks at every vector on its own.
typedef std::uint32_t Words __attribute__((vector_size(32)));
inline __attribute__((always_inline)) std::uint32_t orChunk(const float* samples) {
    constexpr int kWordsPerVector = static_cast<int>(sizeof(Words) / sizeof(std::uint32_t));
    constexpr int kAccumulators = 4;
    static_assert(kScanChunk % (kWordsPerVector * kAccumulators) == 0);
    Words acc[kAccumulators] = {};
#pragma GCC unroll 4
    for (int i = 0; i < kScanChunk; i += kWordsPerVector * kAccumulators) {
        for (int k = 0; k < kAccumulators; ++k) {
            Words w;
            std::memcpy(&w, samples + i + kWordsPerVector * k, sizeof w);
            acc[k] |= w;
        }
    }
    // Halves folded onto each other, all in vector registers.
    typedef std::uint32_t Quad __attribute__((vector_size(16)));
    const Words all = (acc[0] | acc[1]) | (acc[2] | acc[3]);
    Quad q = __builtin_shufflevector(all, all, 0, 1, 2, 3) |
             __builtin_shufflevector(all, all, 4, 5, 6, 7);
    q |= __builtin_shufflevector(q, q, 2, 3, 0, 1);
    q |= __builtin_shufflevector(q, q, 1, 0, 3, 2);
    return q[0];
}
#else
inline __attribute__((always_inline)) std::uint32_t orChunk(const float* samples) {
    return orBits(samples, kScanChunk);
}
#endif

inline __attribute__((always_inline)) bool scanSilent(const float* samples, std::int32_t count) {
    std::int32_t i = 0;
    for (; i + kScanChunk <= count; i += kScanChunk) {
        if ((orChunk(samples + i) & kExponentBits) != 0) return false;
    }
    return count <= i || (orBits(samples + i, count - i) & kExponentBits) == 0;
}

}  // namespace

}  // namespace plugin
