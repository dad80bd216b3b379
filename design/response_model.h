// Target response of the modelled analog equalizer: T = S x B, the shelf network response S
// (design/shelf_network.h) times the chain response B (the amplifier stage with the three bell
// sections on their boost/cut potentiometers, the output network and the load).
//
// The model's state within a design job (ModelState) lives here too: the section settings the
// band mapping writes and the pole placement reads, the shelf controls, the change flags, the
// load and the per-grid-point caches the target refreshes.
//
// [audio thread, or the thread that resets] Called from the design steps: no allocation, bounded
// work. The functions without a ModelState are pure.
#pragma once

#include <cstdint>

#include "design/analysis_grid.h"
#include "design/band_settings.h"
#include "design/bell_section.h"
#include "design/circuit.h"
#include "design/complex_math.h"
#include "design/shelf_network.h"

namespace design {

// What each bell (index 0..2 for bells 1..3) gives the amplifier stage at one frequency, as
// cached per grid point: [bell - 1][0] its share of its bus sum, u t / (1 + K a), and [bell - 1][1]
// the load it puts on the bus, u^2 a / (1 + K a), from its section transfer t and admittance a
// through the wiper at u = |potPosition| (K the wiper's resistance). Both depend on nothing but
// the bell's own setting.
using SectionCacheEntry = Complex[kBellCount][2];

// The circuit a design evaluates and what it keeps of it between designs. The idle/reset values
// are the initialisers.
struct ModelState {
    BellSections sections = {};      // written by the band mapping, bells 1..3 at 0..2
    double lowShelfControl[2] = {};  // (even, odd)
    double highShelfControl[2] = {};
    std::int32_t lowShelfRange = 0;  // 1 when the low shelf is at 100 Hz
    std::uint8_t bandChanged[BandSettings::kBandCount] = {};
    std::uint8_t shelvesChanged = 1;
    Complex shelfCache[kGridPointCount] = {};
    double loadResistance = kLoadResistanceOhms;
    SectionCacheEntry sectionCache[kGridPointCount] = {};  // (share, load) per bell
    const BasisTable* basisTable = nullptr;
    // Each bell's section terms for its setting in `sections`, worked out once for all the grid
    // points by refreshSectionTerms.
    SectionTerms sectionTerms[kBellCount] = {};
};

// Derives model.sectionTerms from model.sections: after the sections change, before the grid
// targets are evaluated (the design job does it once its mapping is done).
void refreshSectionTerms(ModelState& model);

// B at a model point. With `cache` non-null, a bell whose bandChanged flag is set is evaluated
// and stored into the cache, other bells are read from it; with `cache` null every active bell
// is evaluated. bandChanged is indexed by band (bells are bands 1..3) and may be null when
// cache is null.
Complex chainResponse(const ModelPoint& point, const BellSections& sections, double load,
                      SectionCacheEntry* cache, const std::uint8_t* bandChanged);
// The same with the point's chain terms already worked out (chainPointTerms at point.s and
// point.opampB), as the BasisTable holds them for the grid, and, when `bellTerms` is not null,
// the bells' section terms for `sections`.
Complex chainResponse(const ModelPoint& point, const ChainPointTerms& terms,
                      const BellSections& sections, double load, SectionCacheEntry* cache,
                      const std::uint8_t* bandChanged, const SectionTerms* bellTerms = nullptr);

// T = S x B at the real frequency f (Hz) with both amplifier models, every active bell evaluated
// afresh: the uncached form of the grid target, for any frequency.
Complex responseAt(double frequencyHz, const BellSections& sections, int lowShelfRange,
                   ShelfControl low, ShelfControl high, double load);

// T at grid point g (0..209) for the model's current settings, refreshing its shelf and section
// caches as its change flags ask; a changed bell is evaluated from model.sectionTerms. The point
// and every term of it that no control changes come from model.basisTable (the shared table
// when it is not set). 0 for an invalid g.
Complex gridTarget(ModelState& model, int g);

}  // namespace design
