// exp, log, log10 and pow in double; the kernels are in exponential_core.h.
#include <cstdint>
#include <limits>

#include "numeric/elementary.h"
#include "numeric/elementary_tables.h"
#include "numeric/exact_arithmetic.h"
#include "numeric/exponential_core.h"

namespace numeric {
namespace {

using detail::bitsOf;
using detail::DoubleDouble;
using detail::fromBits;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint64_t kAbsMask = 0x7fffffffffffffffULL;
constexpr std::uint64_t kInfBits = 0x7ff0000000000000ULL;
constexpr std::uint64_t kOneBits = 0x3ff0000000000000ULL;
constexpr std::uint64_t kSmallestNormalBits = 0x0010000000000000ULL;

// Past these exp(x) is infinite or zero however it rounds: ln(2^1024) = 709.78..., and
// ln(2^-1075) = -745.13... (half the smallest subnormal).
constexpr double kExpOverflow = 709.8;
constexpr double kExpUnderflow = -745.2;

// The arguments log and log10 cannot reduce: zeros, subnormals, negatives, infinities and NaN.
// Returns true with the answer in *result, or false with ix and eAdjust made ready for the
// kernel (a subnormal scaled by 2^54).
bool logSpecialCase(double x, std::uint64_t& ix, int& eAdjust, double* result) {
    if (ix - kSmallestNormalBits < kInfBits - kSmallestNormalBits) return false;
    const std::uint64_t ax = ix & kAbsMask;
    if (ax > kInfBits) {
        *result = x + x;  // NaN, quiet
    } else if (ax == 0) {
        *result = -kInf;
    } else if (ix >> 63) {
        *result = kNaN;
    } else if (ax == kInfBits) {
        *result = x;
    } else {
        ix = bitsOf(x * 0x1p54);
        eAdjust = -54;
        return false;
    }
    return true;
}

// 0 where y is not an integer, 1 where it is an odd one, 2 where it is an even one (every
// |y| >= 2^53, and infinity, are even); y is not zero or NaN.
int integerKind(std::uint64_t iy) {
    const int e = static_cast<int>((iy >> 52) & 0x7ff);
    if (e < 0x3ff) return 0;
    if (e > 0x3ff + 52) return 2;
    const int shift = 0x3ff + 52 - e;
    const std::uint64_t mantissa = (iy & 0x000fffffffffffffULL) | (std::uint64_t{1} << 52);
    if (mantissa & ((std::uint64_t{1} << shift) - 1)) return 0;
    return ((mantissa >> shift) & 1) ? 1 : 2;
}

}  // namespace

double exp(double x) {
    const std::uint64_t ax = bitsOf(x) & kAbsMask;
    if (ax >= 0x4086280000000000ULL) {  // |x| >= 709
        if (ax > kInfBits) return x + x;
        if (x > kExpOverflow) return kInf;
        if (x < kExpUnderflow) return 0.0;
    }
    return detail::expOfSum(x, 0.0);
}

double log(double x) {
    std::uint64_t ix = bitsOf(x);
    int eAdjust = 0;
    double special;
    if (logSpecialCase(x, ix, eAdjust, &special)) return special;
    const DoubleDouble l = detail::logParts(ix, eAdjust);
    return l.hi + l.lo;
}

// log10(x) = log(x) / ln10: the double-double log times the double-double 1/ln10, its leading
// product taken exactly, so the one rounding that matters is the last.
double log10(double x) {
    namespace t = tables;
    std::uint64_t ix = bitsOf(x);
    int eAdjust = 0;
    double special;
    if (logSpecialCase(x, ix, eAdjust, &special)) return special;
    const DoubleDouble l = detail::logParts(ix, eAdjust);
    const DoubleDouble p = detail::twoProduct(l.hi, t::kInvLn10Hi);
    return p.hi + (p.lo + (l.lo * t::kInvLn10Hi + l.hi * t::kInvLn10Lo));
}

// pow(x, y) = exp(y log x): log x as a double-double within 2^-69, the product y log x taken
// exactly in its leading part, so that z = y log x (|z| < 746 where the result is finite and not
// zero) carries an error of at most 2^-59 absolute, which is the result's relative error before
// its last rounding.
double pow(double x, double y) {
    std::uint64_t ix = bitsOf(x);
    const std::uint64_t iy = bitsOf(y);
    const std::uint64_t ay = iy & kAbsMask;
    bool negative = false;
    int eAdjust = 0;
    // The common case: x positive and normal, y finite and not zero, |y| < 2^64.
    if (ix - kSmallestNormalBits >= kInfBits - kSmallestNormalBits ||
        ay - 1 >= 0x43f0000000000000ULL - 1) {
        const std::uint64_t ax = ix & kAbsMask;
        if (ay == 0) return 1.0;         // even for a NaN x
        if (ix == kOneBits) return 1.0;  // even for a NaN y
        if (ax > kInfBits || ay > kInfBits) return x + y;
        if (ay == kInfBits) {
            if (ax == kOneBits) return 1.0;  // (-1)^(+-inf)
            return ((ax < kOneBits) == ((iy >> 63) == 0)) ? 0.0 : kInf;
        }
        const int kind = integerKind(iy);
        if (ax == 0 || ax == kInfBits) {
            // The sign shows only for an odd integer y; a zero x gives infinity for y < 0, an
            // infinite x for y > 0.
            const bool odd = (ix >> 63) && kind == 1;
            const bool infinite = (ax == 0) == ((iy >> 63) != 0);
            const double magnitude = infinite ? kInf : 0.0;
            return odd ? -magnitude : magnitude;
        }
        if (ix >> 63) {
            if (kind == 0) return kNaN;
            negative = kind == 1;
            ix = ax;
        }
        if (ay >= 0x43f0000000000000ULL) {
            // |y| >= 2^64, an even integer: |y log x| > 2^11 unless |x| == 1.
            if (ix == kOneBits) return 1.0;
            return ((ix < kOneBits) == ((iy >> 63) != 0)) ? kInf : 0.0;
        }
        if (ix < kSmallestNormalBits) {
            ix = bitsOf(fromBits(ix) * 0x1p54);
            eAdjust = -54;
        }
    }
    const DoubleDouble l = detail::logAccurate(ix, eAdjust);
    const DoubleDouble p = detail::twoProduct(y, l.hi);
    const DoubleDouble z = detail::fastTwoSum(p.hi, p.lo + y * l.lo);
    double result;
    if (z.hi > kExpOverflow) {
        result = kInf;
    } else if (z.hi < kExpUnderflow) {
        result = 0.0;
    } else {
        result = detail::expOfSum(z.hi, z.lo);
    }
    return negative ? -result : result;
}

}  // namespace numeric
