// logf and powf: evaluated in double, where a short polynomial reaches far below the float's
// half ulp (2^-25), and rounded to float once at the end; the double tables are those of log and
// exp.
#include <cstdint>
#include <limits>

#include "numeric/elementary.h"
#include "numeric/elementary_tables.h"
#include "numeric/exact_arithmetic.h"

namespace numeric {
namespace {

using detail::bitsOf;
using detail::floatFromBits;
namespace t = tables;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint32_t kAbsMask = 0x7fffffffU;
constexpr std::uint32_t kInfBits = 0x7f800000U;
constexpr std::uint32_t kOneBits = 0x3f800000U;
constexpr std::uint32_t kSmallestNormalBits = 0x00800000U;

// log(x) for a positive normal float with bits ix, times 2^eAdjust, in double: x = 2^e m, j the
// nearest multiple of 1/128 to m - 1, r = m inv_j - 1 exact (a 24-bit m times a 26-bit inv),
// |r| <= 2^-8, log1p(r) = r + r^2 P(r) the minimax fit (2^-46.6 relative), and
// e ln2 - log(inv_j) from log's double-double parts. Within about 2^-46 relative.
double logOfFloat(std::uint32_t ix, int eAdjust) {
    const int e = static_cast<int>(ix >> 23) - 127 + eAdjust;
    const int j = static_cast<int>((((ix >> 15) & 0xff) + 1) >> 1);
    const double m = floatFromBits((ix & 0x007fffffU) | kOneBits);
    const double r = m * t::kLogInv[j] - 1.0;
    const double* b = t::kLogfPoly;
    const double p = r + r * r * (b[0] + r * (b[1] + r * (b[2] + r * b[3])));
    const double ed = e;
    return (ed * t::kLn2Hi + t::kLogHi[j]) + ((ed * t::kLn2Lo + t::kLogLo[j]) + p);
}

// exp(z) for |z| <= 104 in double: as exp's reduction, with the shorter polynomial
// exp(r) = 1 + r + r^2 (f0 + f1 r) (2^-41 relative) and the table's high parts.
double expForFloat(double z) {
    const double shifted = z * t::k128ByLn2 + detail::kRoundingShifter;
    const std::int64_t k = detail::shiftedInteger(shifted);
    const double kd = shifted - detail::kRoundingShifter;
    const double r = (z - kd * t::kLn2By128Hi) - kd * t::kLn2By128Lo;
    const double p = r + r * r * (t::kExpfPoly[0] + r * t::kExpfPoly[1]);
    const int j = static_cast<int>(k & 127);
    const int e = static_cast<int>((k - j) >> 7);  // an arithmetic shift of a multiple of 128
    return (t::kExpHi[j] + t::kExpHi[j] * p) * detail::powerOfTwo(e);
}

int integerKind(std::uint32_t iy) {
    const int e = static_cast<int>((iy >> 23) & 0xff);
    if (e < 127) return 0;
    if (e > 127 + 23) return 2;
    const int shift = 127 + 23 - e;
    const std::uint32_t mantissa = (iy & 0x007fffffU) | 0x00800000U;
    if (mantissa & ((std::uint32_t{1} << shift) - 1)) return 0;
    return ((mantissa >> shift) & 1) ? 1 : 2;
}

}  // namespace

float logf(float x) {
    std::uint32_t ix = bitsOf(x);
    int eAdjust = 0;
    if (ix - kSmallestNormalBits >= kInfBits - kSmallestNormalBits) {
        const std::uint32_t ax = ix & kAbsMask;
        if (ax > kInfBits) return x + x;
        if (ax == 0) return -kInf;
        if (ix >> 31) return kNaN;
        if (ax == kInfBits) return x;
        ix = bitsOf(x * 0x1p23f);
        eAdjust = -23;
    }
    return static_cast<float>(logOfFloat(ix, eAdjust));
}

// powf(x, y) = exp(y log x) in double: log x within 2^-46, y log x rounded once, so exp's
// argument is within 2^-38 absolute for every result between the smallest subnormal and the
// largest float (|y log x| < 104), and the double result within 2^-37 relative before it is
// rounded to float: a fifth of a millionth of a float ulp.
float powf(float x, float y) {
    std::uint32_t ix = bitsOf(x);
    const std::uint32_t iy = bitsOf(y);
    const std::uint32_t ay = iy & kAbsMask;
    bool negative = false;
    int eAdjust = 0;
    if (ix - kSmallestNormalBits >= kInfBits - kSmallestNormalBits || ay - 1 >= kInfBits - 1) {
        const std::uint32_t ax = ix & kAbsMask;
        if (ay == 0) return 1.0f;
        if (ix == kOneBits) return 1.0f;
        if (ax > kInfBits || ay > kInfBits) return x + y;
        if (ay == kInfBits) {
            if (ax == kOneBits) return 1.0f;
            return ((ax < kOneBits) == ((iy >> 31) == 0)) ? 0.0f : kInf;
        }
        const int kind = integerKind(iy);
        if (ax == 0 || ax == kInfBits) {
            const bool odd = (ix >> 31) && kind == 1;
            const bool infinite = (ax == 0) == ((iy >> 31) != 0);
            const float magnitude = infinite ? kInf : 0.0f;
            return odd ? -magnitude : magnitude;
        }
        if (ix >> 31) {
            if (kind == 0) return kNaN;
            negative = kind == 1;
            ix = ax;
        }
        if (ix < kSmallestNormalBits) {
            ix = bitsOf(floatFromBits(ix) * 0x1p23f);
            eAdjust = -23;
        }
    }
    const double z = static_cast<double>(y) * logOfFloat(ix, eAdjust);
    float result;
    if (z > 89.0) {
        result = kInf;
    } else if (z < -104.0) {
        result = 0.0f;
    } else {
        result = static_cast<float>(expForFloat(z));
    }
    return negative ? -result : result;
}

}  // namespace numeric
