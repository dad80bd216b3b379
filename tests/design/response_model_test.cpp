#include "design/response_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "design/analysis_grid.h"
#include "design/design_job.h"

namespace design {
namespace {

double decibels(Complex x) { return 20.0 * std::log10(abs(x)); }
double degrees(Complex x) { return arg(x) * 180.0 / M_PI; }

constexpr SectionSetting kFlatSections[3] = {{0.0, 0.25, 0.5}, {0.0, 0.25, 0.5}, {0.0, 0.25, 0.5}};

Complex flatResponse(double f) {
    return responseAt(f, kFlatSections, 0, ShelfControl{}, ShelfControl{}, kLoadResistanceOhms);
}

TEST(ResponseModel, FlatTargetIsFlatAcrossTheAudioBand) {
    double worstDb = 0.0;
    double worstPhase = 0.0;
    for (int g = 0; g < kGridPointCount; ++g) {
        const double f = gridFrequency(g);
        const Complex t = flatResponse(f);
        if (f >= 10.0) worstDb = std::fmax(worstDb, std::fabs(decibels(t)));
        if (f >= 20.0 - 1e-9 && f <= 20000.0 + 1e-9)
            worstPhase = std::fmax(worstPhase, std::fabs(degrees(t)));
    }
    EXPECT_LT(worstDb, 0.01);
    // The phase is largest at the 20 Hz edge, from the input coupling.
    EXPECT_LT(worstPhase, 1.08);
    EXPECT_NEAR(std::fabs(degrees(flatResponse(20.0))), 1.07, 0.005);

    EXPECT_NEAR(decibels(flatResponse(1.0)), -0.73, 0.005);
    EXPECT_NEAR(decibels(flatResponse(0.03)), -16.4, 0.05);
}

TEST(ResponseModel, LoadScalesChainByDivider) {
    // The load enters once as the L / (L + 100) divider and, very weakly, in the output
    // stage's noise gain (a few parts in 1e6 at the top of the band), so against an open
    // output B(10 k) is 10000 / 10100 of B.
    const SectionSetting bells[3] = {{0.3, 0.2, 0.5}, {-0.4, 0.1, 0.7}, {0.0, 0.25, 0.5}};
    for (double f : {50.0, 1000.0, 15000.0}) {
        const ModelPoint p = modelPoint(Complex{0.0, f});
        const Complex loaded = chainResponse(p, bells, 10000.0, nullptr, nullptr);
        const Complex open = chainResponse(p, bells, 1e15, nullptr, nullptr);
        const Complex ratio = loaded / open;
        EXPECT_NEAR(ratio.re, 10000.0 / 10100.0, 1e-5) << f;
        EXPECT_NEAR(ratio.im, 0.0, 1e-5) << f;
    }
}

TEST(ResponseModel, BellSignChoosesBoostOrCut) {
    // The same section at +u and -u: a peak in the boost path and a dip in the cut path, of
    // nearly the same depth around the mid bell's resonance.
    SectionSetting boost[3] = {{0.0, 0.25, 0.5}, {0.5, 0.11, 0.5}, {0.0, 0.25, 0.5}};
    SectionSetting cut[3] = {{0.0, 0.25, 0.5}, {-0.5, 0.11, 0.5}, {0.0, 0.25, 0.5}};
    const double f0 = nominalResonanceHz(2, 1600.0 + 100000.0 * 0.11);
    const auto rel = [&](const SectionSetting(&s)[3]) {
        return decibels(responseAt(f0, s, 0, {}, {}, kLoadResistanceOhms) / flatResponse(f0));
    };
    EXPECT_GT(rel(boost), 5.0);
    EXPECT_LT(rel(cut), -5.0);
    EXPECT_NEAR(rel(boost), -rel(cut), 0.1);
}

class GridTargetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        job = std::make_unique<DesignJob>();
        job->model.basisTable = &sharedBasisTable();
        job->model.sections[0] = {0.4, 0.3, 0.2};
        job->model.sections[1] = {-0.6, 0.05, 0.7};
        job->model.sections[2] = {0.8, 0.5, 0.5};
        const ShelfControl low = shelfControls(3.0, 1);
        const ShelfControl high = shelfControls(-4.0, 2);
        job->model.lowShelfRange = 1;
        job->model.lowShelfControl[0] = low.even;
        job->model.lowShelfControl[1] = low.odd;
        job->model.highShelfControl[0] = high.even;
        job->model.highShelfControl[1] = high.odd;
        for (auto& flag : job->model.bandChanged) flag = 1;
        job->model.shelvesChanged = 1;
        refreshSectionTerms(job->model);
    }
    Complex direct(int g) const {
        return responseAt(gridFrequency(g), job->model.sections, job->model.lowShelfRange,
                          {job->model.lowShelfControl[0], job->model.lowShelfControl[1]},
                          {job->model.highShelfControl[0], job->model.highShelfControl[1]},
                          job->model.loadResistance);
    }
    std::unique_ptr<DesignJob> job;
};

// The grid's points, their amplifier and node terms and the chain's point terms come from the
// shared table; worked out afresh they must give the very same target.
TEST_F(GridTargetTest, MatchesUncachedResponseAtEveryGridPointBitForBit) {
    for (int g = 0; g < kGridPointCount; ++g) {
        const Complex t = gridTarget(job->model, g);
        const Complex d = direct(g);
        EXPECT_EQ(t.re, d.re) << g;
        EXPECT_EQ(t.im, d.im) << g;
    }
}

TEST_F(GridTargetTest, UnchangedBandsAndShelvesAreReadFromCaches) {
    constexpr int g = 150;
    const Complex first = gridTarget(job->model, g);

    // With every flag clear, settings that moved are not looked at: the caches answer.
    for (auto& flag : job->model.bandChanged) flag = 0;
    job->model.shelvesChanged = 0;
    job->model.sections[0].frequencyPosition = 0.9;
    job->model.sections[1].shape = 0.1;
    job->model.lowShelfControl[0] = 0.0;
    const Complex cached = gridTarget(job->model, g);
    EXPECT_EQ(cached.re, first.re);
    EXPECT_EQ(cached.im, first.im);

    // Raising the mid bell's flag (band 2) refreshes that bell only; once the other moved
    // settings are put back, the result agrees with the direct evaluation.
    job->model.bandChanged[2] = 1;
    job->model.sections[0].frequencyPosition = 0.3;
    refreshSectionTerms(job->model);
    job->model.lowShelfControl[0] = shelfControls(3.0, 1).even;
    const Complex refreshed = gridTarget(job->model, g);
    const Complex d = direct(g);
    EXPECT_NEAR(refreshed.re, d.re, 1e-13 * abs(d));
    EXPECT_NEAR(refreshed.im, d.im, 1e-13 * abs(d));
    EXPECT_NE(refreshed.re, first.re);
}

TEST_F(GridTargetTest, BellAtZeroLeavesItsCacheEntriesAlone) {
    constexpr int g = 120;
    job->model.sectionCache[g][2][0] = Complex{123.0, 456.0};
    job->model.sections[2].potPosition = 0.0;
    gridTarget(job->model, g);
    EXPECT_EQ(job->model.sectionCache[g][2][0].re, 123.0);
    EXPECT_EQ(job->model.sectionCache[g][2][0].im, 456.0);
    EXPECT_NE(job->model.sectionCache[g][0][0].re, 0.0);  // an active changed bell was stored
}

}  // namespace
}  // namespace design
