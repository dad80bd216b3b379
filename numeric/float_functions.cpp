// logf and powf: evaluated in double and in base 2, where short polynomials reach far below the
// float's half ulp (2^-25), and rounded to float once at the end; the tables of 1/m and of
// 2^(j/128) are log's and exp's.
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

// log2(x) for a positive normal float with bits ix, times 2^eAdjust, in double: x = 2^e m, j the
// nearest multiple of 1/128 to m - 1, r = m inv_j - 1 exact (a 24-bit m times a 26-bit inv),
// |r| <= 2^-8, log2(1 + r) = r P(r) the minimax fit (2^-46.6 relative), and e - log2(inv_j)
// exact or rounded once (it is 0 for x just below 1, where j = 128 and inv_j = 1/2). Within about
// 2^-46 relative.
double log2OfFloat(std::uint32_t ix, int eAdjust) {
    const int e = static_cast<int>(ix >> 23) - 127 + eAdjust;
    const int j = static_cast<int>((((ix >> 15) & 0xff) + 1) >> 1);
    const double m = floatFromBits((ix & 0x007fffffU) | kOneBits);
    const double r = m * t::kLogInv[j] - 1.0;
    const double* b = t::kLog2fPoly;
    const double p = r * (b[0] + r * (b[1] + r * (b[2] + r * (b[3] + r * b[4]))));
    return (static_cast<double>(e) + t::kLog2Table[j]) + p;
}

// 2^z for |z| <= 151 in double: z = k/128 + r with k = round(128 z), so r is exact and
// |r| <= 2^-8; 2^r = 1 + r P(r) the minimax fit (2^-41.2 relative), 2^(j/128) the table's high
// part (exp's).
double exp2ForFloat(double z) {
    const double shifted = z * 128.0 + detail::kRoundingShifter;
    const std::int64_t k = detail::shiftedInteger(shifted);
    const double kd = shifted - detail::kRoundingShifter;
    const double r = z - kd * 0x1p-7;
    const double* c = t::kExp2fPoly;
    const double p = r * (c[0] + r * (c[1] + r * c[2]));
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
    return static_cast<float>(log2OfFloat(ix, eAdjust) * t::kLn2);
}

// powf(x, y) = 2^(y log2 x) in double: log2 x within 2^-46, y log2 x rounded once, so 2^z's
// argument is within 2^-38.8 absolute for every result between the smallest subnormal and the
// largest float (|z| < 151), and the double result within 2^-38.5 relative before it is rounded
// to float: a twenty-thousandth of a float ulp.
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
    const double z = static_cast<double>(y) * log2OfFloat(ix, eAdjust);
    float result;
    if (z >= 129.0) {
        result = kInf;
    } else if (z < -151.0) {  // below half the smallest subnormal, 2^-150
        result = 0.0f;
    } else {
        result = static_cast<float>(exp2ForFloat(z));
    }
    return negative ? -result : result;
}

}  // namespace numeric
