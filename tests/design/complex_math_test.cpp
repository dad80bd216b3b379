#include "design/complex_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace design {
namespace {

TEST(ComplexMath, DivisionMatchesClosedForm) {
    // (1 + 2i) / (3 - 4i) = (1 + 2i)(3 + 4i) / 25 = (-5 + 10i) / 25
    const Complex q = Complex{1.0, 2.0} / Complex{3.0, -4.0};
    EXPECT_DOUBLE_EQ(q.re, -0.2);
    EXPECT_DOUBLE_EQ(q.im, 0.4);
    const Complex r = reciprocal(Complex{0.0, 2.0});
    EXPECT_DOUBLE_EQ(r.re, 0.0);
    EXPECT_DOUBLE_EQ(r.im, -0.5);
}

TEST(ComplexMath, DivisorBelowFloorGivesFiniteResult) {
    struct Case {
        Complex divisor;
        Complex expected;  // 1 / divisor with |divisor|^2 replaced by 1e-60
    };
    const Case cases[] = {
        {{0.0, 0.0}, {0.0, 0.0}},              // exact zero: 0, not inf or NaN
        {{1e-40, 0.0}, {1e-40 / 1e-60, 0.0}},  // |d|^2 = 1e-80 is floored
        {{0.0, -1e-31}, {0.0, 1e-31 / 1e-60}},
    };
    for (const Case& c : cases) {
        const Complex r = reciprocal(c.divisor);
        EXPECT_DOUBLE_EQ(r.re, c.expected.re);
        EXPECT_DOUBLE_EQ(r.im, c.expected.im);
        EXPECT_TRUE(std::isfinite(r.re) && std::isfinite(r.im));
    }
    // Just above the floor the division is ordinary.
    const Complex r = reciprocal(Complex{1e-29, 0.0});
    EXPECT_DOUBLE_EQ(r.re, 1e29);
}

TEST(ComplexMath, NaNDivisorStaysVisible) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Complex r = reciprocal(Complex{nan, 0.0});
    EXPECT_TRUE(std::isnan(r.re));
}

}  // namespace
}  // namespace design
