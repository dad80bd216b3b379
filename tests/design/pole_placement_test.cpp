/*
 * Checks the three stages that place a bell's pole: the search, the crowding check and the
 * refinement. Most tests let a design job step until just before the stage under test, then call
 * that stage directly on the job's own model, placement and result. The search carries its
 * estimate between sub-steps in the placement state; the crowding check reads the stored poles and
 * leaves an index and a starting point there, which the refinement consumes as it updates the
 * poles. Bells count from 1 in calls, but their sections and poles are stored from 0.
 */
#include "design/pole_placement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "design/design_job.h"
#include "tests/design/design_fixtures.h"

namespace design {
namespace {

using testing_support::flatSettings;
using testing_support::withBand;

// Scales the logarithm of z to hertz: an angle of pi becomes 22050.
constexpr double kLogToHz = 7018.732990352584;

Complex poleOf(const DesignJob& job, int k) {
    return {job.result.poles[k][0], job.result.poles[k][1]};
}

// Log magnitude becomes the real part and angle the imaginary part, so poles inside the unit
// circle get a negative real part. For z = 0.93265 + 0.12057i, |z| is about 0.9404 and its
// logarithm about -0.0614, giving about -431 Hz. A zero pole has no finite image, so callers must
// exclude it.
Complex sPlane(Complex z) { return Complex{std::log(abs(z)), arg(z)} * kLogToHz; }

// Maps the bells of `settings` and runs the six search sub-steps of `bell` on the job.
Complex searchedPole(DesignJob& job, const BandSettings& settings, int bell) {
    job.start(settings, kLoadResistanceOhms);
    while (job.stepIndex < kFirstPoleStep) job.step();
    Complex z;
    // The sub-steps must run in order on the same estimate, since each continues from what the
    // last one left there. The value kept is that of the final call.
    for (int k = 0; k < 6; ++k)
        z = searchPole(job.model.sections, job.placement.poleEstimate, bell, k, kDefaultPoleLimits);
    return z;
}

TEST(PoleSearch, MidBellBoostAndCutLandOnTheirDominantPoles) {
    struct Case {
        double gain, sigma, frequency, zRe, zIm;
    };
    const Case cases[] = {
        {6.0, -431.2, 902.3, 0.93265, 0.12057},
        {-6.0, -821.3, 570.5, 0.0, 0.0},  // z not given; checked in the s-plane only
    };
    for (const Case& c : cases) {
        DesignJob job;
        const Complex z = searchedPole(job, withBand(flatSettings(), 2, c.gain, 1000.0, 0.5), 2);
        const Complex s = sPlane(z);
        EXPECT_NEAR(s.re, c.sigma, 0.1) << c.gain;
        EXPECT_NEAR(s.im, c.frequency, 0.1) << c.gain;
        // A zero zRe marks a case without z-plane reference values.
        if (c.zRe != 0.0) {
            EXPECT_NEAR(z.re, c.zRe, 1e-5);
            EXPECT_NEAR(z.im, c.zIm, 1e-5);
        }
        // The search is exactly what the design job stores for that bell.
        DesignJob full;
        // Only one bell is active, so no other cut pole can crowd it and refinement cannot alter
        // the searched pole. That is why exact equality can be expected; bell 2 is stored at index
        // 1.
        ASSERT_TRUE(full.runToCompletion(withBand(flatSettings(), 2, c.gain, 1000.0, 0.5),
                                         kLoadResistanceOhms));
        EXPECT_EQ(poleOf(full, 1).re, z.re);
        EXPECT_EQ(poleOf(full, 1).im, z.im);
    }
}

TEST(PoleSearch, OnlyTheLastSubStepReturnsThePole) {
    DesignJob job;
    job.start(withBand(flatSettings(), 1, 4.0, 120.0, 0.3), kLoadResistanceOhms);
    while (job.stepIndex < kFirstPoleStep) job.step();
    for (int k = 0; k < 5; ++k) {
        const Complex z =
            searchPole(job.model.sections, job.placement.poleEstimate, 1, k, kDefaultPoleLimits);
        EXPECT_EQ(z.re, 0.0);
        EXPECT_EQ(z.im, 0.0);
    }
    const Complex z =
        searchPole(job.model.sections, job.placement.poleEstimate, 1, 5, kDefaultPoleLimits);
    // A radius above 0.99 means a real part above about -70.5 Hz, as 7018.73 times ln 0.99 shows,
    // which suits a bell tuned as low as 120 Hz. Staying below 1 keeps the resonator stable.
    EXPECT_GT(abs(z), 0.99);
    EXPECT_LT(abs(z), 1.0);
}

TEST(PoleSearch, BellAtZeroDecibelsReturnsZeroAndKeepsTheEstimate) {
    DesignJob job;
    job.start(flatSettings(), kLoadResistanceOhms);
    while (job.stepIndex < kFirstPoleStep) job.step();
    // An arbitrary marker: a sub-step that wrote to the estimate of an unused bell would change
    // it.
    job.placement.poleEstimate = Complex{-123.0, 456.0};
    for (int k = 0; k < 6; ++k) {
        const Complex z =
            searchPole(job.model.sections, job.placement.poleEstimate, 3, k, kDefaultPoleLimits);
        EXPECT_EQ(z.re, 0.0);
        EXPECT_EQ(z.im, 0.0);
        EXPECT_EQ(job.placement.poleEstimate.re, -123.0);
        EXPECT_EQ(job.placement.poleEstimate.im, 456.0);
    }
}

// A cut bell's pole function carries the other cut bells' loading; a boost bell's does not.
TEST(PoleFunction, OnlyCutBellsSeeTheOtherCutBells) {
    DesignJob alone, together;
    // A negative pot position means cut. Both jobs hold the same bell 2, and only the second also
    // cuts bell 1.
    alone.model.sections[1] = {-0.5, 0.1, 0.5};
    together.model.sections[1] = {-0.5, 0.1, 0.5};
    together.model.sections[0] = {-0.4, 0.3, 0.5};
    const Complex f{-300.0, 800.0};
    const Complex a = bellPoleFunction(alone.model.sections, 2, f);
    const Complex b = bellPoleFunction(together.model.sections, 2, f);
    EXPECT_GT(abs(a - b), 1e-6 * abs(a));

    // Bell 2 now boosts while bell 1 is still cut in one job. Exact equality shows that the other
    // bell does not enter the calculation at all, rather than merely having a small effect.
    alone.model.sections[1].potPosition = 0.5;
    together.model.sections[1].potPosition = 0.5;
    const Complex c = bellPoleFunction(alone.model.sections, 2, f);
    const Complex d = bellPoleFunction(together.model.sections, 2, f);
    EXPECT_EQ(c.re, d.re);
    EXPECT_EQ(c.im, d.im);
}

// Poles are set directly so the crowding rule is seen on its own.
TEST(ConflictCheck, SelectsTheHigherOfTwoCrowdedCutPoles) {
    // Here 1 - |p| is about 0.0448, so the crowding radius is about 0.0157. The next pole lies
    // only about 0.0002 away, while the far one is about 0.6 away.
    const Complex near{0.95, 0.1};
    const Complex nearToo{0.9502, 0.1001};  // within 0.35 (1 - |p|) of `near`
    const Complex far{0.5, 0.5};
    struct Case {
        const char* name;
        double pot[3];
        Complex poles[3];
        // Storage index of the pole to refine, or -1 for none. Of a crowded pair the later bell is
        // chosen, so bells 1 and 3 give 2.
        int expected;
    };
    const Case cases[] = {
        {"bells 1 and 2 cut", {-0.5, -0.5, 0.5}, {near, nearToo, far}, 1},
        {"bells 1 and 3 cut", {-0.5, 0.5, -0.5}, {near, far, nearToo}, 2},
        {"bells 2 and 3 cut", {0.5, -0.5, -0.5}, {far, near, nearToo}, 2},
        {"all cut, 1 and 2 crowd", {-0.5, -0.5, -0.5}, {near, nearToo, far}, 1},
        {"far apart", {-0.5, -0.5, -0.5}, {near, far, Complex{0.2, 0.1}}, -1},
        {"boost never refined", {-0.5, 0.5, 0.5}, {near, nearToo, nearToo}, -1},
        {"only bell 3 cut", {0.5, 0.5, -0.5}, {near, nearToo, nearToo}, -1},
        {"zero pole ignored", {-0.5, -0.5, 0.5}, {Complex{}, Complex{}, far}, -1},
    };
    for (const Case& c : cases) {
        DesignJob job;
        for (int k = 0; k < 3; ++k) {
            job.model.sections[k].potPosition = c.pot[k];
            job.result.poles[k][0] = c.poles[k].re;
            job.result.poles[k][1] = c.poles[k].im;
        }
        checkConflicts(job.model.sections, job.result.poles, job.placement, kDefaultPoleLimits);
        EXPECT_EQ(job.placement.refineIndex, c.expected) << c.name;
        for (int k = 0; k < 3; ++k) {
            // Other entries are expected to be zero, which also keeps this check from taking the
            // logarithm of a zero pole.
            const bool cutPole = c.pot[k] < 0.0 && abs(c.poles[k]) > 0.0;
            const Complex expected = cutPole ? sPlane(c.poles[k]) : Complex{};
            EXPECT_NEAR(job.placement.poleSPlane[k].re, expected.re, 1e-9) << c.name << " " << k;
            EXPECT_NEAR(job.placement.poleSPlane[k].im, expected.im, 1e-9) << c.name << " " << k;
        }
        if (c.expected >= 0) {
            const Complex s = sPlane(c.poles[c.expected]);
            // Refinement starts at the same frequency but with 0.8 of the real part, nearer the
            // imaginary axis. For the pole 0.9502 + 0.1001i, that moves the real part from about
            // -319.8 to -255.8 Hz.
            EXPECT_NEAR(job.placement.refinePoint.re, 0.8 * s.re, 1e-9) << c.name;
            EXPECT_NEAR(job.placement.refinePoint.im, s.im, 1e-9) << c.name;
        }
    }
}

// Two cut bells tuned close together share one coupled pole, so the second is refined with the
// first divided out. Newton may land on a complex pole (stored) or on a real one (rejected: the
// searched pole stays); either way it ends within the twelve refinement steps.
TEST(PoleRefinement, CrowdedCutPoleEndsInsideTheAcceptedRegionOrKeepsTheSearch) {
    struct Case {
        double lowGain, lowFrequency, midGain, midFrequency;
        // Whether refinement replaces the searched pole or leaves it as it was.
        bool moves;
    };
    const Case cases[] = {
        {-1.0, 700.0, -2.0, 750.0, true},
        {-6.0, 600.0, -6.0, 600.0, false},
    };
    for (const Case& c : cases) {
        BandSettings s = flatSettings();
        s = withBand(s, 1, c.lowGain, c.lowFrequency, 0.5);
        s = withBand(s, 2, c.midGain, c.midFrequency, 0.5);
        DesignJob job;
        job.start(s, kLoadResistanceOhms);
        while (job.stepIndex <= kConflictStep) job.step();
        ASSERT_EQ(job.placement.refineIndex, 1) << c.lowFrequency;
        const Complex searched = poleOf(job, 1);
        // A negative index signals that refinement has ended, whether its result was stored or
        // rejected.
        for (int i = 0; i < 12 && job.placement.refineIndex >= 0; ++i)
            refinePole(job.model.sections, job.placement, job.result.poles, kDefaultPoleLimits);
        EXPECT_EQ(job.placement.refineIndex, -1);
        const Complex refined = poleOf(job, 1);
        // A rejected result must leave the stored pole untouched, so the difference is then
        // exactly zero.
        EXPECT_EQ(abs(refined - searched) > 0.0, c.moves) << c.lowFrequency;
        const Complex sr = sPlane(refined);
        // These bounds apply to both outcomes. The last one rules out a real pole, and the upper
        // limit on the real part keeps the pole strictly inside the unit circle.
        EXPECT_GT(sr.re, -8500.0);
        EXPECT_LT(sr.re, -0.3);
        EXPECT_GT(sr.im, 0.1);
    }
}

}  // namespace
}  // namespace design
