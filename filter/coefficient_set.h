// One filter design: the weights of the fixed filter structure and its three resonators, and
// the table of fixed poles that the structure is built on. Shared by the design job, which
// produces sets, and the filter runtime, which runs them. Records only, no code.
//
//   y[n] = sum_d taps[32 - d] x[n - d]                      direct path, d = 0..32
//        + sum_j fixedGains[j] s_j[n - 1]                   16 fixed sections, fed x[n - 16]
//        + sum_k 2 Re(residues[k] z_k[n - 1])               3 resonators, fed x[n - 16]
#pragma once

namespace filter {

inline constexpr int kTapCount = 33;
inline constexpr int kFixedCount = 16;
inline constexpr int kResonatorCount = 3;
inline constexpr int kLatencyFrames = 16;
// The default design rate, for which the stored table below holds the fixed sections; other
// rates have theirs worked out from the same frequencies (fixed_sections.h).
inline constexpr double kSampleRate = 44100.0;
inline constexpr double kTwoPi = 6.283185307179586;

// The analog corner frequency of each fixed row (Hz); the pair's rows 2 and 3 share one.
inline constexpr double kFixedFrequencies[kFixedCount] = {
    0.0446, 0.444, 3.5,   3.5,   7.0,   13.0,   23.0,   41.0,
    73.0,   130.0, 231.0, 410.0, 730.0, 1300.0, 2300.0, 4100.0};

// Fixed sections for 44100 Hz: a real section j has pole p = exp(-2 pi f / 44100) and input
// gain 1 - p (unit gain at DC). Rows 2 and 3 are the two output forms of one complex pair.
struct FixedPole {
    double pole;       // real sections: the pole; the pair's rows: 0 (see kPair*)
    double inputGain;  // 1 - pole for real sections
};

inline constexpr FixedPole kFixedPoles[kFixedCount] = {
    {0.9999936455969535, 6.354403046526791e-06},  //  0: 0.0446 Hz
    {0.9999367427201824, 6.325727981759677e-05},  //  1: 0.444 Hz
    {0.0, 0.0},                                   //  2: pair near 3.5 Hz, 2 Re(w)
    {0.0, 0.0},                                   //  3: pair near 3.5 Hz, -2 Im(w)
    {0.9990031661681288, 0.0009968338318712133},  //  4: 7 Hz
    {0.9981495280932582, 0.001850471906741813},   //  5: 13 Hz
    {0.9967284186052748, 0.003271581394725165},   //  6: 23 Hz
    {0.9941755182974651, 0.005824481702534912},   //  7: 41 Hz
    {0.9896531630571676, 0.01034683694283245},    //  8: 73 Hz
    {0.9816486140953784, 0.018351385904621598},   //  9: 130 Hz
    {0.9676237811993336, 0.032376218800666434},   // 10: 231 Hz
    {0.9432583182211184, 0.056741681778881614},   // 11: 410 Hz
    {0.9012186501583117, 0.09878134984168829},    // 12: 730 Hz
    {0.8309226122656046, 0.1690773877343954},     // 13: 1300 Hz
    {0.7205831445453456, 0.27941685545465444},    // 14: 2300 Hz
    {0.5575790371893234, 0.44242096281067655},    // 15: 4100 Hz
};

// The complex pair: pole a + i b (radius exp(-2 pi 3.5 / 44100), angle 2 pi 3.5 / 44100), input
// gain c = 1 - radius feeding the real part of its state.
inline constexpr double kPairPoleRe = 0.9995013345407537;
inline constexpr double kPairPoleIm = 0.0004984168746222803;
inline constexpr double kPairInputGain = 0.0004985411875935153;
inline constexpr int kPairFirstRow = 2;

struct CoefficientSet {
    double taps[kTapCount];               // taps[k] weights the input delayed by 32 - k frames
    double fixedGains[kFixedCount];       // output weights of the fixed sections, table order
    double residues[kResonatorCount][2];  // (re, im) output weights of the resonators
    double poles[kResonatorCount][2];     // (re, im), strictly inside the unit circle or 0
};

static_assert(sizeof(CoefficientSet) == 61 * sizeof(double));

}  // namespace filter
