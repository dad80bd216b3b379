// The design rate: everything the design and the filter read that depends on the sample rate the
// filter is designed for, worked out once per rate and shared, read-only, by every job and
// engine at that rate. The analog model is the same at every rate; what moves with the rate is
// the digital side of the fit:
//   - the fixed sections, whose analog corner frequencies stay (filter/fixed_sections.h);
//   - the grid's top points, spread to Nyquist, and below 44.1 kHz the whole grid above 20 Hz,
//     scaled into the band (analysis_grid.h), with the basis values and the Gram factor over it;
//   - the phase release, over the top 9.3 % of the band below Nyquist;
//   - the z-plane of the pole placement and its accepted regions (pole_placement.h);
//   - the cross-fade lengths, which keep their durations (448, 704 and 512 frames at 44.1 kHz
//     are about 10.2, 16.0 and 11.6 ms) and their curves.
// The design's step pacing stays in frames: at a higher rate a design simply ends sooner.
//
// Supported design rates are 32 kHz to 192 kHz. A host outside that range gets the nearest one
// (designRateFor): its filter is then designed for another rate than it runs at, and every
// frequency it plays is off by the ratio of the two (at 768 kHz a 1 kHz bell peaks at 4 kHz, at
// 8 kHz at 250 Hz). A rate that is no rate (zero, negative, infinite, NaN) designs at 44100 Hz.
//
// 44100 Hz is the default rate, and its context is the stored one: the fixed sections of the
// stored table, which the formula reproduces only to the last bit or so, so that every design at
// 44100 Hz keeps the bits it has always had.
//
// [control thread] rateContextFor builds a rate's tables on its first use: it allocates, takes a
// lock and runs for 2.1 million instructions on aarch64, 3.2 on x86_64 and 3.6 on armhf (0.2 ms
// on a desktop processor), so it belongs to switch-on, never to an audio block. [any thread] A
// built context never changes: any number of threads may read it at once, as long as someone holds
// it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "design/analysis_grid.h"
#include "design/pole_placement.h"
#include "filter/fixed_sections.h"

namespace design {

inline constexpr double kLowestDesignRate = 32000.0;
inline constexpr double kHighestDesignRate = 192000.0;

// The rate a design for a host running at hostRate is made for: hostRate itself from 32 kHz to
// 192 kHz, the nearer end of that range outside it, and 44100 when hostRate is not a positive
// finite number.
double designRateFor(double hostRate);

// The cross-fade lengths of the design job (design_job.h), in frames of one rate.
struct FadeLengths {
    std::int32_t quiet;  // after a design in which at most one band changed: 448 at 44.1 kHz
    std::int32_t busy;   // after a design in which two or more changed: 704
    std::int32_t reset;  // what a fresh job holds before its first design: 512
};

// 448, 704 and 512 frames scaled by rate / 44100, to the nearest frame.
FadeLengths fadeLengthsAt(double rate);

// The smoothstep weight of the frame with `remaining` frames of a cross-fade of `length` to go,
// t = (length - remaining + 1) / length, t^2 (3 - 2 t); 0 when none runs (remaining 0). The one
// expression of the fade: the curves below are tables of it.
inline double fadeWeight(std::int32_t remaining, std::int32_t length) {
    if (remaining == 0) return 0.0;
    const double t = (static_cast<double>(length) - remaining + 1) / length;
    return t * t * (3.0 - 2.0 * t);
}

struct RateContext {
    double rate = 0.0;  // the design rate, Hz
    filter::FixedSections sections = {};
    GridShape grid = {};
    PhaseRelease release = {};
    PoleLimits poles = {};
    FadeLengths fades = {};
    BasisTable basis = {};
    GramFactor gram = {};
    // The weights of every frame of a fade of each of the three lengths, from its first frame:
    // curve k holds fadeWeight(length - k, length) for k = 0..length-1.
    std::vector<double> quietCurve;
    std::vector<double> busyCurve;
    std::vector<double> resetCurve;

    // The curve of a fade of `length` frames, or null for a length this rate's job never picks.
    const double* fadeCurve(std::int32_t length) const;
};

// Fills `context` for `rate` (a design rate, 32 kHz to 192 kHz) with the given fixed sections:
// the grid, limits and fades of that rate, the basis table and Gram factor over them. The
// building block of the two below, and of tests that build the formula's context of 44100 Hz.
void buildRateContext(RateContext& context, double rate, const filter::FixedSections& sections);

// The context of 44100 Hz with the stored fixed sections, built on first use under a one-time
// initialisation that is safe against concurrent first use, then only read.
const RateContext& defaultRateContext();

// The context for a host at hostRate (designRateFor): the default one for 44100 Hz, otherwise one
// shared by everyone who holds it for the same design rate, built on its first use. A rate's
// context lives as long as someone holds it, so memory grows with the distinct rates in use at
// once (337 kB each and the fade curves: 29 kB at 96 kHz, 58 kB at 192 kHz), never with the
// rates ever seen.
std::shared_ptr<const RateContext> rateContextFor(double hostRate);

}  // namespace design
