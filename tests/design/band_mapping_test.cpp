/*
 * Drives the mapping from a bell's gain, frequency and shape settings to the control positions of
 * its circuit section. The mapping runs as four sub-steps that must be called in order, since
 * working values pass from one to the next in the job. The results are then judged through the
 * response model: the mapped sections must give the requested lift in dB. Other tests cover the
 * cases that do not follow the usual path, such as zero gain, a frequency beyond the range and a
 * gain that cannot be reached.
 */
#include "design/band_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "design/design_job.h"
#include "design/response_model.h"

namespace design {
namespace {

double decibels(Complex x) { return 20.0 * std::log10(abs(x)); }

// Bells count from 1 in the settings but their sections from 0, so bell 2 is read back from
// sections[1]. The other two bells get zero gain, which leaves the lift to the bell under test.
std::unique_ptr<DesignJob> jobFor(int bell, double gain, double frequency, double shape) {
    auto job = std::make_unique<DesignJob>();
    for (int i = 1; i <= 3; ++i) job->settingsCopy.bands[i] = {0.0, 1000.0, 0.5};
    job->settingsCopy.bands[bell] = {gain, frequency, shape};
    return job;
}

void runMapping(DesignJob& job, int bell) {
    for (int k = 0; k < 4; ++k) mapBand(job.settingsCopy, job.mapping, job.model.sections, bell, k);
}

// Full response with the job's sections, flat shelves, relative to flat settings, in dB.
double liftDb(const DesignJob& job, double f) {
    // Dividing by the same network at rest cancels the loss and shelf response common to both,
    // leaving the bells' own lift.
    constexpr SectionSetting flat[3] = {};
    const Complex t = responseAt(f, job.model.sections, 0, {}, {}, kLoadResistanceOhms);
    const Complex t0 = responseAt(f, flat, 0, {}, {}, kLoadResistanceOhms);
    return decibels(t / t0);
}

TEST(BandMapping, MidBellSixDbBoostAndCut) {
    struct Case {
        double gain;
        double potPosition;
        double atCentre;  // dB at 1000 Hz
    };
    // Position 0.11424 means a resistance of 1600 + 100000 * 0.11424 = 13024 ohms. Boost and cut
    // share it and differ in the sign of the pot position.
    const Case cases[] = {{6.0, 0.47567, 6.0}, {-6.0, -0.47572, -6.0}};
    for (const Case& c : cases) {
        auto job = jobFor(2, c.gain, 1000.0, 0.5);
        runMapping(*job, 2);
        const SectionSetting& s = job->model.sections[1];
        EXPECT_NEAR(s.potPosition, c.potPosition, 5e-6) << c.gain;
        EXPECT_NEAR(s.frequencyPosition, 0.11424, 5e-6) << c.gain;
        EXPECT_EQ(s.shape, 0.5);
        EXPECT_NEAR(liftDb(*job, 1000.0), c.atCentre, 0.005) << c.gain;
        // The other bells stay untouched.
        EXPECT_EQ(job->model.sections[0].potPosition, 0.0);
        EXPECT_EQ(job->model.sections[2].potPosition, 0.0);
    }
}

// The centre gain alone would not reveal a wrong bandwidth; the lift one octave to each side does.
TEST(BandMapping, MidBellBoostSkirtsAtOctaves) {
    auto job = jobFor(2, 6.0, 1000.0, 0.5);
    runMapping(*job, 2);
    EXPECT_NEAR(liftDb(*job, 500.0), 2.58, 0.01);
    EXPECT_NEAR(liftDb(*job, 2000.0), 2.585, 0.002);
}

TEST(BandMapping, ZeroGainMapsToRestWithoutEvaluating) {
    auto job = jobFor(3, 0.0, 5000.0, 0.8);
    job->model.sections[2] = {0.3, 0.6, 0.1};
    job->mapping.mapResistance = 1234.0;  // working values that an evaluation would overwrite
    job->mapping.mapTargetRatio = 7.0;
    for (int k = 0; k < 4; ++k) {
        // Set again for each k, so every sub-step has to write the rest position by itself. The
        // frequency position goes to a fixed 0.25 whatever the 5000 Hz setting, while the shape
        // still follows the setting.
        job->model.sections[2] = {0.3, 0.6, 0.1};
        mapBand(job->settingsCopy, job->mapping, job->model.sections, 3, k);
        EXPECT_EQ(job->model.sections[2].potPosition, 0.0) << k;
        EXPECT_EQ(job->model.sections[2].frequencyPosition, 0.25) << k;
        EXPECT_EQ(job->model.sections[2].shape, 0.8) << k;
    }
    EXPECT_EQ(job->mapping.mapResistance, 1234.0);
    EXPECT_EQ(job->mapping.mapTargetRatio, 7.0);
}

TEST(BandMapping, SectionKeepsPreviousValueUntilLastSubStep) {
    auto job = jobFor(1, 4.0, 200.0, 0.5);
    job->model.sections[0] = {0.9, 0.9, 0.9};
    for (int k = 0; k < 3; ++k) {
        mapBand(job->settingsCopy, job->mapping, job->model.sections, 1, k);
        EXPECT_EQ(job->model.sections[0].potPosition, 0.9) << k;
    }
    // The target is a power ratio, so 4 dB is 10^(4/10), about 2.51.
    EXPECT_NEAR(job->mapping.mapTargetRatio, std::pow(10.0, 0.4), 1e-15);
    mapBand(job->settingsCopy, job->mapping, job->model.sections, 1, 3);
    EXPECT_NE(job->model.sections[0].potPosition, 0.9);
    EXPECT_NEAR(liftDb(*job, 200.0), 4.0, 0.05);
}

TEST(BandMapping, FrequencyCorrectionIsLimitedAndClamped) {
    struct Case {
        int bell;
        double frequency;
        double clampedPosition;
    };
    // The low bell cannot go below ~13 Hz (R above 101.6 k); the high bell cannot go above
    // ~25.7 kHz (R below 1600).
    const Case cases[] = {{1, 4.0, 1.0}, {3, 40000.0, 0.0}};
    for (const Case& c : cases) {
        auto job = jobFor(c.bell, -5.0, c.frequency, 0.5);
        mapBand(job->settingsCopy, job->mapping, job->model.sections, c.bell, 0);
        double r = job->mapping.mapResistance;
        for (int k = 1; k < 4; ++k) {
            mapBand(job->settingsCopy, job->mapping, job->model.sections, c.bell, k);
            // One sub-step may move the resistance by at most 7.5 percent either way. The working
            // resistance can leave the control's range; only the resulting position is clamped to
            // 0..1.
            const double ratio = job->mapping.mapResistance / r;
            EXPECT_GE(ratio, 0.925 - 1e-12) << c.bell << " " << k;
            EXPECT_LE(ratio, 1.075 + 1e-12) << c.bell << " " << k;
            r = job->mapping.mapResistance;
        }
        EXPECT_EQ(job->model.sections[c.bell - 1].frequencyPosition, c.clampedPosition) << c.bell;
        // The gain is still solved when the frequency is clamped, so a cut keeps its negative pot
        // position.
        EXPECT_LT(job->model.sections[c.bell - 1].potPosition, 0.0) << c.bell;
    }
}

TEST(BandMapping, UnreachableGainEndsBisectionNearFullTravel) {
    auto job = jobFor(2, 40.0, 1000.0, 0.5);
    runMapping(*job, 2);
    // Halving a bracket from 0 to 1 approaches full travel without reaching it; 27 halvings leave
    // about 7.5e-9.
    EXPECT_NEAR(job->model.sections[1].potPosition, 1.0, 1e-8);
    EXPECT_LT(job->model.sections[1].potPosition, 1.0);
}

TEST(BandMapping, BellAloneIsUnityAtZeroPotAndPeaksWhereOffsetVanishes) {
    for (int bell = 1; bell <= 3; ++bell) {
        for (bool cut : {false, true}) {
            for (double x : {30.0, 700.0, 9000.0}) {
                EXPECT_NEAR(bellAlonePowerRatio(bell, x, 20000.0, cut, 0.0, 0.4), 1.0, 1e-12)
                    << bell << " " << cut << " " << x;
            }
        }
    }
    // The mapped mid bell's peak is at 1000 Hz: its offset is small against the slope.
    auto job = jobFor(2, 6.0, 1000.0, 0.5);
    runMapping(*job, 2);
    // Turns the position back into ohms, the inverse of the mapping's last step.
    const double r = 1600.0 + 100000.0 * job->model.sections[1].frequencyPosition;
    const double c = job->model.sections[1].potPosition;
    const double atPeak = peakOffset(2, 1000.0, r, false, c, 0.5);
    const double detuned = peakOffset(2, 1000.0, 1.01 * r, false, c, 0.5);
    // The offset is judged against the one a 1 percent detuning causes. As it is nearly linear
    // close to zero, a factor of 1e-3 puts the resistance within about 1e-5 of the exact peak,
    // some 0.13 ohms here.
    EXPECT_LT(std::fabs(atPeak), 1e-3 * std::fabs(detuned));
}

}  // namespace
}  // namespace design
