// The special values of IEEE 754 and C's Annex F, and results that are exact doubles, which a
// faithful function must return exactly. Every target runs these.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "numeric/elementary.h"

namespace {

// Holds tables of arguments with the one result allowed for each, and passes every expected and
// computed pair to same, which decides by bits rather than by a tolerance. The table tests walk an
// array of cases and name the failing call in hexadecimal. The sincos test takes its expected
// values from sin and cos, and the last test builds exact powers as it goes. The tests share only
// constants and keep no state, so they can run in any order.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMin = std::numeric_limits<double>::denorm_min();
constexpr double kPi = 0x1.921fb54442d18p+1;  // pi rounded to nearest

// The same double, zero's sign included; any NaN matches any NaN.
::testing::AssertionResult same(double expected, double actual) {
    // A NaN is the only value unequal to itself, so this is true only when both are NaN. It must
    // come before the byte comparison, which would tell apart NaNs that differ in sign or payload.
    if (expected != expected && actual != actual) return ::testing::AssertionSuccess();
    // Bytes are compared because == holds 0.0 and -0.0 equal, and the sign of zero is part of what
    // the tables ask for.
    if (std::memcmp(&expected, &actual, sizeof expected) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << std::hexfloat << "expected " << expected << ", got " << actual;
}

// One call of a double function and the result it must give; the name serves only the failure
// message.
struct Unary {
    const char* name;
    // A plain pointer lets one table mix exp, log, log10, sin and cos.
    double (*function)(double);
    double x;
    double expected;
};

TEST(ElementarySpecialValues, OneArgumentFunctions) {
    // The finite limits lie just past the edges: the largest double is about e^709.783, so
    // exp(709.8) is infinite, and half the smallest subnormal is about e^-745.13, so exp(-745.2)
    // is zero. For x = 2^-30, cos x is about 1 - 2^-61, far nearer to 1 than to the double below
    // it, 1 - 2^-53, and sin x differs from x by a relative 2^-62.6 or so.
    const Unary cases[] = {
        {"exp", numeric::exp, 0.0, 1.0},        {"exp", numeric::exp, -0.0, 1.0},
        {"exp", numeric::exp, kMin, 1.0},       {"exp", numeric::exp, kInf, kInf},
        {"exp", numeric::exp, -kInf, 0.0},      {"exp", numeric::exp, kNaN, kNaN},
        {"exp", numeric::exp, 709.8, kInf},     {"exp", numeric::exp, -745.2, 0.0},
        {"exp", numeric::exp, 1e308, kInf},     {"exp", numeric::exp, -1e308, 0.0},
        {"log", numeric::log, 1.0, 0.0},        {"log", numeric::log, 0.0, -kInf},
        {"log", numeric::log, -0.0, -kInf},     {"log", numeric::log, -1.0, kNaN},
        {"log", numeric::log, -kMin, kNaN},     {"log", numeric::log, kInf, kInf},
        {"log", numeric::log, -kInf, kNaN},     {"log", numeric::log, kNaN, kNaN},
        {"log10", numeric::log10, 1.0, 0.0},    {"log10", numeric::log10, 0.0, -kInf},
        {"log10", numeric::log10, -0.0, -kInf}, {"log10", numeric::log10, -2.0, kNaN},
        {"log10", numeric::log10, kInf, kInf},  {"log10", numeric::log10, kNaN, kNaN},
        {"sin", numeric::sin, 0.0, 0.0},        {"sin", numeric::sin, -0.0, -0.0},
        {"sin", numeric::sin, kMin, kMin},      {"sin", numeric::sin, -0x1p-30, -0x1p-30},
        {"sin", numeric::sin, kInf, kNaN},      {"sin", numeric::sin, -kInf, kNaN},
        {"sin", numeric::sin, kNaN, kNaN},      {"cos", numeric::cos, 0.0, 1.0},
        {"cos", numeric::cos, -0.0, 1.0},       {"cos", numeric::cos, 0x1p-30, 1.0},
        {"cos", numeric::cos, kInf, kNaN},      {"cos", numeric::cos, kNaN, kNaN},
    };
    for (const Unary& c : cases) {
        EXPECT_TRUE(same(c.expected, c.function(c.x)))
            << c.name << "(" << std::hexfloat << c.x << ")";
    }
}

// Checks agreement only: the expected values are whatever sin and cos return for the same
// argument, with the sign of zero compared and any NaN accepted for a NaN.
TEST(ElementarySpecialValues, SincosOfSpecialArguments) {
    const double args[] = {0.0, -0.0, kMin, kInf, -kInf, kNaN};
    for (double x : args) {
        double s;
        double c;
        numeric::sincos(x, &s, &c);
        EXPECT_TRUE(same(numeric::sin(x), s)) << x;
        EXPECT_TRUE(same(numeric::cos(x), c)) << x;
    }
}

// Two arguments in call order. For pow, x is the base and y the exponent; for atan2, x holds the
// first argument, the ordinate, so {3.0, 0.0} is a point on the positive vertical axis.
struct Binary {
    double x;
    double y;
    double expected;
};

// C's Annex F, F.10.4.4, case by case; y odd or even integers, non-integers, both zeros' signs.
TEST(ElementarySpecialValues, Pow) {
    // A negative base gives a negative result only for an odd integer y. 2^60 is even, so -0.5 to
    // that power underflows to +0 and -2 overflows to +infinity. The edges of the range are exact:
    // 2^-1074 is kMin, (-2)^-1073 is -2 * kMin, 2^1024 is the first power of two to overflow, and
    // the square root of kMin is 2^-537.
    const Binary cases[] = {
        {kNaN, 0.0, 1.0},      {kNaN, -0.0, 1.0},   {2.5, 0.0, 1.0},
        {-kInf, -0.0, 1.0},    {1.0, kNaN, 1.0},    {1.0, kInf, 1.0},
        {1.0, -3.5, 1.0},      {kNaN, 1.0, kNaN},   {2.0, kNaN, kNaN},
        {-1.0, kInf, 1.0},     {-1.0, -kInf, 1.0},  {0.5, -kInf, kInf},
        {-0.5, -kInf, kInf},   {2.0, -kInf, 0.0},   {-2.0, -kInf, 0.0},
        {0.5, kInf, 0.0},      {-0.5, kInf, 0.0},   {2.0, kInf, kInf},
        {-2.0, kInf, kInf},    {0.0, -3.0, kInf},   {-0.0, -3.0, -kInf},
        {0.0, -2.0, kInf},     {-0.0, -2.0, kInf},  {-0.0, -0.5, kInf},
        {-0.0, -kInf, kInf},   {0.0, 3.0, 0.0},     {-0.0, 3.0, -0.0},
        {-0.0, 2.0, 0.0},      {-0.0, 0.5, 0.0},    {-0.0, kInf, 0.0},
        {-kInf, -3.0, -0.0},   {-kInf, -2.0, 0.0},  {-kInf, -0.5, 0.0},
        {-kInf, 3.0, -kInf},   {-kInf, 2.0, kInf},  {-kInf, 0.5, kInf},
        {kInf, -1.0, 0.0},     {kInf, 0.5, kInf},   {-2.0, 0.5, kNaN},
        {-2.0, -1.5, kNaN},    {-2.0, 3.0, -8.0},   {-2.0, 2.0, 4.0},
        {-2.0, -1.0, -0.5},    {-0.5, 0x1p60, 0.0}, {-2.0, 0x1p60, kInf},
        {-1.0, 0x1p60, 1.0},   {-1.0, 3.0, -1.0},   {2.0, 1024.0, kInf},
        {2.0, -1074.0, kMin},  {0.5, 1074.0, kMin}, {-2.0, -1073.0, -2 * kMin},
        {kMin, 0.5, 0x1p-537}, {3.0, 3.0, 27.0},    {-3.0, 3.0, -27.0},
        {1.5, 2.0, 2.25},      {4.0, 0.5, 2.0},     {0.25, -0.5, 2.0},
    };
    for (const Binary& c : cases) {
        EXPECT_TRUE(same(c.expected, numeric::pow(c.x, c.y)))
            << std::hexfloat << "pow(" << c.x << ", " << c.y << ")";
    }
}

// F.10.1.4: signed zeros and infinities; the multiples of pi/4 as rounded to nearest.
TEST(ElementarySpecialValues, Atan2) {
    // These are pi/4, pi/2 and 3 pi/4, named as fractions of pi. The first two have kPi's
    // significand with a smaller exponent, as halving is exact.
    const double quarter = 0x1.921fb54442d18p-1;
    const double half = 0x1.921fb54442d18p+0;
    const double threeQuarters = 0x1.2d97c7f3321d2p+1;
    // The rows with 1e300 and kMin have a quotient too small or too large for a double, yet the
    // angle must still come out as 0, pi or pi/2. In the last row atan(kMin) is just under kMin
    // and rounds to it.
    const Binary cases[] = {
        {0.0, 0.0, 0.0},
        {-0.0, 0.0, -0.0},
        {0.0, -0.0, kPi},
        {-0.0, -0.0, -kPi},
        {0.0, -2.0, kPi},
        {-0.0, -2.0, -kPi},
        {0.0, 2.0, 0.0},
        {-0.0, 2.0, -0.0},
        {3.0, 0.0, half},
        {3.0, -0.0, half},
        {-3.0, 0.0, -half},
        {-3.0, -0.0, -half},
        {1.0, -kInf, kPi},
        {-1.0, -kInf, -kPi},
        {1.0, kInf, 0.0},
        {-1.0, kInf, -0.0},
        {kInf, 5.0, half},
        {-kInf, -5.0, -half},
        {kInf, -kInf, threeQuarters},
        {-kInf, -kInf, -threeQuarters},
        {kInf, kInf, quarter},
        {-kInf, kInf, -quarter},
        {kNaN, 1.0, kNaN},
        {1.0, kNaN, kNaN},
        {1.0, 1.0, quarter},
        {-1.0, -1.0, -threeQuarters},
        {kMin, 1e300, 0.0},
        {kMin, -1e300, kPi},
        {1e300, kMin, half},
        {kMin, 1.0, kMin},
    };
    for (const Binary& c : cases) {
        EXPECT_TRUE(same(c.expected, numeric::atan2(c.x, c.y)))
            << std::hexfloat << "atan2(" << c.x << ", " << c.y << ")";
    }
}

// The float functions: the same cases where they differ from double's only in the type.
TEST(ElementarySpecialValues, FloatFunctions) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float minimum = std::numeric_limits<float>::denorm_min();
    // same takes doubles; widening a float is exact and keeps infinities and the sign of zero, so
    // the comparison is as strict as one on the floats.
    struct {
        float x;
        float expected;
    } logCases[] = {{1.0f, 0.0f}, {0.0f, -inf}, {-0.0f, -inf}, {-1.0f, nan},
                    {inf, inf},   {-inf, nan},  {nan, nan}};
    for (const auto& c : logCases)
        EXPECT_TRUE(same(c.expected, numeric::logf(c.x))) << "logf(" << c.x << ")";
    // The range ends sooner than for double: 2^128 overflows and 2^-149 is the smallest subnormal.
    // The last row is the square root of 2^-149, which is sqrt(2) * 2^-75 rounded to a float.
    struct {
        float x;
        float y;
        float expected;
    } powCases[] = {
        {nan, 0.0f, 1.0f},
        {1.0f, nan, 1.0f},
        {2.0f, nan, nan},
        {-1.0f, inf, 1.0f},
        {0.5f, -inf, inf},
        {2.0f, -inf, 0.0f},
        {0.5f, inf, 0.0f},
        {2.0f, inf, inf},
        {-0.0f, -3.0f, -inf},
        {0.0f, -2.0f, inf},
        {-0.0f, 3.0f, -0.0f},
        {-0.0f, 2.0f, 0.0f},
        {-inf, -3.0f, -0.0f},
        {-inf, 3.0f, -inf},
        {-inf, 2.0f, inf},
        {inf, -1.0f, 0.0f},
        {-2.0f, 0.5f, nan},
        {-2.0f, 3.0f, -8.0f},
        {-0.5f, 0x1p30f, 0.0f},
        {2.0f, 128.0f, inf},
        {2.0f, -149.0f, minimum},
        {10.0f, 2.0f, 100.0f},
        {minimum, 0.5f, 0x1.6a09e6p-75f},
    };
    for (const auto& c : powCases) {
        EXPECT_TRUE(same(c.expected, numeric::powf(c.x, c.y)))
            << std::hexfloat << "powf(" << c.x << ", " << c.y << ")";
    }
}

// Where the exact value is a double, a faithful result is that double.
TEST(ElementaryExactResults, PowersAndLogarithmsOfExactNumbers) {
    // Stays exact up to 10^22, since 5^22 is below 2^53 and the factor 2^22 only moves the
    // exponent. 5^23 is above 2^53, so the loop can't go further.
    double tenToK = 1.0;
    for (int k = 0; k <= 22; ++k) {
        EXPECT_TRUE(same(static_cast<double>(k), numeric::log10(tenToK))) << "log10(1e" << k << ")";
        EXPECT_TRUE(same(tenToK, numeric::pow(10.0, k))) << "pow(10, " << k << ")";
        // The same limit for float: 5^10 = 9765625 fits in 24 bits, 5^11 = 48828125 doesn't.
        if (k <= 10) {
            EXPECT_TRUE(
                same(static_cast<float>(tenToK), numeric::powf(10.0f, static_cast<float>(k))))
                << k;
        }
        tenToK *= 10.0;
    }
    // Covers every power of two a double can hold, from the smallest subnormal to 2^1023.
    for (int k = -1074; k <= 1023; ++k) {
        double twoToK = 1.0;
        // Repeated halving or doubling is exact here, subnormals included, so the expected value
        // owes nothing to pow. For k = -3 it goes 0.5, 0.25, 0.125.
        for (int i = 0; i < (k < 0 ? -k : k); ++i) twoToK = k < 0 ? twoToK * 0.5 : twoToK * 2.0;
        ASSERT_TRUE(same(twoToK, numeric::pow(2.0, k))) << "pow(2, " << k << ")";
        // The square may leave the range, and the product then gives the expected value too: k =
        // 512 makes infinity, k = -537 makes 2^-1074 and k = -538 makes zero. The exponent 2k is
        // even, so the tie at 2^-1075 never arises.
        if (k > -1000 && k < 1000) {
            ASSERT_TRUE(same(twoToK * twoToK, numeric::pow(twoToK, 2.0))) << k;
        }
    }
    // Most of these have no short binary form, and 2^-1060 is subnormal, so a first power that
    // loses even the last bit on the way shows up.
    const double any[] = {3.0, 1.5, 0.1, 7.25, 1e10, 1e-10, 12345.678, 0x1p-1060};
    for (double x : any) {
        EXPECT_TRUE(same(x, numeric::pow(x, 1.0))) << x;
        // 1 is an odd integer, so a negative base is allowed and keeps its sign.
        EXPECT_TRUE(same(-x, numeric::pow(-x, 1.0))) << x;
    }
    // The zero must be positive: same turns down -0.0.
    EXPECT_TRUE(same(0.0, numeric::log(1.0)));
    EXPECT_TRUE(same(0.0f, numeric::logf(1.0f)));
}

}  // namespace
