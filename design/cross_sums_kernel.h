// The fit's cross sums for the dirty columns of one grid point, or of two successive points in
// one pass over the rows, as templates with internal linkage: least_squares.cpp compiles them for
// the target's baseline and least_squares_wide.cpp once more for the wider unit the baseline
// lacks (AVX2 on x86-64; on 32-bit ARM, where the 32 double registers that come with NEON get a
// kernel of their own, only the dispatch), chosen at load time. Each unit gets its own copy;
// nothing here may be shared between them, since the same source builds to different
// instructions.
//
// sums[k] is the row of column k: kCrossRowLength doubles, the 49 basis functions padded with
// zeros to whole vectors. `columns` lists the N columns to add to, cRe and cIm hold all seven
// columns' values, re and im a point's basis values (padded likewise). Every row element m gets
// row + (Re b[m] Re c + Im b[m] Im c), and with two points a's sum and then b's: exactly the
// operations of one point after the other, in the same order, never fused.
#pragma once

#include <cstring>
#include <type_traits>

#include "platform/isa.h"

namespace design {
namespace {

constexpr int kCrossBasisCount = 49;
constexpr int kCrossRowLength = 52;
constexpr int kCrossColumnCount = 7;
using CrossRows = double (*)[kCrossRowLength];

// Calls f(std::integral_constant<int, n>{}) for n in 1..kMax, and nothing for any other n. The
// kernels take their column count as a template argument, so that their loops unroll and the
// columns' values stay in registers for the whole row.
template <int kMax, int N = 1, typename F>
inline void withColumnCount(int n, F&& f) {
    if constexpr (N <= kMax) {
        if (n == N) {
            f(std::integral_constant<int, N>{});
        } else {
            withColumnCount<kMax, N + 1>(n, f);
        }
    }
}

// pass(count, first column) for the `count` columns listed in passes of at most kPerPass.
template <int kPerPass, typename F>
inline void forColumnPasses(const int* columns, int count, F&& pass) {
    for (int first = 0; first < count; first += kPerPass) {
        const int rest = count - first;
        withColumnCount<kPerPass>(rest < kPerPass ? rest : kPerPass,
                                  [&](auto n) { pass(n, columns + first); });
    }
}

// Plain double arithmetic: 32-bit ARM's VFP has no vectors of doubles. The values of the N
// columns stay in registers for the whole row.
template <int N>
inline void crossSumsScalar(CrossRows sums, const int* columns, const double* cRe,
                            const double* cIm, const double* re, const double* im) {
    double* rows[N];
    double cr[N];
    double ci[N];
    for (int r = 0; r < N; ++r) {
        rows[r] = sums[columns[r]];
        cr[r] = cRe[columns[r]];
        ci[r] = cIm[columns[r]];
    }
    for (int m = 0; m < kCrossBasisCount; ++m) {
        const double br = re[m];
        const double bi = im[m];
        for (int r = 0; r < N; ++r) rows[r][m] += br * cr[r] + bi * ci[r];
    }
}

#if ORVANE_ISA_ARM64 || ORVANE_ISA_X86_64
// Lanes of doubles side by side, each rounding exactly as the same scalar expression does; a
// row need not start on a vector boundary, hence the alignment of one double.
using CrossPair = double __attribute__((vector_size(2 * sizeof(double)), aligned(sizeof(double))));
using CrossQuad = double __attribute__((vector_size(4 * sizeof(double)), aligned(sizeof(double))));
template <int kLanes>
struct CrossVector;
template <>
struct CrossVector<2> {
    using Type = CrossPair;
};
template <>
struct CrossVector<4> {
    using Type = CrossQuad;
};
template <int kLanes>
using CrossLanes = typename CrossVector<kLanes>::Type;

// GCC takes the vector type's alignment down to one double's; clang (the fuzzing builds) does
// not, so there the vectors go through memcpy, which GCC would not keep in registers.
template <typename V>
inline V crossLoad(const double* p) {
#if defined(__clang__)
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
#else
    return *reinterpret_cast<const V*>(p);
#endif
}
template <typename V>
inline void crossStore(double* p, V v) {
#if defined(__clang__)
    std::memcpy(p, &v, sizeof v);
#else
    *reinterpret_cast<V*>(p) = v;
#endif
}
template <typename V>
inline V crossSplat(double x) {
    V v = {};
    for (unsigned i = 0; i < sizeof(V) / sizeof(double); ++i) v[i] = x;
    return v;
}

// The elements a vector loop covers: whole vectors up to the 49th basis function.
template <int kLanes>
constexpr int kCrossVectorEnd = (kCrossBasisCount + kLanes - 1) / kLanes* kLanes;

// Each basis value is loaded once for all N columns, kLanes basis functions at a time.
template <int kLanes, int N>
inline void crossSumsVector(CrossRows sums, const int* columns, const double* cRe,
                            const double* cIm, const double* re, const double* im) {
    using V = CrossLanes<kLanes>;
    double* rows[N];
    V cr[N];
    V ci[N];
    for (int r = 0; r < N; ++r) {
        rows[r] = sums[columns[r]];
        cr[r] = crossSplat<V>(cRe[columns[r]]);
        ci[r] = crossSplat<V>(cIm[columns[r]]);
    }
    for (int m = 0; m < kCrossVectorEnd<kLanes>; m += kLanes) {
        const V br = crossLoad<V>(re + m);
        const V bi = crossLoad<V>(im + m);
        for (int r = 0; r < N; ++r) {
            crossStore<V>(rows[r] + m, crossLoad<V>(rows[r] + m) + (br * cr[r] + bi * ci[r]));
        }
    }
}

template <int kLanes, int N>
inline void crossSumsTwoVector(CrossRows sums, const int* columns, const double* aRe,
                               const double* aIm, const double* bRe, const double* bIm,
                               const double* reA, const double* imA, const double* reB,
                               const double* imB) {
    using V = CrossLanes<kLanes>;
    double* rows[N];
    V ar[N];
    V ai[N];
    V br[N];
    V bi[N];
    for (int r = 0; r < N; ++r) {
        const int k = columns[r];
        rows[r] = sums[k];
        ar[r] = crossSplat<V>(aRe[k]);
        ai[r] = crossSplat<V>(aIm[k]);
        br[r] = crossSplat<V>(bRe[k]);
        bi[r] = crossSplat<V>(bIm[k]);
    }
    for (int m = 0; m < kCrossVectorEnd<kLanes>; m += kLanes) {
        const V xa = crossLoad<V>(reA + m);
        const V ya = crossLoad<V>(imA + m);
        const V xb = crossLoad<V>(reB + m);
        const V yb = crossLoad<V>(imB + m);
        for (int r = 0; r < N; ++r) {
            V row = crossLoad<V>(rows[r] + m);
            row = row + (xa * ar[r] + ya * ai[r]);
            row = row + (xb * br[r] + yb * bi[r]);
            crossStore<V>(rows[r] + m, row);
        }
    }
}
#endif

}  // namespace
}  // namespace design
