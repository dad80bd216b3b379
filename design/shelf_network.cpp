// S, the passive shelving network: with the network terms N0..N7 of the frequency and the
// shelf controls (even e, odd o) of the low (range r) and high shelf,
//   o = Nr le + N2 he,  v = Nr lo + N2 ho,
//   S = (1 + o N3 + v N4) N5 / (1 + o N3 - v N4 - N6 - o N7).
// Frequencies in Hz, s in rad/s, resistances in ohms.
#include "design/shelf_network.h"

namespace design {
namespace {

constexpr int kShelfRowCount = kHighShelfRow + 1;
constexpr double kShelfPolynomials[kShelfRowCount][8] = {
    {0.008469159887593263, 0.004996806623806939, 0.004138400390788114, 0.00010997521795798784,
     1.790989494110111e-05, 1.902472439226849e-06, -2.7464954592773813e-06,
     1.5429795457994389e-07},  // low shelf at 50 Hz
    {0.01999915646742731, 0.005021747199270095, 0.005040936325633709, 9.926503472023464e-05,
     5.031916998769225e-05, 5.84656771084227e-07, 1.9426034472531124e-07,
     1.7089820281752453e-09},  // low shelf at 100 Hz
    {0.0013565988286585516, 0.005539332162424775, 0.0028687079994493343, 0.0001928455307417494,
     -0.00019265444703155202, 1.8479059590142076e-05, -8.84864958315455e-05,
     7.593426750280504e-06},  // high shelf
};

}  // namespace

ShelfControl shelfControls(double gain, int row) {
    ShelfControl out;
    if (gain == 0.0) return out;
    row = row < 0 ? 0 : (row > kHighShelfRow ? kHighShelfRow : row);
    const double* c = kShelfPolynomials[row];
    const double e = gain * gain / (kShelfGainRangeDb * kShelfGainRangeDb);
    out.even = c[0] + e * (c[2] + e * (c[4] + e * c[6]));
    out.odd = gain * (c[1] + e * (c[3] + e * (c[5] + e * c[7])));
    return out;
}

NetworkTerms networkTerms(double frequencyHz) {
    const Complex s{0.0, kTwoPi * frequencyHz};
    const Complex zc100 = 1.0 / (1e-4 * s);
    const Complex zc22 = 1.0 / (2.2e-5 * s);
    NetworkTerms t;

    // The two low-shelf legs (50 Hz and 100 Hz inductor values), less their bypass path.
    constexpr double kLeg[2] = {0.004397582659075017, 0.002200999545661063};
    constexpr double kBypass[2] = {219879.13295375087, 110049.97728305316};
    for (int k = 0; k < 2; ++k) {
        const Complex zk = 50.0 + zc100 + (3000.0 + 3000.0 * kLeg[k] * s) / (1.0 + 6e-5 * s);
        t.n[k] = reciprocal(zk) - 1.0 / (50.0 + kBypass[k] + zc100);
    }
    t.n[2] = 1.0 / (3060.0 + 1.0 / (3.6e-9 * s));

    const Complex z1 = 3587.4439461883408 + zc100;
    const Complex u1 = 10000.0 / z1;
    const Complex w1 = 1.2666666666666666 + 22666.666666666668 / z1;
    const Complex v1 = reciprocal(w1);
    const Complex v2 = 0.13333333333333333 * ((2.0 + 20000.0 / z1) / w1);
    const Complex p = outputPolynomial(s);

    const Complex k1 =
        1.0 + kOpampGainRatio *
                  (1e-4 * (1.0 - 1.1333333333333333 *
                                     (v1 + 0.7894736842105263 * 1.1333333333333333 * (v1 * u1))) +
                   1.9569471624266145e-05);
    const Complex d1 = v1 + k1 * p;
    const Complex r2 =
        v2 + 0.7894736842105263 *
                 (-0.13333333333333333 - (0.13333333333333333 - 1.1333333333333333 * v2) * u1);
    const Complex k2 = -kOpampGainRatio * 1e-4 * (1.1333333333333333 * r2 - 0.06666666666666667);
    const Complex d2 = v2 + k2 * p;

    const Complex f1 = 1.0 + 9.51934113341234e-07 * (51100.0 + zc22);
    const Complex g1 = 1.0 + 9.51934113341234e-07 * zc22;
    const Complex h1 = 1.0 + 1e-6 * zc22;
    const Complex t2 = 0.00024597373604696673 * p / (d1 * f1);

    t.n[3] = (zc22 + g1 * (51100.0 + zc22)) / f1;
    t.n[4] = 51100.0 / (h1 * f1);
    t.n[5] = -d2 / d1;
    t.n[6] = g1 * t2;
    t.n[7] = ((1.0 + g1) * t2) * zc22;
    return t;
}

Complex shelfResponse(const NetworkTerms& terms, int lowShelfRange, ShelfControl low,
                      ShelfControl high) {
    return shelfResponse(terms.n, lowShelfRange, low, high);
}

}  // namespace design
