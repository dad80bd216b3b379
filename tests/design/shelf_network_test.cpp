/*
 * Holds the shelf network's response to known values: the closed form it reduces to with both
 * shelves flat, and the lift each shelf gives at set frequencies. Network terms depend on
 * frequency, shelf controls on gain and row, and shelfResponse combines the two.
 */
#include "design/shelf_network.h"

#include <gtest/gtest.h>

#include <cmath>

namespace design {
namespace {

double decibels(Complex x) { return 20.0 * std::log10(abs(x)); }

TEST(ShelfNetwork, FlatShelvesGiveNetworkClosedForm) {
    // With zero controls the range must not matter, so both ranges share one expected value.
    for (double f : {0.03, 50.0, 1000.0, 22050.0}) {
        const NetworkTerms n = networkTerms(f);
        const Complex expected = n.n[5] / (1.0 - n.n[6]);
        for (int range : {0, 1}) {
            const Complex s =
                shelfResponse(n, range, shelfControls(0.0, range), shelfControls(0.0, 2));
            EXPECT_DOUBLE_EQ(s.re, expected.re);
            EXPECT_DOUBLE_EQ(s.im, expected.im);
        }
    }
    const ShelfControl zero = shelfControls(0.0, 1);
    EXPECT_EQ(zero.even, 0.0);
    EXPECT_EQ(zero.odd, 0.0);
}

// S at f for one shelf at `gain`, relative to flat S, in dB.
double shelfLift(int row, double gain, double f) {
    const NetworkTerms n = networkTerms(f);
    // For the high shelf the low one stays flat, where either range would do.
    const int range = row == 2 ? 0 : row;
    const ShelfControl low = row == 2 ? ShelfControl{} : shelfControls(gain, row);
    const ShelfControl high = row == 2 ? shelfControls(gain, 2) : ShelfControl{};
    const Complex s = shelfResponse(n, range, low, high);
    const Complex flat = shelfResponse(n, range, ShelfControl{}, ShelfControl{});
    return decibels(s / flat);
}

TEST(ShelfNetwork, ShelfCalibration) {
    struct Case {
        int row;  // 0 low shelf at 50 Hz, 1 at 100 Hz, 2 high shelf
        double frequency;
        double liftAtSixDb;
    };
    // Each shelf gives half its decibels at its corner, such as 3 of 6 dB at 50 Hz for row 0, and
    // the full gain further out.
    const Case cases[] = {
        {0, 20.0, 6.0},  {0, 50.0, 3.0},    {1, 20.0, 6.0},
        {1, 100.0, 3.0}, {2, 10000.0, 3.0}, {2, 20000.0, 6.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(shelfLift(c.row, 6.0, c.frequency), c.liftAtSixDb, 0.0005)
            << "row " << c.row << " at " << c.frequency << " Hz";
        EXPECT_NEAR(shelfLift(c.row, -6.0, c.frequency), -c.liftAtSixDb, 0.0005)
            << "cut, row " << c.row << " at " << c.frequency << " Hz";
    }
}

}  // namespace
}  // namespace design
