// The cross sums of the fit for the wider unit (see least_squares_wide.h): on x86-64 four basis
// functions to an AVX2 vector, every dirty column in one pass; on 32-bit ARM the VFP code with 32
// double registers, blocks of seven basis functions in passes of four columns.
#include "design/least_squares_wide.h"

#include "design/cross_sums_kernel.h"

namespace design {

#if defined(ORVANE_DESIGN_WIDE)

namespace {

#if defined(__x86_64__)
constexpr int kColumnsPerPass = kCrossColumnCount;

template <int N>
void pass(CrossRows sums, const int* columns, const double* cRe, const double* cIm,
          const double* re, const double* im) {
    crossSumsVector<4, N>(sums, columns, cRe, cIm, re, im);
}
#else
// The basis values of seven rows, the seven sums of one column's rows and three products in
// flight take 24 of the 32 double registers, and the values of up to four columns the other
// eight; so a pass takes four columns, seven basis functions at a time (7 x 7 = 49), each block
// of sums loaded and stored in one instruction.
constexpr int kColumnsPerPass = 4;
static_assert(kCrossBasisCount == 7 * 7, "seven blocks of seven basis functions");

// The N (1..4) columns listed, at one point. The columns' values sit in d24-d31; each block
// loads its basis values into d0-d13 (real parts, then imaginary) once for all the columns, and
// each column's seven sums into d14-d20, adds to every sum m its point's term
// (Re b[m] Re c + Im b[m] Im c, the product in one of d21-d23) and stores them back. The
// assembler macros live only inside this statement.
template <int N>
void pass(CrossRows sums, const int* columns, const double* cRe, const double* cIm,
          const double* re, const double* im) {
    static_assert(N >= 1 && N <= kColumnsPerPass);
    double values[2 * kColumnsPerPass];
    double* rows[kColumnsPerPass];
    for (int j = 0; j < kColumnsPerPass; ++j) {
        const int k = columns[j < N ? j : 0];
        values[2 * j] = cRe[k];
        values[2 * j + 1] = cIm[k];
        rows[j] = sums[k];
    }
    asm volatile(R"(
        .macro orvane_cross_term re, im, sum, t, cr, ci
            vmul.f64 d\t, d\re, \cr
            vmla.f64 d\t, d\im, \ci
            vadd.f64 d\sum, d\sum, d\t
        .endm
        .macro orvane_cross_column row, cr, ci
            vldmia \row, {d14-d20}
            orvane_cross_term 0, 7, 14, 21, \cr, \ci
            orvane_cross_term 1, 8, 15, 22, \cr, \ci
            orvane_cross_term 2, 9, 16, 23, \cr, \ci
            orvane_cross_term 3, 10, 17, 21, \cr, \ci
            orvane_cross_term 4, 11, 18, 22, \cr, \ci
            orvane_cross_term 5, 12, 19, 23, \cr, \ci
            orvane_cross_term 6, 13, 20, 21, \cr, \ci
            vstmia \row!, {d14-d20}
        .endm
        vldmia %[values], {d24-d31}
        .rept 7
            vldmia %[re]!, {d0-d6}
            vldmia %[im]!, {d7-d13}
            orvane_cross_column %[r0], d24, d25
            .if %c[n] > 1
                orvane_cross_column %[r1], d26, d27
            .endif
            .if %c[n] > 2
                orvane_cross_column %[r2], d28, d29
            .endif
            .if %c[n] > 3
                orvane_cross_column %[r3], d30, d31
            .endif
        .endr
        .purgem orvane_cross_column
        .purgem orvane_cross_term
        )"
                 : [re] "+r"(re), [im] "+r"(im), [r0] "+r"(rows[0]), [r1] "+r"(rows[1]),
                   [r2] "+r"(rows[2]), [r3] "+r"(rows[3])
                 : [values] "r"(values), [n] "i"(N)
                 : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12",
                   "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23",
                   "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31", "memory");
}
#endif

}  // namespace

void addCrossSumsWide(double* sums, const int* columns, int count, const double* cRe,
                      const double* cIm, const double* re, const double* im) {
    CrossRows rows = reinterpret_cast<CrossRows>(sums);
    forColumnPasses<kColumnsPerPass>(columns, count, [&](auto n, const int* c) {
        pass<decltype(n)::value>(rows, c, cRe, cIm, re, im);
    });
}

