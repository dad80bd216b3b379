// The run kernel for 32-bit ARM: the plain-double kernel (filter_block_portable.h), whose
// recursion the compiler builds well for VFP, with the direct path in VFP code of its own. On
// VFP every double operation is one instruction and a multiply-accumulate (vmla, vmls) is a
// rounded multiply and then a rounded add, exactly the source's a + b c (GCC emits them from it
// without contracting anything), so the arithmetic is as short as it gets; what the layout saves
// is memory traffic. The direct path keeps three frames' sums of both channels and the inputs
// they share in registers. The baseline's unit takes two frames a recursion step, the unit for
// NEON processors, with their 32 double registers, four (filter_block_kernels.h).
//
// [audio thread]
#pragma once

#include "filter/filter_block_kernel.h"
#include "filter/filter_block_portable.h"

namespace filter {

namespace {

alignas(8) constexpr double kZeros[6] = {};

template <int kStepFrames>
struct ArmhfKernelOf : PortableKernelOf<kStepFrames> {
    // The direct path in VFP code of its own: the compiler, left to itself, spills the inputs
    // the frames share or loads them again for every frame. Three frames of both channels at a
    // time: the sums in d0-d5 (frame k in d(2k), d(2k+1), left then right), the inputs of three
    // consecutive frames in the register pairs P0 (d8, d9), P1 (d10, d11), P2 (d12, d13), two
    // taps in d6, d7. Frame k reads at tap d the input of frame k - d, held in pair (k - d) mod
    // 3; each tap loads one frame further back into the pair whose frame no longer reads, so
    // both channels share every load. Each vmla is the rounded multiply and rounded add of
    // acc + tap x, the sums start from +0.0.
#define ORVANE_VFP_P0 "d8", "d9"
#define ORVANE_VFP_P1 "d10", "d11"
#define ORVANE_VFP_P2 "d12", "d13"
#define ORVANE_VFP_MLA(acc, c, in) "vmla.f64 " acc ", " c ", " in "\n\t"
#define ORVANE_VFP_TAP3_(c, a0, a1, b0, b1, e0, e1) \
    ORVANE_VFP_MLA("d0", c, a0)                     \
    ORVANE_VFP_MLA("d1", c, a1)                     \
    ORVANE_VFP_MLA("d2", c, b0)                     \
    ORVANE_VFP_MLA("d3", c, b1) ORVANE_VFP_MLA("d4", c, e0) ORVANE_VFP_MLA("d5", c, e1)
#define ORVANE_VFP_TAP3_X(...) ORVANE_VFP_TAP3_(__VA_ARGS__)
#define ORVANE_VFP_TAP3(c, a, b, e) \
    ORVANE_VFP_TAP3_X(c, ORVANE_VFP_##a, ORVANE_VFP_##b, ORVANE_VFP_##e)
#define ORVANE_VFP_TAP1(c) ORVANE_VFP_MLA("d0", c, "d8") ORVANE_VFP_MLA("d1", c, "d9")
// One frame further back (both channels) into a pair; the next two taps, or the last one.
#define ORVANE_VFP_LOAD_P0 "vldmdb %[x]!, {d8, d9}\n\t"
#define ORVANE_VFP_LOAD_P1 "vldmdb %[x]!, {d10, d11}\n\t"
#define ORVANE_VFP_LOAD_P2 "vldmdb %[x]!, {d12, d13}\n\t"
#define ORVANE_VFP_LOAD1 ORVANE_VFP_LOAD_P0
#define ORVANE_VFP_COEF_PAIR "vldmdb %[t]!, {d6, d7}\n\t"
#define ORVANE_VFP_COEF_LAST "vldmdb %[t]!, {d7}\n\t"

    static ORVANE_INLINE void tapBlock3(const double* taps, const double* x, double* out) {
        const double* t = taps + kTapCount;
        // One tap a line.
        // clang-format off
        asm volatile(
            "vldmia %[z], {d0-d5}\n\t"
            "vldmia %[x], {d8-d13}\n\t"
            ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P0, P1, P2)                    /* tap 0 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_TAP3("d6", P2, P0, P1)                      /* tap 1 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P1, P2, P0) /* tap 2 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_TAP3("d6", P0, P1, P2)                      /* tap 3 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P2, P0, P1) /* tap 4 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_TAP3("d6", P1, P2, P0)                      /* tap 5 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P0, P1, P2) /* tap 6 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_TAP3("d6", P2, P0, P1)                      /* tap 7 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P1, P2, P0) /* tap 8 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_TAP3("d6", P0, P1, P2)                      /* tap 9 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P2, P0, P1) /* tap 10 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_TAP3("d6", P1, P2, P0)                      /* tap 11 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P0, P1, P2) /* tap 12 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_TAP3("d6", P2, P0, P1)                      /* tap 13 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P1, P2, P0) /* tap 14 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_TAP3("d6", P0, P1, P2)                      /* tap 15 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P2, P0, P1) /* tap 16 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_TAP3("d6", P1, P2, P0)                      /* tap 17 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P0, P1, P2) /* tap 18 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_TAP3("d6", P2, P0, P1)                      /* tap 19 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P1, P2, P0) /* tap 20 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_TAP3("d6", P0, P1, P2)                      /* tap 21 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P2, P0, P1) /* tap 22 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_TAP3("d6", P1, P2, P0)                      /* tap 23 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P0, P1, P2) /* tap 24 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_TAP3("d6", P2, P0, P1)                      /* tap 25 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P1, P2, P0) /* tap 26 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_TAP3("d6", P0, P1, P2)                      /* tap 27 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P2, P0, P1) /* tap 28 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_TAP3("d6", P1, P2, P0)                      /* tap 29 */
            ORVANE_VFP_LOAD_P0 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP3("d7", P0, P1, P2) /* tap 30 */
            ORVANE_VFP_LOAD_P2 ORVANE_VFP_TAP3("d6", P2, P0, P1)                      /* tap 31 */
            ORVANE_VFP_LOAD_P1 ORVANE_VFP_COEF_LAST ORVANE_VFP_TAP3("d7", P1, P2, P0) /* tap 32 */
            "vstmia %[o], {d0-d5}\n\t"
            : [x] "+r"(x), [t] "+r"(t)
            : [z] "r"(kZeros), [o] "r"(out)
            : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12",
              "d13", "memory");
        // clang-format on
    }

