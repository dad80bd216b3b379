// Bell section model. With s in rad/s, R the frequency resistance (ohms) on both legs,
// Rq = 5000 shape the width resistance and g = 1 / (1 + (5000 - Rq)(1/510 + 1/27000)):
//
//   Yw = 1 / w,  w = 20000 (5 pF s + 1 / (20 k + 1 / (33 uF s))) with amplifier B's loss
//   Yx = 1 / (56 k + 1 / (680 nF s))                      coupling leg
//   Ys = 1 / (2 / R + Cn s)                               centre node of the RC section
//   T1 = Cp s + Ys / R^2,  Yc = Cp s + (1/R)(1/R + Cn s) Ys + 1 / 18 M
//   Q1 = A + T1 / Yc  ...  Q5                             node equations of the stage
//   sectionTransfer = 1 / Q5, sectionAdmittance = the load the section puts on its wiper.
#include "design/bell_section.h"

namespace design {
namespace {

struct BellCapacitors {
    double cn;       // farad
    double cp;       // farad
    double product;  // Cn x Cp in units of 1e-21 farad^2
};

// Index 0 is unused so that bells keep their numbers 1..3.
constexpr BellCapacitors kBellCapacitors[kBellCount + 1] = {
    {0.0, 0.0, 0.0},
    {2200e-9, 6800e-12, 14960000.0},  // low bell
    {220e-9, 680e-12, 149600.0},      // mid bell
    {68e-9, 220e-12, 14960.0},        // high bell
};

int clampBell(int bell) { return bell < 1 ? 1 : (bell > kBellCount ? kBellCount : bell); }

// The node terms of a point whose s and amplifier gains are set.
void addNodeTerms(ModelPoint& p) {
    const Complex s = p.s;
    Complex w = 20000.0 * (5e-12 * s + 1.0 / (20000.0 + 1.0 / (3.3e-5 * s)));
    w = w + (1.0 + w) * p.opampB;
    p.yw = reciprocal(w);
    const Complex yx = 1.0 / (56000.0 + 1.0 / (6.8e-7 * s));
    p.yxLoaded = yx + 5e-5;
    p.pw = -(p.yw * yx);
}

}  // namespace

ModelPoint modelPoint(Complex frequencyHz) {
    const Complex f = frequencyHz;
    ModelPoint p;
    p.s = kTwoPi * f;
    p.opampA = 1e-5 * ((1.0 + 0.0016666666666666668 * f) * (1.0 + 7.00280112044818e-8 * f));
    p.opampB = 4.359197907585004e-6 *
               ((1.0 + 0.06666666666666667 * f) * (1.0 + 1.5552099533437014e-7 * f));
    addNodeTerms(p);
    return p;
}

ModelPoint idealPoint(Complex frequencyHz) {
    ModelPoint p;
    p.s = kTwoPi * frequencyHz;
    addNodeTerms(p);
    return p;
}

double capacitorProduct(int bell) { return kBellCapacitors[clampBell(bell)].product * 1e-21; }

double nominalResonanceHz(int bell, double resistanceOhms) {
    return 1.0 / (kTwoPi * resistanceOhms * std::sqrt(capacitorProduct(bell)));
}

SectionTerms sectionTerms(int bell, const SectionSetting& setting) {
    const BellCapacitors& caps = kBellCapacitors[clampBell(bell)];
    const double r = frequencyResistance(setting.frequencyPosition);
    const double rq = 5000.0 * setting.shape;
    SectionTerms t;
    t.cn = caps.cn;
    t.cp = caps.cp;
    t.twoOverR = 2.0 / r;
    t.invR = 1.0 / r;
    t.rSquared = r * r;
    t.rq = rq;
    t.g = 1.0 / (1.0 + (5000.0 - rq) * kInvPotPlusFeedback);
    t.feedbackGain = kInvPotPlusFeedback * t.g;
    t.feedbackLoad = t.g * kInvFeedback;
    t.widthFeedback = (5000.0 - rq) * kInvFeedback;
    return t;
}

SectionResponse sectionModel(const ModelPoint& point, int bell, const SectionSetting& setting) {
    return sectionModel(point, sectionTerms(bell, setting));
}

}  // namespace design
