#include "design/bell_section.h"

#include <gtest/gtest.h>

#include <cmath>

namespace design {
namespace {

// |actual - expected| within `relative` of |expected|, for each part separately.
void expectNear(Complex actual, Complex expected, double relative, const char* what) {
    EXPECT_NEAR(actual.re, expected.re, relative * std::fabs(expected.re)) << what;
    EXPECT_NEAR(actual.im, expected.im, relative * std::fabs(expected.im)) << what;
}

TEST(BellSection, AmplifierModelsAt1kHz) {
    const ModelPoint p = modelPoint(Complex{0.0, 1000.0});
    expectNear(p.s, Complex{0.0, 6283.185307179586}, 1e-15, "s");
    expectNear(p.opampA, Complex{9.99883e-6, 1.66674e-5}, 1e-5, "opampA");
    expectNear(p.opampB, Complex{4.31400e-6, 2.90614e-4}, 1e-5, "opampB");

    const ModelPoint ideal = idealPoint(Complex{0.0, 1000.0});
    EXPECT_EQ(ideal.opampA.re, 0.0);
    EXPECT_EQ(ideal.opampA.im, 0.0);
    EXPECT_EQ(ideal.opampB.re, 0.0);
    EXPECT_EQ(ideal.opampB.im, 0.0);
}

TEST(BellSection, MidBellAt1kHzWithRealAndIdealAmplifiers) {
    const SectionSetting setting{0.7, 0.1, 0.5};  // potPosition plays no part here
    const SectionResponse real = sectionModel(modelPoint(Complex{0.0, 1000.0}), 2, setting);
    expectNear(real.transfer, Complex{2.436867, 0.650295}, 1e-6, "transfer");
    expectNear(real.admittance, Complex{8.46077e-5, 2.58585e-6}, 1e-5, "admittance");

    const SectionResponse ideal = sectionModel(idealPoint(Complex{0.0, 1000.0}), 2, setting);
    expectNear(ideal.transfer, Complex{2.437479, 0.650209}, 1e-6, "ideal transfer");

    SectionSetting otherPot = setting;
    otherPot.potPosition = -0.2;
    const SectionResponse same = sectionModel(modelPoint(Complex{0.0, 1000.0}), 2, otherPot);
    EXPECT_EQ(same.transfer.re, real.transfer.re);
    EXPECT_EQ(same.admittance.im, real.admittance.im);
}

TEST(BellSection, CapacitorProductsAndNominalResonance) {
    EXPECT_NEAR(capacitorProduct(1), 1.496e-14, 1e-28);
    EXPECT_NEAR(capacitorProduct(2), 1.496e-16, 1e-30);
    EXPECT_NEAR(capacitorProduct(3), 1.496e-17, 1e-31);
    // f0 = 1 / (2 pi R sqrt(Cn Cp)): the mid bell at R = 11600 ohms resonates near 1127 Hz.
    const double f0 = nominalResonanceHz(2, 11600.0);
    EXPECT_NEAR(f0, 1.0 / (2.0 * M_PI * 11600.0 * std::sqrt(220e-9 * 680e-12)), 1e-9);
}

TEST(BellSection, PointAtZeroFrequencyStaysFinite) {
    // s = 0 makes every capacitor's impedance a division by zero; the floored division turns
    // each into 0 and the model stays finite for every bell and width.
    for (int bell = 1; bell <= 3; ++bell) {
        for (double shape : {0.0, 0.5, 1.0}) {
            const SectionResponse r =
                sectionModel(modelPoint(Complex{}), bell, SectionSetting{1.0, 0.5, shape});
            EXPECT_TRUE(std::isfinite(r.transfer.re) && std::isfinite(r.transfer.im));
            EXPECT_TRUE(std::isfinite(r.admittance.re) && std::isfinite(r.admittance.im));
        }
    }
}

}  // namespace
}  // namespace design