    static ORVANE_INLINE void tapBlock1(const double* taps, const double* x, double* out) {
        const double* t = taps + kTapCount;
        // One tap a line.
        // clang-format off
        asm volatile(
            "vldmia %[z], {d0-d1}\n\t"
            "vldmia %[x], {d8-d9}\n\t"
            ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")                            /* tap 0 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 1 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 2 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 3 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 4 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 5 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 6 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 7 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 8 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 9 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 10 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 11 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 12 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 13 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 14 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 15 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 16 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 17 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 18 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 19 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 20 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 21 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 22 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 23 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 24 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 25 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 26 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 27 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 28 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 29 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_PAIR ORVANE_VFP_TAP1("d7")           /* tap 30 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_TAP1("d6")                                /* tap 31 */
            ORVANE_VFP_LOAD1 ORVANE_VFP_COEF_LAST ORVANE_VFP_TAP1("d7")           /* tap 32 */
            "vstmia %[o], {d0-d1}\n\t"
            : [x] "+r"(x), [t] "+r"(t)
            : [z] "r"(kZeros), [o] "r"(out)
            : "d0", "d1", "d6", "d7", "d8", "d9", "memory");
        // clang-format on
    }

    static ORVANE_INLINE void directPath(const CoefficientSet& set, const RunScratch& scratch,
                                         double* sums, std::int32_t frames) {
        const double* x = scratch.input + 2 * kOlderInputs;
        std::int32_t f = 0;
        for (; f + 3 <= frames; f += 3) tapBlock3(set.taps, x + 2 * f, sums + 2 * f);
        for (; f < frames; ++f) tapBlock1(set.taps, x + 2 * f, sums + 2 * f);
    }
};

}  // namespace

}  // namespace filter
