// The exact building blocks of the elementary functions: bit access, and the error-free sums and
// products of Knuth, Dekker and Veltkamp, which need nothing but IEEE double arithmetic rounded to
// nearest, operation by operation (the build compiles with -ffp-contract=off, so a*b+c is never
// fused into one rounding on one target and two on another).
#pragma once

#include <cstdint>
#include <cstring>

// For the short steps every call takes, which the compiler would otherwise call out of line with
// their records passed through memory.
#define ORVANE_NUMERIC_INLINE inline __attribute__((always_inline))

namespace numeric::detail {

inline std::uint64_t bitsOf(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline double fromBits(std::uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

inline std::uint32_t bitsOf(float x) {
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline float floatFromBits(std::uint32_t u) {
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// 2^e for -1022 <= e <= 1023, built from its bits.
inline double powerOfTwo(int e) { return fromBits(static_cast<std::uint64_t>(e + 1023) << 52); }

// An unevaluated sum hi + lo, |lo| at most half an ulp of hi where it is normalised.
struct DoubleDouble {
    double hi;
    double lo;
};

// s + e == a + b exactly, for any a and b (Knuth's two-sum, six operations).
inline DoubleDouble twoSum(double a, double b) {
    const double s = a + b;
    const double bv = s - a;
    const double av = s - bv;
    return {s, (a - av) + (b - bv)};
}

// s + e == a + b exactly where |a| >= |b| or a == 0 (Dekker's fast two-sum, three operations).
inline DoubleDouble fastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a == hi + lo with hi of at most 26 significant bits and lo of at most 26 (Veltkamp's split by
// 2^27 + 1; |a| < 2^995, so that the scaled value cannot overflow).
inline DoubleDouble split(double a) {
    const double t = a * 134217729.0;
    const double hi = t - (t - a);
    return {hi, a - hi};
}

// p + e == a * b exactly (Dekker's product), where neither the product nor the partial products
// overflow or fall below the normal range.
inline DoubleDouble twoProduct(double a, double b) {
    const DoubleDouble as = split(a);
    const DoubleDouble bs = split(b);
    const double p = a * b;
    const double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, e};
}

// p + e == a * a exactly, one split instead of two (the same conditions as twoProduct).
inline DoubleDouble twoSquare(double a) {
    const DoubleDouble as = split(a);
    const double p = a * a;
    const double e = ((as.hi * as.hi - p) + 2.0 * as.hi * as.lo) + as.lo * as.lo;
    return {p, e};
}

// The shifter that rounds a double of magnitude below 2^51 to an integer in its low bits:
// (x + 1.5 2^52) holds round(x) + 2^51 in the low 52 bits of its significand.
inline constexpr double kRoundingShifter = 0x1.8p52;

inline std::int64_t shiftedInteger(double shifted) {
    return static_cast<std::int64_t>(bitsOf(shifted) & 0x000fffffffffffffULL) -
           (std::int64_t{1} << 51);
}

}  // namespace numeric::detail
