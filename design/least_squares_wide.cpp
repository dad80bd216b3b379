// The cross sums of the fit for AVX2 (see least_squares_wide.h): four basis functions to a
// vector, every dirty column in one pass over the basis values of a grid point.
#include "design/least_squares_wide.h"

namespace design {

#if defined(ORVANE_DESIGN_WIDE)

namespace {

// The rows' length: the 49 basis functions, padded with zeros to whole vectors of four.
constexpr int kRowLength = 52;

// Four doubles side by side; a row need not start on a 32-byte boundary.
using Quad = double __attribute__((vector_size(4 * sizeof(double)), aligned(sizeof(double))));

template <int N>
void addCrossSums(double* sums, const int* columns, const double* cRe, const double* cIm,
                  const double* re, const double* im) {
    double* rows[N];
    Quad cr[N];
    Quad ci[N];
    for (int r = 0; r < N; ++r) {
        const int k = columns[r];
        rows[r] = sums + kRowLength * k;
        cr[r] = Quad{cRe[k], cRe[k], cRe[k], cRe[k]};
        ci[r] = Quad{cIm[k], cIm[k], cIm[k], cIm[k]};
    }
    for (int m = 0; m < kRowLength; m += 4) {
        const Quad br = *reinterpret_cast<const Quad*>(re + m);
        const Quad bi = *reinterpret_cast<const Quad*>(im + m);
        for (int r = 0; r < N; ++r) {
            Quad* row = reinterpret_cast<Quad*>(rows[r] + m);
            *row = *row + (br * cr[r] + bi * ci[r]);
        }
    }
}

}  // namespace

void addCrossSumsWide(double* sums, const int* columns, int count, const double* cRe,
                      const double* cIm, const double* re, const double* im) {
    switch (count) {
        case 1:
            addCrossSums<1>(sums, columns, cRe, cIm, re, im);
            break;
        case 2:
            addCrossSums<2>(sums, columns, cRe, cIm, re, im);
            break;
        case 3:
            addCrossSums<3>(sums, columns, cRe, cIm, re, im);
            break;
        case 4:
            addCrossSums<4>(sums, columns, cRe, cIm, re, im);
            break;
        case 5:
            addCrossSums<5>(sums, columns, cRe, cIm, re, im);
            break;
        case 6:
            addCrossSums<6>(sums, columns, cRe, cIm, re, im);
            break;
        case 7:
            addCrossSums<7>(sums, columns, cRe, cIm, re, im);
            break;
        default:
            break;
    }
}

#endif

}  // namespace design
