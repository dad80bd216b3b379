// The mapping between normalized and plain values, for every kind of parameter.
#include "params/parameter_descriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// Builds the base descriptor for the tables below. The kind is left at the descriptor's own
// default, and the expected values treat that default as a continuous control.
params::ParameterDescriptor continuous(float minValue, float maxValue, float skew = 1.0f,
                                       bool log = false) {
    params::ParameterDescriptor param;
    param.minValue = minValue;
    param.maxValue = maxValue;
    param.skew = skew;
    param.logarithmic = log;
    return param;
}

// Starts from continuous(), so skew stays 1 and the mapping linear, and only the kind differs
// between cases.
params::ParameterDescriptor ofKind(params::ParameterKind kind, float minValue, float maxValue) {
    params::ParameterDescriptor param = continuous(minValue, maxValue);
    param.kind = kind;
    return param;
}

// Goes through makeChoiceDescriptor so that the bounds come from the number of texts, as they do
// outside the tests: three texts give 0..2, and an empty list gives 0..0.
params::ParameterDescriptor choice(std::vector<std::string> texts) {
    return params::makeChoiceDescriptor("c", "Choice", std::move(texts), 0);
}

// The direction depends on the test: in is normalized and out plain for toPlain, the other way
// round for toNormalized.
struct MapCase {
    const char* what;
    params::ParameterDescriptor param;
    float in;
    float out;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(ParameterDescriptor, ToPlainFollowsTheKind) {
    const MapCase cases[] = {
        {"choice 0.5 picks the upper entry", choice({"50", "100"}), 0.5f, 1.0f},
        {"choice 0.49 picks the lower entry", choice({"50", "100"}), 0.49f, 0.0f},
        {"choice of three", choice({"a", "b", "c"}), 0.74f, 1.0f},
        {"choice of three, upper", choice({"a", "b", "c"}), 0.75f, 2.0f},
        {"one entry", choice({"only"}), 0.9f, 0.0f},
        {"no entries", choice({}), 1.0f, 0.0f},
        {"switch at exactly a half", ofKind(params::ParameterKind::Switch, 0, 1), 0.5f, 1.0f},
        {"switch below a half", ofKind(params::ParameterKind::Switch, 0, 1), 0.49f, 0.0f},
        {"integer half rounds away from zero", ofKind(params::ParameterKind::Integer, 0, 10), 0.05f,
         1.0f},
        {"integer below half", ofKind(params::ParameterKind::Integer, 0, 10), 0.04f, 0.0f},
        {"integer negative half", ofKind(params::ParameterKind::Integer, -10, 0), 0.95f, -1.0f},
        {"integer equal bounds", ofKind(params::ParameterKind::Integer, 3, 3), 0.7f, 3.0f},
        {"linear equal bounds", continuous(5, 5), 0.3f, 5.0f},
        {"linear above 1", continuous(-24, 0), 1.3f, 0.0f},
        {"linear below 0", continuous(-24, 0), -0.2f, -24.0f},
        {"linear midpoint", continuous(-24, 0), 0.5f, -12.0f},
        {"skew 2", continuous(0, 1, 2.0f), 0.25f, 0.5f},
        {"log bottom", continuous(20, 750, 1, true), 0.0f, 20.0f},
        {"log top", continuous(20, 750, 1, true), 1.0f, 750.0f},
        {"log with a zero bound is linear", continuous(0, 100, 1, true), 0.5f, 50.0f},
        {"NaN counts as the bottom", continuous(-24, 0), kNaN, -24.0f},
        {"NaN choice", choice({"a", "b"}), kNaN, 0.0f},
    };
    // EXPECT_EQ compares floats exactly, so an end such as the logarithmic 750 must be hit without
    // a rounding error.
    for (const MapCase& c : cases) EXPECT_EQ(c.param.toPlain(c.in), c.out) << c.what;
}

// Results are limited to 0..1, and equal bounds give 0 instead of dividing by a zero span.
// Reversed bounds need no special sign: over 10..0, plain 2.5 is -7.5 / -10 = 0.75, and 20 comes
// to -1, which is limited to 0. Choices and integers keep fractions in this direction, while a
// switch still snaps at a half.
TEST(ParameterDescriptor, ToNormalizedFollowsTheKindAndStaysInRange) {
    const MapCase cases[] = {
        {"choice plain 1", choice({"50", "100"}), 1.0f, 1.0f},
        {"choice plain 0", choice({"50", "100"}), 0.0f, 0.0f},
        {"choice plain is not rounded", choice({"50", "100"}), 0.4f, 0.4f},
        {"choice beyond the list", choice({"50", "100"}), 7.0f, 1.0f},
        {"choice below the list", choice({"50", "100"}), -1.0f, 0.0f},
        {"one entry", choice({"only"}), 0.0f, 0.0f},
        {"no entries", choice({}), 3.0f, 0.0f},
        {"switch at exactly a half", ofKind(params::ParameterKind::Switch, 0, 1), 0.5f, 1.0f},
        {"switch below a half", ofKind(params::ParameterKind::Switch, 0, 1), 0.49f, 0.0f},
        {"integer is not rounded", ofKind(params::ParameterKind::Integer, 0, 10), 2.5f, 0.25f},
        {"integer ignores skew",
         [] {
             params::ParameterDescriptor s = ofKind(params::ParameterKind::Integer, 0, 10);
             // With the skew applied, 5 out of 0..10 would become 0.5 cubed, 0.125. The expected
             // 0.5 shows that the integer mapping leaves it out.
             s.skew = 3.0f;
             return s;
         }(),
         5.0f, 0.5f},
        {"equal bounds", continuous(5, 5), 5.0f, 0.0f},
        {"equal integer bounds", ofKind(params::ParameterKind::Integer, 5, 5), 9.0f, 0.0f},
        {"linear", continuous(-24, 0), -6.0f, 0.75f},
        {"linear above the range", continuous(-24, 0), 12.0f, 1.0f},
        {"reversed bounds", continuous(10, 0), 2.5f, 0.75f},
        {"reversed bounds, outside", continuous(10, 0), 20.0f, 0.0f},
        {"skew 2", continuous(0, 1, 2.0f), 0.5f, 0.25f},
        {"log below the range", continuous(20, 750, 1, true), 10.0f, 0.0f},
        {"log above the range", continuous(20, 750, 1, true), 1000.0f, 1.0f},
        {"log with a zero bound is linear", continuous(0, 100, 1, true), 25.0f, 0.25f},
        {"infinite plain", continuous(-24, 0), kInf, 1.0f},
        {"negative infinite plain", continuous(-24, 0), -kInf, 0.0f},
    };
    for (const MapCase& c : cases) EXPECT_EQ(c.param.toNormalized(c.in), c.out) << c.what;

    // A NaN never comes out of the mapping, whatever the kind.
    for (params::ParameterDescriptor param :
         {continuous(-24, 0), continuous(20, 750, 1, true), continuous(0, 1, 2.0f),
          ofKind(params::ParameterKind::Integer, 0, 10), choice({"a", "b"})}) {
        const float n = param.toNormalized(kNaN);
        // Both comparisons are false for a NaN, so this one condition catches a NaN as well as a
        // value outside the range.
        EXPECT_TRUE(n >= 0.0f && n <= 1.0f) << n;
    }
}

TEST(ParameterDescriptor, GeometricMappingMatchesTheClosedForm) {
    const params::ParameterDescriptor param = continuous(20, 750, 1, true);
    EXPECT_NEAR(param.toPlain(0.5f), std::sqrt(20.0 * 750.0), 1e-3);  // about 122.47
    // The step is 1/16, which a float holds exactly, so the sum reaches 1.0 itself and the top end
    // is tested too.
    for (float n = 0.0f; n <= 1.0f; n += 0.0625f) {
        const double expected = 20.0 * std::pow(750.0 / 20.0, static_cast<double>(n));
        // The tolerance is relative because the values span 20 to 750: about 2e-5 at the bottom
        // and 7.5e-4 at the top.
        EXPECT_NEAR(param.toPlain(n), expected, expected * 1e-6) << n;
        EXPECT_NEAR(param.toNormalized(param.toPlain(n)), n, 1e-6) << n;
    }
}

TEST(ParameterDescriptor, ContinuousConversionsAreInverse) {
    // Covers linear ranges, a skew on either side of 1 and a geometric range, since each takes a
    // different pair of inverse formulas.
    const params::ParameterDescriptor params[] = {continuous(-24, 0), continuous(0.05f, 0.95f),
                                                  continuous(0, 1, 2.0f), continuous(-6, 6, 0.5f),
                                                  continuous(150, 7500, 1, true)};
    for (const params::ParameterDescriptor& param : params) {
        for (int k = 0; k <= 64; ++k) {
            // Sixty-fourths are exact in a float, so the error measured below comes from the two
            // conversions and not from the input.
            const float n = static_cast<float>(k) / 64.0f;
            EXPECT_NEAR(param.toNormalized(param.toPlain(n)), n, 2e-6)
                << param.minValue << " " << n;
        }
    }
}

// The linear mapping is one rounded product and one rounded sum on every target.
TEST(ParameterDescriptor, LinearMappingIsUnfused) {
    const params::ParameterDescriptor gain = continuous(-6, 6);
    const float n = gain.toNormalized(0.25f);
    // The volatile store forces the product to be rounded to float before the addition. If toPlain
    // used a fused multiply-add, it would skip that rounding and could differ in the last bit,
    // which the exact comparison would show. The input 0.25 gives 6.25 / 12, which a float cannot
    // hold exactly, so there is something to round.
    const volatile float product = n * 12.0f;
    EXPECT_EQ(gain.toPlain(n), -6.0f + product);
}

TEST(MakeChoiceDescriptor, SetsBoundsFromTheListsLength) {
    std::vector<std::string> texts{"50", "100", "200"};
    const params::ParameterDescriptor param =
        params::makeChoiceDescriptor("lf", "Low Shelf Freq", texts, 1);
    EXPECT_EQ(param.kind, params::ParameterKind::Choice);
    EXPECT_EQ(param.id, "lf");
    EXPECT_EQ(param.name, "Low Shelf Freq");
    EXPECT_EQ(param.unit, "");
    EXPECT_EQ(param.choices, (std::vector<std::string>{"50", "100", "200"}));
    EXPECT_EQ(param.minValue, 0.0f);
    EXPECT_EQ(param.maxValue, 2.0f);
    EXPECT_EQ(param.defaultValue, 1.0f);
    EXPECT_EQ(param.skew, 1.0f);
    EXPECT_FALSE(param.logarithmic);
    EXPECT_EQ(param.precision, 2);
    EXPECT_TRUE(param.automatable);

    // An empty list keeps the upper bound at 0 instead of -1, and the default index is stored as
    // given, without being limited to the list.
    const params::ParameterDescriptor empty = params::makeChoiceDescriptor("e", "Empty", {}, -1);
    EXPECT_EQ(empty.maxValue, 0.0f);
    EXPECT_EQ(empty.defaultValue, -1.0f);
}

// A descriptor given nothing but its name is a plain, automatable 0..1 control with two decimals:
// what a host shows and stores of it follows from that, and every value maps back to itself.
TEST(ParameterDescriptor, UnsetDescriptorIsAPlainUnitControl) {
    params::ParameterDescriptor param;
    param.id = "x";
    param.name = "X";
    EXPECT_TRUE(param.automatable);
    for (float v : {0.0f, 0.25f, 0.5f, 1.0f}) {
        EXPECT_EQ(param.toPlain(v), v) << v;
        EXPECT_EQ(param.toNormalized(v), v) << v;
    }
    EXPECT_EQ(param.toNormalized(2.0f), 1.0f);
    EXPECT_EQ(param.toPlain(-1.0f), 0.0f);
    EXPECT_EQ(param.valueText(0.5f), "0.50");
    // Takes the default through both mappings and into text, the full path from a stored value to
    // a shown one.
    EXPECT_EQ(param.valueText(param.toPlain(param.toNormalized(param.defaultValue))), "0.00");
}

}  // namespace
