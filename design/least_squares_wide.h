// The fit's cross sums once more, for the wider unit the baseline lacks: AVX2 on x86-64, and on
// 32-bit ARM the 32 double registers that come with NEON (VFP code still; NEON has no double
// lanes). least_squares_wide.cpp is compiled alone for it and shares no code with the rest of
// the library, and least_squares.cpp calls it only where the processor has it (chosen once,
// when the library loads). The same element-wise products and sums as the baseline's
// (cross_sums_kernel.h), never fused, so the same bits.
#pragma once

#include "platform/isa.h"

namespace design {

#if ORVANE_WIDE_UNIT
// sums[52 k + m] += re[m] cRe[k] + im[m] cIm[k], in that order of operations, for the basis
// functions m (the 49; on x86-64 the padding to 52 as well) and the `count` (1..7) columns k in
// `columns`: the cross sums' rows, one after the other.
void addCrossSumsWide(double* sums, const int* columns, int count, const double* cRe,
                      const double* cIm, const double* re, const double* im);

#if ORVANE_ISA_ARMHF
// gram[7 k + n] += cRe[k] cRe[n] + cIm[k] cIm[n], in that order of operations, for n = 0..k and
// k = 0..6: the fit columns' Gram matrix, its lower triangle. (The AVX2 unit has no room to
// gain here: the baseline already takes two entries to a vector.)
void addGramWide(double* gram, const double* cRe, const double* cIm);
#endif

#endif

}  // namespace design
