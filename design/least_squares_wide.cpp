// The cross sums of the fit for the wider unit (see least_squares_wide.h): on x86-64 four basis
// functions to an AVX2 vector, every dirty column in one pass; on 32-bit ARM the VFP code with 32
// double registers, every column in one pass and two points' sums in passes of four columns.
#include "design/least_squares_wide.h"

#include "design/cross_sums_kernel.h"

namespace design {

#if defined(ORVANE_DESIGN_WIDE)

namespace {

#if defined(__x86_64__)
template <int N>
void single(CrossRows sums, const int* columns, const double* cRe, const double* cIm,
            const double* re, const double* im) {
    crossSumsVector<4, N>(sums, columns, cRe, cIm, re, im);
}
template <int N>
void two(CrossRows, const int*, const double*, const double*, const double*, const double*,
         const double*, const double*, const double*, const double*) {}
constexpr int kTwoPointPass = 1;
#else
template <int N>
void single(CrossRows sums, const int* columns, const double* cRe, const double* cIm,
            const double* re, const double* im) {
    crossSumsScalar<N>(sums, columns, cRe, cIm, re, im);
}
template <int N>
void two(CrossRows sums, const int* columns, const double* aRe, const double* aIm,
         const double* bRe, const double* bIm, const double* reA, const double* imA,
         const double* reB, const double* imB) {
    crossSumsTwoScalar<N>(sums, columns, aRe, aIm, bRe, bIm, reA, imA, reB, imB);
}
constexpr int kTwoPointPass = 4;
#endif

}  // namespace

void addCrossSumsWide(double* sums, const int* columns, int count, const double* cRe,
                      const double* cIm, const double* re, const double* im) {
    CrossRows rows = reinterpret_cast<CrossRows>(sums);
    withColumnCount<kCrossColumnCount>(
        count, [&](auto n) { single<decltype(n)::value>(rows, columns, cRe, cIm, re, im); });
}

void addCrossSumsTwoWide(double* sums, const int* columns, int count, const double* aRe,
                         const double* aIm, const double* bRe, const double* bIm, const double* reA,
                         const double* imA, const double* reB, const double* imB) {
    CrossRows rows = reinterpret_cast<CrossRows>(sums);
    forColumnPasses<kTwoPointPass>(columns, count, [&](auto n, const int* c) {
        two<decltype(n)::value>(rows, c, aRe, aIm, bRe, bIm, reA, imA, reB, imB);
    });
}

#endif

}  // namespace design
