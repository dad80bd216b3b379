/*
 * Checks the two conversions between plain values and text: valueText formats a value for display,
 * and parsePlainValue reads typed text back. Small helpers build one descriptor per kind, and
 * tables pair each with an input and the exact result. The two directions are not mirror images: a
 * switch shows "On" but does not parse it. Parsing reports through its return value whether the
 * text applies, and the output must stay untouched when it does not.
 */
#include "params/parameter_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Only the precision varies. Cases such as 100.0 lie outside -24..0 on purpose: the number is
// shown as given, not limited to the bounds.
params::ParameterDescriptor continuous(std::int32_t precision) {
    params::ParameterDescriptor param;
    param.minValue = -24.0f;
    param.maxValue = 0.0f;
    param.precision = precision;
    return param;
}

// Used with Choice, this gives a list without entries although the upper bound is 10, so the text
// has to depend on the list and not on the bounds.
params::ParameterDescriptor ofKind(params::ParameterKind kind) {
    params::ParameterDescriptor param;
    param.kind = kind;
    param.maxValue = 10.0f;
    return param;
}

params::ParameterDescriptor shelfChoice() {
    params::ParameterDescriptor param;
    param.kind = params::ParameterKind::Choice;
    param.choices = {"50", "100"};
    return param;
}

// The unit is what makes a "k" after the number count as a thousand.
params::ParameterDescriptor inHertz() {
    params::ParameterDescriptor param;
    param.unit = "Hz";
    param.minValue = 20.0f;
    param.maxValue = 20000.0f;
    return param;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct TextCase {
    params::ParameterDescriptor param;
    float plain;
    const char* expected;
};

// The sign is dropped only when the rounded digits are all zero: with two decimals -0.004 shows
// "0.00", but -0.006 shows "-0.01". Integers round halves away from zero, so -2.5 shows "-3". A
// choice is rounded and then limited to the list: 1.4 gives entry 1, and 7 gives the last one. A
// NaN is not at or above a half, so a switch shows "Off".
TEST(ValueText, FormatsEveryKindAndDropsTheSignOfAShownZero) {
    const params::ParameterDescriptor noChoices = ofKind(params::ParameterKind::Choice);
    const std::vector<TextCase> cases = {
        {continuous(2), -0.004f, "0.00"},
        {continuous(2), -0.006f, "-0.01"},
        {continuous(2), 1.0f, "1.00"},
        {continuous(2), -0.0f, "0.00"},
        {continuous(2), 0.004f, "0.00"},
        {continuous(0), -0.4f, "0"},
        {continuous(0), -0.6f, "-1"},
        {continuous(1), -24.0f, "-24.0"},
        {continuous(3), 0.2f, "0.200"},
        {continuous(1), 100.0f, "100.0"},
        {continuous(2), -kInf, "-inf"},
        {ofKind(params::ParameterKind::Integer), 2.5f, "3"},
        {ofKind(params::ParameterKind::Integer), -2.5f, "-3"},
        {ofKind(params::ParameterKind::Integer), -0.4f, "0"},
        {ofKind(params::ParameterKind::Integer), 7.0f, "7"},
        {shelfChoice(), 1.4f, "100"},
        {shelfChoice(), 7.0f, "100"},
        {shelfChoice(), -1.0f, "50"},
        {shelfChoice(), 0.49f, "50"},
        {shelfChoice(), 0.5f, "100"},
        {noChoices, 0.0f, ""},
        {noChoices, 3.0f, ""},
        {ofKind(params::ParameterKind::Switch), 0.5f, "On"},
        {ofKind(params::ParameterKind::Switch), 0.49f, "Off"},
        {ofKind(params::ParameterKind::Switch), 1.0f, "On"},
        {ofKind(params::ParameterKind::Switch), kNaN, "Off"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(c.param.valueText(c.plain), c.expected)
            << "kind " << static_cast<int>(c.param.kind) << ", precision " << c.param.precision
            << ", plain " << c.plain;
    }
}

TEST(ValueText, LongNumbersAreCutToSixtyThreeCharacters) {
    params::ParameterDescriptor param = continuous(200);
    EXPECT_EQ(param.valueText(1.5f).size(), 63u);
    EXPECT_EQ(param.valueText(1.5f).substr(0, 4), "1.50");
    // The first nonzero digit is the 30th decimal, within the 63 characters kept, so the minus
    // sign stays.
    EXPECT_EQ(param.valueText(-1e-30f).substr(0, 33), "-0." + std::string(29, '0') + "1");
    param.precision = 20;
    // Twenty decimals end before that digit; the shown value is zero and loses its sign.
    EXPECT_EQ(param.valueText(-1e-30f), "0." + std::string(20, '0'));
    param.precision = 2;
    // 39 digits, the sign, and the point with two decimals make 43 characters, which fit without a
    // cut.
    EXPECT_EQ(param.valueText(-FLT_MAX).size(), 39u + 1u + 3u);
}

TEST(ValueText, ChoiceTextIsAValidEntryEvenForNaN) {
    const params::ParameterDescriptor param = shelfChoice();
    // 3e9 is beyond a 32-bit integer, and converting such a float, a NaN or an infinity to one is
    // undefined in C++. The index therefore has to be limited before it is converted.
    for (float v : {kNaN, kInf, -kInf, 3e9f, -3e9f}) {
        const std::string text = param.valueText(v);
        EXPECT_TRUE(text == "50" || text == "100") << v;
    }
}

struct ParseCase {
    params::ParameterDescriptor param;
    const char* text;
    bool applies;
    float plain;  // when applies
};

// Numbers are read from the front and the rest ignored, so "12.5dB" is 12.5, with no rounding or
// limiting to the bounds. For a choice the result is the entry's index, not the number typed:
// "100.0" equals the entry "100" and gives 1, while "1" names no entry and fails.
TEST(ParsePlainValue, ReadsLeadingNumbersKilohertzAndChoicesAsListed) {
    params::ParameterDescriptor duplicateEntries = shelfChoice();
    // The first of two equal entries wins, so "100" gives 1. The empty entry makes empty text
    // valid here, and "X" does not match "x".
    duplicateEntries.choices = {"x", "100", "100", ""};
    params::ParameterDescriptor shelfInHertz = shelfChoice();
    shelfInHertz.choiceUnit = "Hz";
    params::ParameterDescriptor labelsWithTheUnit = shelfInHertz;
    // Entries that contain the unit themselves must match as written, and "1" must still find "1
    // Hz".
    labelsWithTheUnit.choices = {"Hz", "1 Hz"};
    const std::vector<ParseCase> cases = {
        {continuous(2), "12.5dB", true, 12.5f},
        {continuous(2), "  -3", true, -3.0f},
        {continuous(2), "1e3", true, 1000.0f},
        {continuous(2), "-0.5 dB", true, -0.5f},
        {continuous(2), "0x10", true, 16.0f},
        {continuous(2), "abc", false, 0.0f},
        {continuous(2), "", false, 0.0f},
        {continuous(2), "dB 3", false, 0.0f},
        {continuous(2), "-", false, 0.0f},
        {ofKind(params::ParameterKind::Switch), "On", false, 0.0f},
        {ofKind(params::ParameterKind::Switch), "1", true, 1.0f},
        {ofKind(params::ParameterKind::Switch), "0.2", true, 0.2f},
        {ofKind(params::ParameterKind::Integer), "2.5", true, 2.5f},
        {shelfChoice(), "100", true, 1.0f},
        {shelfChoice(), "50", true, 0.0f},
        {shelfChoice(), "100.0", true, 1.0f},
        {shelfChoice(), " 100", true, 1.0f},
        {shelfChoice(), "100 ", true, 1.0f},
        {shelfChoice(), "1", false, 0.0f},
        {shelfChoice(), "", false, 0.0f},
        {shelfChoice(), "50 Hz", false, 0.0f},  // a unit only where the list has one
        {shelfInHertz, "50 Hz", true, 0.0f},
        {shelfInHertz, "100hz", true, 1.0f},
        {shelfInHertz, " 100 HZ ", true, 1.0f},
        {shelfInHertz, "5e1 Hz", true, 0.0f},
        {shelfInHertz, "75 Hz", false, 0.0f},
        {shelfInHertz, "0.1 kHz", false, 0.0f},
        {shelfInHertz, "Hz", false, 0.0f},
        {labelsWithTheUnit, "Hz", true, 0.0f},
        {labelsWithTheUnit, "1 Hz", true, 1.0f},
        {labelsWithTheUnit, "1", true, 1.0f},
        {inHertz(), "3.5 kHz", true, 3500.0f},
        {inHertz(), "3.5k", true, 3500.0f},
        {inHertz(), "20 KHZ ", true, 20000.0f},
        {inHertz(), "3500 Hz", true, 3500.0f},
        {inHertz(), "3.5 kilohertz", true, 3.5f},
        {continuous(2), "3 k", true, 3.0f},  // a kilo only for hertz
        {ofKind(params::ParameterKind::Choice), "", false, 0.0f},
        {duplicateEntries, "100", true, 1.0f},
        {duplicateEntries, "", true, 3.0f},
        {duplicateEntries, "X", false, 0.0f},
    };
    for (const ParseCase& c : cases) {
        // A value that no case expects, so a write on failure shows up.
        float plain = -777.0f;
        EXPECT_EQ(params::parsePlainValue(c.param, c.text, plain), c.applies)
            << '"' << c.text << '"';
        EXPECT_EQ(plain, c.applies ? c.plain : -777.0f) << '"' << c.text << '"';
    }
}

TEST(ParsePlainValue, NaNTextsFailAndInfiniteOnesAreKept) {
    const params::ParameterDescriptor param = continuous(2);
    for (const char* text : {"nan", "NaN", "-nan", "nan(123)", "  NAN dB"}) {
        float plain = 4.0f;
        EXPECT_FALSE(params::parsePlainValue(param, text, plain)) << text;
        EXPECT_EQ(plain, 4.0f) << text;
    }
    float plain = 0.0f;
    ASSERT_TRUE(params::parsePlainValue(param, "inf", plain));
    EXPECT_EQ(plain, kInf);
    ASSERT_TRUE(params::parsePlainValue(param, "-Infinity", plain));
    EXPECT_EQ(plain, -kInf);
    // 1e400 is too large even for a double and reads as infinity. The -1e39 below fits a double
    // but not a float, so it takes the other path, the limit.
    ASSERT_TRUE(params::parsePlainValue(param, "1e400", plain));
    EXPECT_EQ(plain, kInf);
    // Finite but beyond float: limited to the largest float, never converted out of range.
    ASSERT_TRUE(params::parsePlainValue(param, "-1e39", plain));
    EXPECT_EQ(plain, -FLT_MAX);
}

// The null check has to come before the split by kind, since a choice compares text where the
// others read a number.
TEST(ParsePlainValue, NullTextFailsForEveryKind) {
    for (params::ParameterKind kind :
         {params::ParameterKind::Continuous, params::ParameterKind::Integer,
          params::ParameterKind::Switch, params::ParameterKind::Choice}) {
        float plain = 1.0f;
        EXPECT_FALSE(params::parsePlainValue(ofKind(kind), nullptr, plain));
        EXPECT_EQ(plain, 1.0f);
    }
}

}  // namespace
