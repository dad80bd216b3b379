#include "platform/isa.h"

#include <gtest/gtest.h>

#include <string>

// platform/isa.h against what the build was configured for: a family the header missed would
// leave the target on the portable code, and a wide unit the header and CMake disagree on would
// build empty units or never pick the built ones; either gives the same bits and shows only as
// lost speed, so no output test would notice.
namespace {

TEST(Isa, FamilyAndWideUnitAreThoseTheBuildIsConfiguredFor) {
    const std::string family = ORVANE_EXPECTED_FAMILY;
    EXPECT_EQ(ORVANE_ISA_ARM64, family == "arm64" ? 1 : 0);
    EXPECT_EQ(ORVANE_ISA_ARMHF, family == "armhf" ? 1 : 0);
    EXPECT_EQ(ORVANE_ISA_X86_64, family == "x86_64" ? 1 : 0);
    EXPECT_EQ(ORVANE_ISA_OTHER, family == "other" ? 1 : 0);
    EXPECT_EQ(ORVANE_WIDE_UNIT, ORVANE_EXPECTED_WIDE_UNIT);
    // This unit is built for the baseline.
    EXPECT_EQ(ORVANE_WIDE_BUILD, 0);
}

}  // namespace
