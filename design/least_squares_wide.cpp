// The cross sums of the fit for the wider unit (see least_squares_wide.h): on x86-64 four basis
// functions to an AVX2 vector, every dirty column in one pass; on 32-bit ARM the VFP code with 32
// double registers (least_squares_armhf.h), blocks of seven basis functions in passes of four
// columns, and the Gram.
#include "design/least_squares_wide.h"

#include "design/cross_sums_kernel.h"
#include "platform/isa.h"

#if ORVANE_ISA_ARMHF
#include "design/least_squares_armhf.h"
#endif

namespace design {

#if ORVANE_WIDE_UNIT

namespace {

#if ORVANE_ISA_X86_64
constexpr int kColumnsPerPass = kCrossColumnCount;

template <int N>
void pass(CrossRows sums, const int* columns, const double* cRe, const double* cIm,
          const double* re, const double* im) {
    crossSumsVector<4, N>(sums, columns, cRe, cIm, re, im);
}
#else
constexpr int kColumnsPerPass = kVfpColumnsPerPass;

template <int N>
void pass(CrossRows sums, const int* columns, const double* cRe, const double* cIm,
          const double* re, const double* im) {
    crossSumsVfp<N>(sums, columns, cRe, cIm, re, im);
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

#if ORVANE_ISA_ARMHF
void addGramWide(double* gram, const double* cRe, const double* cIm) { addGramVfp(gram, cRe, cIm); }
#endif

#endif

}  // namespace design
