#include "plugin/float_mode.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <stdexcept>

namespace {

// Kept out of the optimiser's reach so the product is computed at run time, under the mode.
volatile double tiny = DBL_MIN;
volatile double half = 0.5;

double denormalProduct() { return tiny * half; }

void throwInsideGuard() {
    plugin::ScopedFlushToZero guard;
    throw std::runtime_error("leaves the block");
}

}  // namespace

TEST(FloatMode, DenormalProductFlushesOnlyInsideGuard) {
    const std::uint64_t before = platform::readFloatControl();
    EXPECT_GT(denormalProduct(), 0.0);
    {
        plugin::ScopedFlushToZero guard;
        EXPECT_EQ(platform::readFloatControl() & platform::flushToZeroBits(),
                  platform::flushToZeroBits());
        EXPECT_EQ(denormalProduct(), 0.0);
    }
    EXPECT_GT(denormalProduct(), 0.0);
    // Only the control bits are compared: some registers also hold sticky status flags.
    EXPECT_EQ(platform::readFloatControl() & platform::flushToZeroBits(),
              before & platform::flushToZeroBits());
}

TEST(FloatMode, RestoredWhenAnExceptionLeavesTheBlock) {
    const std::uint64_t before = platform::readFloatControl() & platform::flushToZeroBits();
    EXPECT_THROW(throwInsideGuard(), std::runtime_error);
    EXPECT_EQ(platform::readFloatControl() & platform::flushToZeroBits(), before);
    EXPECT_GT(denormalProduct(), 0.0);
}
