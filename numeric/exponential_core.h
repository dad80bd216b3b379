// The kernels exp, log, log10, pow and the float functions share. Internal to numeric/.
#pragma once

#include <cstdint>

#include "numeric/elementary_tables.h"
#include "numeric/exact_arithmetic.h"

namespace numeric::detail {

// exp(xh + xl) for finite |xh| < 746 and |xl| <= 2^-40 max(|xh|, 2^-1000).
//
// x = k ln2/128 + r with k = round(128 x / ln2), so exp(x) = 2^(k div 128) 2^((k mod 128)/128)
// exp(r), |r| <= ln2/256. k ln2By128Hi is exact (35-bit constant, |k| < 2^18) and so is
// xh - k ln2By128Hi (the two are within a factor of two of each other, Sterbenz), so r carries
// only the rounding of the last two operations, 2^-53 |r|. expm1(r) = r + r^2/2 + r^3 P(r), P
// the minimax fit of tools/numeric/derive_elementary.py (2^-63.9 relative). The table entry
// 2^(j/128) is a double-double, so the sum before the last rounding is within about 2^-60 of the
// exact value: the result is within 0.51 ulp, and exactly rounded wherever it is a double.
// Results below the normal range round once, onto the subnormal grid (below).
inline double expOfSum(double xh, double xl) {
    namespace t = tables;
    const double shifted = xh * t::k128ByLn2 + kRoundingShifter;
    const std::int64_t k = shiftedInteger(shifted);
    const double kd = shifted - kRoundingShifter;
    const double r = ((xh - kd * t::kLn2By128Hi) - kd * t::kLn2By128Lo) + xl;
    const double r2 = r * r;
    const double p =
        r + r2 * (0.5 + r * (t::kExpPoly[0] + r * (t::kExpPoly[1] + r * t::kExpPoly[2])));
    const int j = static_cast<int>(k & 127);
    // An arithmetic shift: k - j is a multiple of 128 of either sign.
    const int e = static_cast<int>((k - j) >> 7);
    const double small = t::kExpLo[j] + t::kExpHi[j] * p;
    if (e >= -1021 && e <= 1023) return (t::kExpHi[j] + small) * powerOfTwo(e);
    if (e > 0) return ((t::kExpHi[j] + small) * 0x1p1000) * powerOfTwo(e - 1000);
    // Below the normal range: scaled by 2^1022 (exactly), the result is y = hi + lo < 1 where it is
    // subnormal, and 1 + y rounds it to a multiple of 2^-52, which is 2^-1074 once scaled back:
    // one rounding, where y * 2^e would round twice.
    const double scale = powerOfTwo(e + 1022);
    const double hi = t::kExpHi[j] * scale;
    const double lo = small * scale;
    const double y = hi + lo;
    if (y >= 1.0) return y * 0x1p-1022;
    const DoubleDouble one = fastTwoSum(1.0, hi);
    return ((one.hi + (one.lo + lo)) - 1.0) * 0x1p-1022;
}

// The parts of log(x) for a positive normal x = 2^e m, m in [1, 2), with bits ix, times
// 2^eAdjust (the scale a subnormal argument was brought into the normal range with).
//
// j = the nearest multiple of 1/128 to m - 1 (0..128); inv = 1/(1 + j/128) to 26 significant
// bits; r = m inv - 1, |r| <= 2^-8. m = mh + ml with mh of 27 significant bits, so mh inv and ml
// inv are exact, mh inv - 1 is exact (Sterbenz), and r is the exact double-double rHi + rLo.
// log(x) = e ln2 - log(inv) + log1p(r), where e ln2Hi - log(inv)Hi is exact (both multiples of
// 2^-42 below 2^10) and the rest is small.
struct LogReduction {
    DoubleDouble r;  // m inv - 1, exactly
    double hi;       // e ln2Hi + logHi[j], exactly
    double lo;       // e ln2Lo + logLo[j]
};

inline LogReduction reduceLog(std::uint64_t ix, int eAdjust) {
    namespace t = tables;
    const int e = static_cast<int>(ix >> 52) - 1023 + eAdjust;
    const int j = static_cast<int>((((ix >> 44) & 0xff) + 1) >> 1);
    const std::uint64_t mbits = (ix & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
    const double m = fromBits(mbits);
    const double mh = fromBits(mbits & 0xfffffffffc000000ULL);
    const double ml = m - mh;
    const double inv = t::kLogInv[j];
    // Fast two-sum holds: where |mh inv - 1| < |ml inv| < 2^-26, both are multiples of 2^-78 and
    // their sum is exact.
    const DoubleDouble r = fastTwoSum(mh * inv - 1.0, ml * inv);
    const double ed = e;
    return {r, ed * t::kLn2Hi + t::kLogHi[j], ed * t::kLn2Lo + t::kLogLo[j]};
}

// log1p(r) - r + r^2/2 = r^3 Q(r) on |r| <= 2^-8: Q the minimax fit (2^-71.4 relative to
// log1p(r), the coefficients as rounded), and a shorter one for log and log10 (2^-64.3).
inline double logTail(double r) {
    namespace t = tables;
    const double* q = t::kLogPoly;
    return q[0] + r * (q[1] + r * (q[2] + r * (q[3] + r * (q[4] + r * q[5]))));
}

inline double logShortTail(double r) {
    namespace t = tables;
    const double* q = t::kLogShortPoly;
    return q[0] + r * (q[1] + r * (q[2] + r * (q[3] + r * q[4])));
}

// hi + r exactly, by fast two-sum: hi is 0 (x in [1 - 2^-9, 1 + 2^-8)) or at least 2^-8 > 2|r|
// (its smallest values are ln(1 + 1/128) and ln2 - ln(1 + 127/128) = 2^-8.0...).
inline DoubleDouble addReduced(double hi, double r) { return fastTwoSum(hi, r); }

// log(x) as s.hi + s.lo, within about 2^-62 of it relative, for log and log10.
inline DoubleDouble logParts(std::uint64_t ix, int eAdjust) {
    const LogReduction v = reduceLog(ix, eAdjust);
    const double r = v.r.hi;
    const double r2 = r * r;
    const DoubleDouble s = addReduced(v.hi, r);
    const double tail = (((v.r.lo + v.lo) - 0.5 * r2) + r * r2 * logShortTail(r)) + s.lo;
    return {s.hi, tail};
}

// log(x) as a normalised double-double within about 2^-69 relative, for pow: the square of r is
// taken exactly, the only term rounded at the 2^-53 level being r^3 Q(r) <= 2^-24.
inline DoubleDouble logAccurate(std::uint64_t ix, int eAdjust) {
    const LogReduction v = reduceLog(ix, eAdjust);
    const double r = v.r.hi;
    const DoubleDouble sq = twoSquare(r);
    const DoubleDouble u = fastTwoSum(r, -0.5 * sq.hi);
    const DoubleDouble s = addReduced(v.hi, u.hi);
    const double small = ((v.r.lo - r * v.r.lo) - 0.5 * sq.lo) + v.lo;
    const double tail = ((u.lo + small) + r * sq.hi * logTail(r)) + s.lo;
    return fastTwoSum(s.hi, tail);
}

}  // namespace numeric::detail
