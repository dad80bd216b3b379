// The Turtle writer's own rules: numbers that read back as exactly the float they came from,
// whichever way a host's parser rounds, and symbols LV2 accepts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "lv2/lv2_turtle.h"

namespace {

TEST(Lv2Turtle, NumbersReadBackAsTheirFloat) {
    const struct {
        float value;
        const char* text;
    } known[] = {{0.0f, "0.0"},         {-24.0f, "-24.0"}, {0.2f, "0.2"},   {0.05f, "0.05"},
                 {20000.0f, "20000.0"}, {1e-42f, "1e-42"}, {-0.5f, "-0.5"}, {3.4e38f, "3.4e+38"}};
    for (const auto& k : known) EXPECT_EQ(lv2::turtleNumber(k.value), k.text) << k.value;
    std::mt19937 random(5);
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t bits = random();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        if (!(v == v) || v - v != 0.0f) continue;  // NaN and infinities have no plain number
        const std::string text = lv2::turtleNumber(v);
        ASSERT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
        ASSERT_EQ(static_cast<float>(std::strtod(text.c_str(), nullptr)), v) << text;
        // Turtle reads digits alone as an integer: every number has a point or an exponent.
        ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
    }
    EXPECT_EQ(lv2::turtleNumber(std::numeric_limits<float>::infinity()),
              "\"INF\"^^<http://www.w3.org/2001/XMLSchema#double>");
}

TEST(Lv2Turtle, SymbolsAndStringsAreValidTurtle) {
    EXPECT_EQ(lv2::portSymbol("Cg"), "Cg");
    EXPECT_EQ(lv2::portSymbol("high_2"), "high_2");
    EXPECT_EQ(lv2::portSymbol("a-b c"), "a_b_c");
    EXPECT_EQ(lv2::portSymbol("2nd"), "_2nd");
    EXPECT_EQ(lv2::portSymbol(""), "_");
    EXPECT_EQ(lv2::portSymbol("gain\xC3\xA9"), "gain__");
    EXPECT_EQ(lv2::turtleString("say \"hi\"\\\n"), "\"say \\\"hi\\\"\\\\\\n\"");
}

}  // namespace