#if !defined(__x86_64__)
// columnGram[k][n] += Re c[k] Re c[n] + Im c[k] Im c[n] for n = 0..k, row by row: the values of
// all seven columns in d0-d13 (real parts, then imaginary), each row's sums loaded into d16-d22
// and stored back in one instruction, the products in d14, d15 and d23. What the compiler makes
// of the loop in the baseline, with half the registers, loads and stores every sum on its own.
void addGramWide(double* gram, const double* cRe, const double* cIm) {
    asm volatile(R"(
        .macro orvane_gram_entry rek, imk, ren, imn, sum, t
            vmul.f64 d\t, d\rek, d\ren
            vmla.f64 d\t, d\imk, d\imn
            vadd.f64 d\sum, d\sum, d\t
        .endm
        vldmia %[re], {d0-d6}
        vldmia %[im], {d7-d13}
        vldmia %[gram], {d16}
        orvane_gram_entry 0, 7, 0, 7, 16, 14
        vstmia %[gram]!, {d16}
        add %[gram], %[gram], #48
        vldmia %[gram], {d16-d17}
        orvane_gram_entry 1, 8, 0, 7, 16, 15
        orvane_gram_entry 1, 8, 1, 8, 17, 23
        vstmia %[gram]!, {d16-d17}
        add %[gram], %[gram], #40
        vldmia %[gram], {d16-d18}
        orvane_gram_entry 2, 9, 0, 7, 16, 14
        orvane_gram_entry 2, 9, 1, 8, 17, 15
        orvane_gram_entry 2, 9, 2, 9, 18, 23
        vstmia %[gram]!, {d16-d18}
        add %[gram], %[gram], #32
        vldmia %[gram], {d16-d19}
        orvane_gram_entry 3, 10, 0, 7, 16, 14
        orvane_gram_entry 3, 10, 1, 8, 17, 15
        orvane_gram_entry 3, 10, 2, 9, 18, 23
        orvane_gram_entry 3, 10, 3, 10, 19, 14
        vstmia %[gram]!, {d16-d19}
        add %[gram], %[gram], #24
        vldmia %[gram], {d16-d20}
        orvane_gram_entry 4, 11, 0, 7, 16, 15
        orvane_gram_entry 4, 11, 1, 8, 17, 23
        orvane_gram_entry 4, 11, 2, 9, 18, 14
        orvane_gram_entry 4, 11, 3, 10, 19, 15
        orvane_gram_entry 4, 11, 4, 11, 20, 23
        vstmia %[gram]!, {d16-d20}
        add %[gram], %[gram], #16
        vldmia %[gram], {d16-d21}
        orvane_gram_entry 5, 12, 0, 7, 16, 14
        orvane_gram_entry 5, 12, 1, 8, 17, 15
        orvane_gram_entry 5, 12, 2, 9, 18, 23
        orvane_gram_entry 5, 12, 3, 10, 19, 14
        orvane_gram_entry 5, 12, 4, 11, 20, 15
        orvane_gram_entry 5, 12, 5, 12, 21, 23
        vstmia %[gram]!, {d16-d21}
        add %[gram], %[gram], #8
        vldmia %[gram], {d16-d22}
        orvane_gram_entry 6, 13, 0, 7, 16, 14
        orvane_gram_entry 6, 13, 1, 8, 17, 15
        orvane_gram_entry 6, 13, 2, 9, 18, 23
        orvane_gram_entry 6, 13, 3, 10, 19, 14
        orvane_gram_entry 6, 13, 4, 11, 20, 15
        orvane_gram_entry 6, 13, 5, 12, 21, 23
        orvane_gram_entry 6, 13, 6, 13, 22, 14
        vstmia %[gram]!, {d16-d22}
        .purgem orvane_gram_entry
        )"
                 : [gram] "+r"(gram)
                 : [re] "r"(cRe), [im] "r"(cIm)
                 : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12",
                   "d13", "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23",
                   "memory");
}
#endif

#endif

}  // namespace design
