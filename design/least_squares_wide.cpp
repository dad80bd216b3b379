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
    switch (count) {
        case 1:
            single<1>(rows, columns, cRe, cIm, re, im);
            break;
        case 2:
            single<2>(rows, columns, cRe, cIm, re, im);
            break;
        case 3:
            single<3>(rows, columns, cRe, cIm, re, im);
            break;
        case 4:
            single<4>(rows, columns, cRe, cIm, re, im);
            break;
        case 5:
            single<5>(rows, columns, cRe, cIm, re, im);
            break;
        case 6:
            single<6>(rows, columns, cRe, cIm, re, im);
            break;
        case 7:
            single<7>(rows, columns, cRe, cIm, re, im);
            break;
        default:
            break;
    }
}

void addCrossSumsTwoWide(double* sums, const int* columns, int count, const double* aRe,
                         const double* aIm, const double* bRe, const double* bIm, const double* reA,
                         const double* imA, const double* reB, const double* imB) {
    CrossRows rows = reinterpret_cast<CrossRows>(sums);
    for (int first = 0; first < count; first += kTwoPointPass) {
        const int rest = count - first;
        const int* c = columns + first;
        switch (rest < kTwoPointPass ? rest : kTwoPointPass) {
            case 1:
                two<1>(rows, c, aRe, aIm, bRe, bIm, reA, imA, reB, imB);
                break;
            case 2:
                two<2>(rows, c, aRe, aIm, bRe, bIm, reA, imA, reB, imB);
                break;
            case 3:
                two<3>(rows, c, aRe, aIm, bRe, bIm, reA, imA, reB, imB);
                break;
            case 4:
                two<4>(rows, c, aRe, aIm, bRe, bIm, reA, imA, reB, imB);
                break;
            default:
                break;
        }
    }
}

#endif

}  // namespace design
