// sin, cos, sincos and atan2 in double.
#include <cstdint>
#include <limits>

#include "numeric/elementary.h"
#include "numeric/elementary_tables.h"
#include "numeric/exact_arithmetic.h"

namespace numeric {
namespace {

using detail::bitsOf;
using detail::DoubleDouble;
using detail::fastTwoSum;
using detail::fromBits;
using detail::powerOfTwo;
using detail::split;
using detail::twoProduct;
using detail::twoSum;
namespace t = tables;

constexpr std::uint64_t kAbsMask = 0x7fffffffffffffffULL;
constexpr std::uint64_t kInfBits = 0x7ff0000000000000ULL;
constexpr std::uint64_t kQuarterPiBits = 0x3fe921fb54442d18ULL;  // pi/4 rounded down
constexpr std::uint64_t kSixteenBits = 0x4030000000000000ULL;
constexpr std::uint64_t kTwoTo20Bits = 0x4130000000000000ULL;

// x = k pi/2 + r, |r| <= pi/4 (and a hair more where x/(pi/2) rounds), r = hi + lo within about
// 2^-100 of the exact value relative (or 2^-130 absolute, far below the closest any double comes
// to a multiple of pi/2).
struct Reduced {
    double hi;
    double lo;
    unsigned quadrant;  // k mod 4
};

// |x| < 16, so |k| <= 10: pi/2 in two parts of 48 significant bits, each product with k exact,
// and a third of 53; x - k halfPiSmall1 is exact (Sterbenz), and the rest carries an error of
// about 2^-144, far below 2^-65 |r|.
ORVANE_NUMERIC_INLINE Reduced reduceSmall(double x) {
    const double shifted = x * t::kTwoByPi + detail::kRoundingShifter;
    const std::int64_t k = detail::shiftedInteger(shifted);
    const double kd = shifted - detail::kRoundingShifter;
    const double a = x - kd * t::kHalfPiSmall1;
    const DoubleDouble b = twoSum(a, -(kd * t::kHalfPiSmall2));
    const DoubleDouble r = fastTwoSum(b.hi, b.lo - kd * t::kHalfPiSmall3);
    return {r.hi, r.lo, static_cast<unsigned>(k) & 3U};
}

// |x| < 2^20, so |k| < 2^20: Cody and Waite's reduction with pi/2 in three parts of 33
// significant bits, each product with k exact, and a fourth of 53; x - k halfPi1 is exact
// (Sterbenz), the later differences kept as double-doubles.
ORVANE_NUMERIC_INLINE Reduced reduceMedium(double x) {
    const double shifted = x * t::kTwoByPi + detail::kRoundingShifter;
    const std::int64_t k = detail::shiftedInteger(shifted);
    const double kd = shifted - detail::kRoundingShifter;
    const double a = x - kd * t::kHalfPi1;
    const DoubleDouble b = twoSum(a, -(kd * t::kHalfPi2));
    const DoubleDouble c = twoSum(b.hi, -(kd * t::kHalfPi3));
    const double lo = (b.lo + c.lo) - kd * t::kHalfPi4;
    const DoubleDouble r = fastTwoSum(c.hi, lo);  // lo is below 2^-52 |c.hi|
    return {r.hi, r.lo, static_cast<unsigned>(k) & 3U};
}

// n < 2^53 as a double, from its 32-bit halves: exact, and without the C runtime's conversion of
// a 64-bit integer, which 32-bit ARM calls as a library routine.
double exactDouble(std::uint64_t n) {
    return static_cast<double>(static_cast<std::uint32_t>(n >> 32)) * 0x1p32 +
           static_cast<double>(static_cast<std::uint32_t>(n & 0xffffffffULL));
}

// |x| >= 2^20, finite: Payne and Hanek's reduction in integer arithmetic. x = M 2^E (M of 53
// bits, E >= -32) and 2/pi = sum b_i 2^-i: the bits b_i with i < E - 1 add multiples of 4 to
// x 2/pi and drop out, so x 2/pi mod 4 = M W 2^-190 mod 4, W the 192 bits of 2/pi from bit E - 1
// on; the bits after them add less than 2^-137. M W mod 2^192 takes eleven 32 x 32-bit products:
// its top two bits are k mod 4 and the 190 below the fraction, rounded to the nearest quadrant,
// normalised and multiplied by pi/2 in double-double.
__attribute__((noinline)) Reduced reduceLarge(double x) {
    const std::uint64_t ix = bitsOf(x);
    const int e = static_cast<int>((ix >> 52) & 0x7ff) - 1075;
    const std::uint64_t m = (ix & 0x000fffffffffffffULL) | (std::uint64_t{1} << 52);
    const int first = e + 62;  // bit e - 1 of 2/pi in the padded table
    const int word = first >> 5;
    const int shift = first & 31;
    std::uint64_t w[6];  // least significant first
    for (int i = 0; i < 6; ++i) {
        const std::uint64_t pair =
            (std::uint64_t{t::kTwoByPiBits[word + i]} << 32) | t::kTwoByPiBits[word + i + 1];
        w[5 - i] = (pair >> (32 - shift)) & 0xffffffffULL;
    }
    const std::uint64_t mLo = m & 0xffffffffULL;
    const std::uint64_t mHi = m >> 32;
    std::uint64_t p[6];
    std::uint64_t carry = 0;
    for (int i = 0; i < 6; ++i) {
        const std::uint64_t s = mLo * w[i] + carry;
        p[i] = s & 0xffffffffULL;
        carry = s >> 32;
    }
    carry = 0;
    for (int i = 1; i < 6; ++i) {
        const std::uint64_t s = mHi * w[i - 1] + p[i] + carry;
        p[i] = s & 0xffffffffULL;
        carry = s >> 32;
    }
    const std::uint64_t half = (p[5] >> 29) & 1;  // the fraction is at least 1/2
    unsigned quadrant = static_cast<unsigned>((p[5] >> 30) + half) & 3U;
    // The fraction f (or 1 - f, less 2^-190, where it was rounded up) as 190 bits.
    std::uint64_t f2 = ((p[5] & 0x3fffffffULL) << 32) | p[4];
    std::uint64_t f1 = (p[3] << 32) | p[2];
    std::uint64_t f0 = (p[1] << 32) | p[0];
    if (half) {
        f2 = ~f2 & 0x3fffffffffffffffULL;
        f1 = ~f1;
        f0 = ~f0;
    }
    int scale = -62;  // the weight of f2's lowest bit
    for (int i = 0; i < 2 && f2 == 0; ++i) {
        f2 = f1;
        f1 = f0;
        f0 = 0;
        scale -= 64;
    }
    if (f2 == 0) return {0.0, 0.0, quadrant};
    const int lz = __builtin_clzll(f2);
    const std::uint64_t top = lz ? (f2 << lz) | (f1 >> (64 - lz)) : f2;
    const std::uint64_t next = lz ? (f1 << lz) | (f0 >> (64 - lz)) : f1;
    const double fHi = exactDouble(top >> 11) * powerOfTwo(scale - lz + 11);
    const double fLo =
        exactDouble(((top & 0x7ffULL) << 42) | (next >> 22)) * powerOfTwo(scale - lz - 42);
    const DoubleDouble prod = twoProduct(fHi, t::kHalfPiHi);
    DoubleDouble r = fastTwoSum(prod.hi, prod.lo + (fHi * t::kHalfPiLo + fLo * t::kHalfPiHi));
    bool negative = half != 0;
    if (ix >> 63) {
        negative = !negative;
        quadrant = (4U - quadrant) & 3U;
    }
    if (negative) r = {-r.hi, -r.lo};
    return {r.hi, r.lo, quadrant};
}

ORVANE_NUMERIC_INLINE Reduced reduce(double x, std::uint64_t ax) {
    if (ax <= kQuarterPiBits) return {x, 0.0, 0};
    if (ax < kSixteenBits) return reduceSmall(x);
    if (ax < kTwoTo20Bits) return reduceMedium(x);
    return reduceLarge(x);
}

// sin and cos of a reduced r: |r| = a + d with a = j/64 the nearest and |d| <= 2^-7, and
//   sin(a + d) = sin a + cos a sin d + sin a (cos d - 1),
//   cos(a + d) = cos a - sin a sin d + cos a (cos d - 1),
// sin a and cos a from the table as double-doubles (cos a's high part of 26 bits), sin d - d and
// cos d - 1 from the minimax fits (2^-70 relative and 2^-75 absolute). The term cos a d, which
// for small j is as large as the result, is taken exactly (d split in halves of 26 bits), so
// every rounded term is at most 2^-7 of the result: the sum is within about 2^-60 of it before
// the last rounding.
struct Prepared {
    bool negative;
    int j;
    double d;
    double dLo;
    double sinP;  // sin d = d + d sinP
    double cosP;  // cos d = 1 + cosP
};

ORVANE_NUMERIC_INLINE Prepared prepare(const Reduced& v) {
    const std::uint64_t ih = bitsOf(v.hi);
    const bool negative = (ih >> 63) != 0;
    const double ar = fromBits(ih & kAbsMask);
    const int j = static_cast<int>(ar * 64.0 + 0.5);
    const double d = ar - j * 0.015625;
    const double d2 = d * d;
    const double sinP = d2 * (t::kSinPoly[0] + d2 * (t::kSinPoly[1] + d2 * t::kSinPoly[2]));
    const double cosP = d2 * (-0.5 + d2 * (t::kCosPoly[0] + d2 * t::kCosPoly[1]));
    return {negative, j, d, negative ? -v.lo : v.lo, sinP, cosP};
}

ORVANE_NUMERIC_INLINE double sinOf(const Prepared& v) {
    const int j = v.j;
    const double cHi = t::kCosHi[j];
    const double cLo = t::kCosLo[j];
    const double c = cHi + cLo;
    const DoubleDouble ds = split(v.d);
    const DoubleDouble s = twoSum(t::kSinHi[j], cHi * ds.hi);
    const double small =
        cHi * ds.lo + cLo * v.d + t::kSinLo[j] + c * (v.dLo + v.d * v.sinP) + t::kSinHi[j] * v.cosP;
    const double result = s.hi + (s.lo + small);
    return v.negative ? -result : result;
}

ORVANE_NUMERIC_INLINE double cosOf(const Prepared& v) {
    const int j = v.j;
    const double cHi = t::kCosHi[j];
    const double cLo = t::kCosLo[j];
    const double c = cHi + cLo;
    const double sHi = t::kSinHi[j];
    const DoubleDouble s = twoSum(cHi, -(sHi * v.d));
    const double small = cLo + c * v.cosP - sHi * (v.dLo + v.d * v.sinP) - t::kSinLo[j] * v.d;
    return s.hi + (s.lo + small);
}

// The sign and the function of r each quadrant of x takes.
double sinInQuadrant(const Prepared& v, unsigned quadrant) {
    switch (quadrant) {
        case 0:
            return sinOf(v);
        case 1:
            return cosOf(v);
        case 2:
            return -sinOf(v);
        default:
            return -cosOf(v);
    }
}

double cosInQuadrant(const Prepared& v, unsigned quadrant) {
    switch (quadrant) {
        case 0:
            return cosOf(v);
        case 1:
            return -sinOf(v);
        case 2:
            return -cosOf(v);
        default:
            return sinOf(v);
    }
}

// atan(u) - u = u atanTail(u^2): u^2 P(u^2), P the minimax fit; the same for t below 2^-8.
ORVANE_NUMERIC_INLINE double atanTail(double u2) {
    const double* p = t::kAtanPoly;
    return u2 * (p[0] + u2 * (p[1] + u2 * (p[2] + u2 * p[3])));
}

}  // namespace

double sin(double x) {
    const std::uint64_t ax = bitsOf(x) & kAbsMask;
    if (ax >= kInfBits) return x - x;  // NaN for infinities and NaN
    const Reduced v = reduce(x, ax);
    return sinInQuadrant(prepare(v), v.quadrant);
}

double cos(double x) {
    const std::uint64_t ax = bitsOf(x) & kAbsMask;
    if (ax >= kInfBits) return x - x;
    const Reduced v = reduce(x, ax);
    return cosInQuadrant(prepare(v), v.quadrant);
}

void sincos(double x, double* s, double* c) {
    const std::uint64_t ax = bitsOf(x) & kAbsMask;
    if (ax >= kInfBits) {
        *s = *c = x - x;
        return;
    }
    const Reduced v = reduce(x, ax);
    const Prepared p = prepare(v);
    *s = sinInQuadrant(p, v.quadrant);
    *c = cosInQuadrant(p, v.quadrant);
}

// atan2(y, x) from t = min(|x|, |y|) / max(|x|, |y|) in [0, 1]:
// - t >= 2^-8: bin b of 1/16 of t's binade, centre c, atan(t) = atan(c) + atan(u) with
//   u = (t - c)/(1 + t c) = (num - c den)/(den + c num), |u| < 1/80 and below 1/31 of the result;
//   num - c den is formed exactly but for one rounding (den split in halves, c of 6 bits), so u
//   carries about 3 roundings, 2^-56 of the result.
// - t < 2^-8: atan(t) = t + t^3 P(t^2), with t's rounding error recovered exactly (Dekker).
// - t < 2^-59: atan(t) = t to 2^-118.
// atan(u) = u + u^3 P(u^2) the minimax fit (2^-68 relative). The quadrant's constant (pi/2 or pi)
// joins as a double-double.
double atan2(double y, double x) {
    const std::uint64_t ix = bitsOf(x);
    const std::uint64_t iy = bitsOf(y);
    const std::uint64_t ax = ix & kAbsMask;
    const std::uint64_t ay = iy & kAbsMask;
    const bool xNegative = (ix >> 63) != 0;
    const bool yNegative = (iy >> 63) != 0;
    if (ax > kInfBits || ay > kInfBits) return x + y;
    double result;
    if (ay == 0 || ax == 0 || ax == kInfBits || ay == kInfBits) {
        if (ay == 0) {
            result = xNegative ? t::kPiHi : 0.0;
        } else if (ay == kInfBits) {
            result =
                ax == kInfBits ? (xNegative ? t::kThreeQuarterPi : t::kQuarterPi) : t::kHalfPiHi;
        } else if (ax == 0) {
            result = t::kHalfPiHi;
        } else {  // x infinite, y finite
            result = xNegative ? t::kPiHi : 0.0;
        }
        return yNegative ? -result : result;
    }
    const bool swapped = ay > ax;
    const std::uint64_t numBits = swapped ? ax : ay;
    const std::uint64_t denBits = swapped ? ay : ax;
    double num = fromBits(numBits);
    double den = fromBits(denBits);
    const int numExponent = static_cast<int>(numBits >> 52);
    const int denExponent = static_cast<int>(denBits >> 52);
    double aHi;
    double aMid;
    if (denExponent - numExponent > 60) {
        aHi = num / den;
        aMid = 0.0;
    } else {
        // Keep the exact products in range: den below 2^512, num above 2^-512 (the two are
        // within 2^61 of each other here), scaled alike, which leaves t as it is.
        if (denExponent >= 0x3ff + 512) {
            num *= 0x1p-600;
            den *= 0x1p-600;
        } else if (numExponent < 0x3ff - 512) {
            num *= 0x1p600;
            den *= 0x1p600;
        }
        const double q = num / den;
        const std::uint64_t iq = bitsOf(q);
        if (iq < 0x3f70000000000000ULL) {  // q < 2^-8
            const DoubleDouble back = twoProduct(q, den);
            const double qLo = ((num - back.hi) - back.lo) / den;
            aHi = q;
            aMid = qLo + q * atanTail(q * q);
        } else {
            const int bin =
                (static_cast<int>(iq >> 52) - 0x3ff + 8) * 16 + static_cast<int>((iq >> 48) & 15);
            const double c = t::kAtanC[bin];
            const DoubleDouble ds = split(den);
            const double n = (num - c * ds.hi) - c * ds.lo;
            const double u = n / (den + c * num);
            aHi = t::kAtanHi[bin];
            aMid = t::kAtanLo[bin] + (u + u * atanTail(u * u));
        }
    }
    if (!swapped && !xNegative) {
        result = aHi + aMid;
    } else if (!swapped) {  // pi - atan(t)
        const DoubleDouble s = twoSum(t::kPiHi, -aHi);
        result = s.hi + ((s.lo + t::kPiLo) - aMid);
    } else if (!xNegative) {  // pi/2 - atan(t)
        const DoubleDouble s = twoSum(t::kHalfPiHi, -aHi);
        result = s.hi + ((s.lo + t::kHalfPiLo) - aMid);
    } else {  // pi/2 + atan(t)
        const DoubleDouble s = twoSum(t::kHalfPiHi, aHi);
        result = s.hi + ((s.lo + t::kHalfPiLo) + aMid);
    }
    return yNegative ? -result : result;
}

}  // namespace numeric
