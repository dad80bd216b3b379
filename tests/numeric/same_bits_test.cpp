// Every target computes the same bits: each function's results over the seeded sweep, hashed,
// against the hashes computed natively (elementary_hashes.inc), where the accuracy test checks
// the same arguments against MPFR. sincos against sin and cos over the same arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "numeric/elementary.h"
#include "tests/numeric/elementary_sweep.h"

namespace {

using numeric_test::Function;

struct ExpectedHash {
    const char* function;
    std::uint64_t hash;
};

constexpr ExpectedHash kExpected[] = {
#include "tests/numeric/elementary_hashes.inc"
};

// FNV-1a over the results' bits, in sweep order.
std::uint64_t hashOf(Function f) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const auto& args :
         numeric_test::sweep(f, numeric_test::kHashedCount, numeric_test::kHashedSeed)) {
        const std::uint64_t bits = numeric_test::resultBits(f, args);
        for (int i = 0; i < 8; ++i) {
            h ^= (bits >> (8 * i)) & 0xff;
            h *= 0x100000001b3ULL;
        }
    }
    return h;
}

TEST(ElementarySameBits, EveryFunctionsResultsHashAsNatively) {
    std::string actual;
    bool allEqual = true;
    for (Function f : numeric_test::kAllFunctions) {
        const std::uint64_t h = hashOf(f);
        char line[96];
        std::snprintf(line, sizeof line, "    {\"%s\", 0x%016llxULL},\n", numeric_test::nameOf(f),
                      static_cast<unsigned long long>(h));
        actual += line;
        bool found = false;
        for (const auto& e : kExpected) {
            if (std::strcmp(e.function, numeric_test::nameOf(f)) == 0) {
                found = true;
                EXPECT_EQ(e.hash, h)
                    << numeric_test::nameOf(f) << " computes other bits than natively";
                allEqual = allEqual && e.hash == h;
            }
        }
        EXPECT_TRUE(found) << numeric_test::nameOf(f) << " has no expected hash";
        allEqual = allEqual && found;
    }
    // What to write into elementary_hashes.inc after a deliberate change, once the accuracy test
    // has passed natively on the new results.
    if (!allEqual) std::printf("the hashes of this target:\n%s", actual.c_str());
}

// The float functions' arguments are floats (a compiler that dropped the rounding of the sweep's
// conversions would test other arguments on each target).
TEST(ElementarySameBits, TheFloatFunctionsArgumentsAreFloats) {
    for (Function f : {Function::kLogf, Function::kPowf}) {
        for (const auto& args :
             numeric_test::sweep(f, numeric_test::kHashedCount, numeric_test::kHashedSeed)) {
            ASSERT_EQ(args.a, static_cast<double>(static_cast<float>(args.a))) << args.domain;
            ASSERT_EQ(args.b, static_cast<double>(static_cast<float>(args.b))) << args.domain;
        }
    }
}

TEST(ElementarySameBits, SincosGivesTheBitsOfSinAndCos) {
    for (const auto& args : numeric_test::sweep(Function::kSin, numeric_test::kHashedCount, 7)) {
        double s;
        double c;
        numeric::sincos(args.a, &s, &c);
        const double s1 = numeric::sin(args.a);
        const double c1 = numeric::cos(args.a);
        ASSERT_EQ(0, std::memcmp(&s, &s1, sizeof s)) << "sin " << args.domain << " " << args.a;
        ASSERT_EQ(0, std::memcmp(&c, &c1, sizeof c)) << "cos " << args.domain << " " << args.a;
    }
}

}  // namespace
