// The fit's VFP code for 32-bit ARM, in inline assembly: the chains of products of the
// substitutions and the solve, seven at a block, for every 32-bit ARM processor
// (least_squares.cpp); and for the unit built for NEON processors (least_squares_wide.cpp),
// whose 32 double registers hold what the baseline's sixteen cannot, the cross sums seven basis
// functions a block and the Gram of the fit columns. Every product is rounded before its sum or
// difference, exactly as the portable expressions (cross_sums_kernel.h, least_squares.cpp), so
// the same bits.
//
// [audio thread, or the thread that resets] No allocation.
#pragma once

#include "design/cross_sums_kernel.h"
#include "platform/isa.h"

namespace design {
namespace {

// v - a[m] b[m] for m = from, from + 1, .. in whole blocks of seven up to `to`, in that order;
// returns the m after the last block. VFP takes seven products a block: fourteen values in two
// loads (what the compiler makes of the plain loop loads them one by one), then vmls, which
// rounds the product before it subtracts, exactly as the expression does.
inline __attribute__((always_inline)) int subtractSevensVfp(double& v, const double* a,
                                                            const double* b, int from, int to) {
    int m = from;
    if (int blocks = (to - from) / 7; blocks > 0) {
        const double* pa = a + from;
        const double* pb = b + from;
        m += 7 * blocks;
        asm volatile(R"(
            1:
            vldmia %[a]!, {d0-d6}
            vldmia %[b]!, {d7-d13}
            vmls.f64 %P[v], d0, d7
            vmls.f64 %P[v], d1, d8
            vmls.f64 %P[v], d2, d9
            vmls.f64 %P[v], d3, d10
            vmls.f64 %P[v], d4, d11
            vmls.f64 %P[v], d5, d12
            vmls.f64 %P[v], d6, d13
            subs %[blocks], %[blocks], #1
            bne 1b
            )"
                     : [v] "+w"(v), [a] "+r"(pa), [b] "+r"(pb), [blocks] "+r"(blocks)
                     :
                     : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11",
                       "d12", "d13", "cc", "memory");
    }
    return m;
}

#if ORVANE_WIDE_BUILD
// The basis values of seven rows, the seven sums of one column's rows and three products in
// flight take 24 of the 32 double registers, and the values of up to four columns the other
// eight; so a pass takes four columns, seven basis functions at a time (7 x 7 = 49), each block
// of sums loaded and stored in one instruction.
constexpr int kVfpColumnsPerPass = 4;
static_assert(kCrossBasisCount == 7 * 7, "seven blocks of seven basis functions");

// sum += a b + c d, the product in t, for the cross sums and the Gram alike: vmul, then vmla,
// which rounds its product before it adds, exactly as the expression does, then vadd. Every
// instruction is a line of its own, here and below: the compiler sizes an asm statement by its
// lines when it places its constant pools, and an assembler macro or repetition would hide
// instructions from it.
// clang-format off
#define ORVANE_ADD_PRODUCTS(sum, t, a, b, c, d)      \
    "vmul.f64 " t ", " a ", " b "\n\t"               \
    "vmla.f64 " t ", " c ", " d "\n\t"               \
    "vadd.f64 " sum ", " sum ", " t "\n\t"
// One term of a block: sum += re x column re + im x column im.
#define ORVANE_CROSS_TERM(re, im, sum, t, cr, ci)    \
    ORVANE_ADD_PRODUCTS("d" #sum, "d" #t, "d" #re, cr, "d" #im, ci)
// The block of one column whose row pointer is `row`: its seven sums in d14-d20, written back
// and the pointer moved on to the next block.
#define ORVANE_CROSS_COLUMN(row, cr, ci)             \
    "vldmia " row ", {d14-d20}\n\t"                  \
    ORVANE_CROSS_TERM(0, 7, 14, 21, cr, ci)          \
    ORVANE_CROSS_TERM(1, 8, 15, 22, cr, ci)          \
    ORVANE_CROSS_TERM(2, 9, 16, 23, cr, ci)          \
    ORVANE_CROSS_TERM(3, 10, 17, 21, cr, ci)         \
    ORVANE_CROSS_TERM(4, 11, 18, 22, cr, ci)         \
    ORVANE_CROSS_TERM(5, 12, 19, 23, cr, ci)         \
    ORVANE_CROSS_TERM(6, 13, 20, 21, cr, ci)         \
    "vstmia " row "!, {d14-d20}\n\t"
#define ORVANE_CROSS_COLUMN_1 ORVANE_CROSS_COLUMN("%[r0]", "d24", "d25")
#define ORVANE_CROSS_COLUMN_2 ORVANE_CROSS_COLUMN_1 ORVANE_CROSS_COLUMN("%[r1]", "d26", "d27")
#define ORVANE_CROSS_COLUMN_3 ORVANE_CROSS_COLUMN_2 ORVANE_CROSS_COLUMN("%[r2]", "d28", "d29")
#define ORVANE_CROSS_COLUMN_4 ORVANE_CROSS_COLUMN_3 ORVANE_CROSS_COLUMN("%[r3]", "d30", "d31")
// A block: its basis values into d0-d13, real parts then imaginary, then the columns.
#define ORVANE_CROSS_BLOCK(columns)                  \
    "vldmia %[re]!, {d0-d6}\n\t"                     \
    "vldmia %[im]!, {d7-d13}\n\t"                    \
    columns
#define ORVANE_CROSS_PASS(columns)                                                           \
    asm volatile("vldmia %[values], {d24-d31}\n\t"                                           \
                 ORVANE_CROSS_BLOCK(columns) ORVANE_CROSS_BLOCK(columns)                     \
                 ORVANE_CROSS_BLOCK(columns) ORVANE_CROSS_BLOCK(columns)                     \
                 ORVANE_CROSS_BLOCK(columns) ORVANE_CROSS_BLOCK(columns)                     \
                 ORVANE_CROSS_BLOCK(columns)                                                 \
                 : [re] "+r"(re), [im] "+r"(im), [r0] "+r"(rows[0]), [r1] "+r"(rows[1]),     \
                   [r2] "+r"(rows[2]), [r3] "+r"(rows[3])                                    \
                 : [values] "r"(values)                                                      \
                 : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11",  \
                   "d12", "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21",     \
                   "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31",     \
                   "memory")
// clang-format on

// The N (1..4) columns listed, at one point. The columns' values sit in d24-d31; each of the
// seven blocks loads its basis values once for all the columns, and each column's seven sums,
// adds to every sum m its point's term (Re b[m] Re c + Im b[m] Im c, the product in one of
// d21-d23) and stores them back.
template <int N>
inline __attribute__((always_inline)) void crossSumsVfp(CrossRows sums, const int* columns,
                                                        const double* cRe, const double* cIm,
                                                        const double* re, const double* im) {
    static_assert(N >= 1 && N <= kVfpColumnsPerPass);
    double values[2 * kVfpColumnsPerPass];
    double* rows[kVfpColumnsPerPass];
    for (int j = 0; j < kVfpColumnsPerPass; ++j) {
        const int k = columns[j < N ? j : 0];
        values[2 * j] = cRe[k];
        values[2 * j + 1] = cIm[k];
        rows[j] = sums[k];
    }
    if constexpr (N == 1) {
        ORVANE_CROSS_PASS(ORVANE_CROSS_COLUMN_1);
    } else if constexpr (N == 2) {
        ORVANE_CROSS_PASS(ORVANE_CROSS_COLUMN_2);
    } else if constexpr (N == 3) {
        ORVANE_CROSS_PASS(ORVANE_CROSS_COLUMN_3);
    } else {
        ORVANE_CROSS_PASS(ORVANE_CROSS_COLUMN_4);
    }
}

// One entry of the Gram: sum += Re c[k] Re c[n] + Im c[k] Im c[n], the product in t.
// clang-format off
#define ORVANE_GRAM_ENTRY(rek, imk, ren, imn, sum, t)  \
    ORVANE_ADD_PRODUCTS("d" #sum, "d" #t, "d" #rek, "d" #ren, "d" #imk, "d" #imn)
// clang-format on

// columnGram[k][n] += Re c[k] Re c[n] + Im c[k] Im c[n] for n = 0..k, row by row: the values of
// all seven columns in d0-d13 (real parts, then imaginary), each row's sums loaded into d16-d22
// and stored back in one instruction, the products in d14, d15 and d23. What the compiler makes
// of the loop in the baseline, with half the registers, loads and stores every sum on its own.
inline __attribute__((always_inline)) void addGramVfp(double* gram, const double* cRe,
                                                      const double* cIm) {
    // clang-format off
    asm volatile(
        "vldmia %[re], {d0-d6}\n\t"
        "vldmia %[im], {d7-d13}\n\t"
        "vldmia %[gram], {d16}\n\t"
        ORVANE_GRAM_ENTRY(0, 7, 0, 7, 16, 14)
        "vstmia %[gram]!, {d16}\n\t"
        "add %[gram], %[gram], #48\n\t"
        "vldmia %[gram], {d16-d17}\n\t"
        ORVANE_GRAM_ENTRY(1, 8, 0, 7, 16, 15)
        ORVANE_GRAM_ENTRY(1, 8, 1, 8, 17, 23)
        "vstmia %[gram]!, {d16-d17}\n\t"
        "add %[gram], %[gram], #40\n\t"
        "vldmia %[gram], {d16-d18}\n\t"
        ORVANE_GRAM_ENTRY(2, 9, 0, 7, 16, 14)
        ORVANE_GRAM_ENTRY(2, 9, 1, 8, 17, 15)
        ORVANE_GRAM_ENTRY(2, 9, 2, 9, 18, 23)
        "vstmia %[gram]!, {d16-d18}\n\t"
        "add %[gram], %[gram], #32\n\t"
        "vldmia %[gram], {d16-d19}\n\t"
        ORVANE_GRAM_ENTRY(3, 10, 0, 7, 16, 14)
        ORVANE_GRAM_ENTRY(3, 10, 1, 8, 17, 15)
        ORVANE_GRAM_ENTRY(3, 10, 2, 9, 18, 23)
        ORVANE_GRAM_ENTRY(3, 10, 3, 10, 19, 14)
        "vstmia %[gram]!, {d16-d19}\n\t"
        "add %[gram], %[gram], #24\n\t"
        "vldmia %[gram], {d16-d20}\n\t"
        ORVANE_GRAM_ENTRY(4, 11, 0, 7, 16, 15)
        ORVANE_GRAM_ENTRY(4, 11, 1, 8, 17, 23)
        ORVANE_GRAM_ENTRY(4, 11, 2, 9, 18, 14)
        ORVANE_GRAM_ENTRY(4, 11, 3, 10, 19, 15)
        ORVANE_GRAM_ENTRY(4, 11, 4, 11, 20, 23)
        "vstmia %[gram]!, {d16-d20}\n\t"
        "add %[gram], %[gram], #16\n\t"
        "vldmia %[gram], {d16-d21}\n\t"
        ORVANE_GRAM_ENTRY(5, 12, 0, 7, 16, 14)
        ORVANE_GRAM_ENTRY(5, 12, 1, 8, 17, 15)
        ORVANE_GRAM_ENTRY(5, 12, 2, 9, 18, 23)
        ORVANE_GRAM_ENTRY(5, 12, 3, 10, 19, 14)
        ORVANE_GRAM_ENTRY(5, 12, 4, 11, 20, 15)
        ORVANE_GRAM_ENTRY(5, 12, 5, 12, 21, 23)
        "vstmia %[gram]!, {d16-d21}\n\t"
        "add %[gram], %[gram], #8\n\t"
        "vldmia %[gram], {d16-d22}\n\t"
        ORVANE_GRAM_ENTRY(6, 13, 0, 7, 16, 14)
        ORVANE_GRAM_ENTRY(6, 13, 1, 8, 17, 15)
        ORVANE_GRAM_ENTRY(6, 13, 2, 9, 18, 23)
        ORVANE_GRAM_ENTRY(6, 13, 3, 10, 19, 14)
        ORVANE_GRAM_ENTRY(6, 13, 4, 11, 20, 15)
        ORVANE_GRAM_ENTRY(6, 13, 5, 12, 21, 23)
        ORVANE_GRAM_ENTRY(6, 13, 6, 13, 22, 14)
        "vstmia %[gram]!, {d16-d22}\n\t"
        : [gram] "+r"(gram)
        : [re] "r"(cRe), [im] "r"(cIm)
        : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13",
          "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "memory");
    // clang-format on
}
#endif

}  // namespace
}  // namespace design
