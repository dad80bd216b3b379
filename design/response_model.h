// Target response of the modelled analog equalizer: T = S x B, the shelf network response S
// (eight fixed frequency-dependent network terms and two polynomial controls per shelf) times
// the chain response B (the amplifier stage with the three bell sections on their boost/cut
// potentiometers, the output network and the load).
//
// [audio thread, or the thread that resets] Called from the design steps: no allocation, bounded
// work. The functions without a DesignJob are pure.
#pragma once

#include <cstdint>

#include "design/bell_section.h"
#include "design/complex_math.h"

namespace design {

struct DesignJob;

struct NetworkTerms {
    Complex n[8];  // N0..N7
};

struct ShelfControl {
    double even = 0.0;
    double odd = 0.0;
};

// Controls of a shelf from its gain (dB): row 0 low shelf at 50 Hz, 1 at 100 Hz, 2 high shelf.
ShelfControl shelfControls(double gain, int row);

// The eight network terms at the real frequency f (Hz).
NetworkTerms networkTerms(double frequencyHz);

// S from the network terms of one frequency and the two shelves' controls.
Complex shelfResponse(const NetworkTerms& terms, int lowShelfRange, ShelfControl low,
                      ShelfControl high);

// Section results per bell (index 0..2 for bells 1..3) at one frequency, as cached per grid
// point: [bell - 1][0] transfer, [bell - 1][1] admittance.
using SectionCacheEntry = Complex[3][2];

// B at a model point. With `cache` non-null, a bell whose bandChanged flag is set is evaluated
// and stored into the cache, other bells are read from it; with `cache` null every active bell
// is evaluated. bandChanged is indexed by band (bells are bands 1..3) and may be null when
// cache is null.
Complex chainResponse(const ModelPoint& point, const SectionSetting (&sections)[3], double load,
                      SectionCacheEntry* cache, const std::uint8_t* bandChanged);

// T = S x B at the real frequency f (Hz) with both amplifier models, every active bell evaluated
// afresh: the uncached form of the grid target, for any frequency.
Complex responseAt(double frequencyHz, const SectionSetting (&sections)[3], int lowShelfRange,
                   ShelfControl low, ShelfControl high, double load);

// T at grid point g (0..209) for the job's current design, refreshing the job's shelf and section
// caches as its change flags ask. The network terms come from job.basisTable (the shared table
// when it is not set). 0 for an invalid g.
Complex gridTarget(DesignJob& job, int g);

}  // namespace design
