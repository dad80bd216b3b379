// Target response T = S x B of the modelled equalizer, S from the shelving network
// (shelf_network.cpp).
//
// B, the amplifier stage: the bells feed boost (Sb, Yb) or cut (Sc, Yc) sums through their
// potentiometers; the stage gain is -Xb / Xc with the output network (Gz, P) and the load L:
//   B = L / (L + 100) x (-Xb Cf) / (Xc Cf + Gz P V).
// Frequencies in Hz, s in rad/s, resistances in ohms.
#include "design/response_model.h"

#include "design/analysis_grid.h"
#include "design/circuit.h"

namespace design {

Complex chainResponse(const ModelPoint& point, const ChainPointTerms& terms,
                      const BellSections& sections, double load, SectionCacheEntry* cache,
                      const std::uint8_t* bandChanged, const SectionTerms* bellTerms) {
    Complex sb{}, sc{};
    Complex yb{kBusShuntSiemens, 0.0};
    Complex yc = terms.cutBusAdmittance;

    for (int i = 0; i < kBellCount; ++i) {
        const double pos = sections[i].potPosition;
        if (pos == 0.0) continue;
        // What the bell feeds into its bus through its wiper, and the load it hangs on it.
        Complex share;
        Complex busLoad;
        if (cache == nullptr || (bandChanged != nullptr && bandChanged[i + 1])) {
            const SectionResponse r = bellTerms != nullptr
                                          ? sectionModel(point, bellTerms[i])
                                          : sectionModel(point, i + 1, sections[i]);
            const double u = std::fabs(pos);
            const double k = wiperResistance(u);
            const Complex d = 1.0 + k * r.admittance;
            share = u * r.transfer / d;
            busLoad = (u * u) * r.admittance / d;
            if (cache != nullptr) {
                (*cache)[i][0] = share;
                (*cache)[i][1] = busLoad;
            }
        } else {
            share = (*cache)[i][0];
            busLoad = (*cache)[i][1];
        }
        if (pos < 0.0) {
            sc = sc + share;
            yc = yc + busLoad;
        } else {
            sb = sb + share;
            yb = yb + busLoad;
        }
    }

    const Complex xb = 1.0 + kPotScale * sb / (1.0 + kBusSeriesOhms * yb);
    const Complex zc = terms.cutInput + kPotScale * sc;
    const Complex cutLoad = 1.0 + kBusSeriesOhms * yc;
    const Complex xc = 1.0 + zc / cutLoad;
    const Complex cf = terms.outputFactor;
    const double outputPath = load + kOutputSeriesOhms;  // the load behind the output resistor
    const Complex v =
        1.0 + kOpampGainRatio * (1.0 / outputPath + 5e-5 + 0.01 * (1.0 - 1.0 / cutLoad));
    return (load / outputPath) * (-(xb * cf) / (xc * cf + terms.outputNetwork * v));
}

Complex chainResponse(const ModelPoint& point, const BellSections& sections, double load,
                      SectionCacheEntry* cache, const std::uint8_t* bandChanged) {
    return chainResponse(point, chainPointTerms(point.s, point.opampB), sections, load, cache,
                         bandChanged);
}

Complex responseAt(double frequencyHz, const BellSections& sections, int lowShelfRange,
                   ShelfControl low, ShelfControl high, double load) {
    const Complex shelf = shelfResponse(networkTerms(frequencyHz), lowShelfRange, low, high);
    const ModelPoint point = modelPoint(Complex{0.0, frequencyHz});
    return shelf * chainResponse(point, sections, load, nullptr, nullptr);
}

void refreshSectionTerms(ModelState& model) {
    for (int i = 0; i < kBellCount; ++i)
        model.sectionTerms[i] = sectionTerms(i + 1, model.sections[i]);
}

Complex gridTarget(ModelState& model, int g) {
    if (g < 0 || g >= kGridPointCount) return Complex{};
    const BasisTable& table = model.basisTable ? *model.basisTable : sharedBasisTable();
    if (model.shelvesChanged) {
        const ShelfControl low{model.lowShelfControl[0], model.lowShelfControl[1]};
        const ShelfControl high{model.highShelfControl[0], model.highShelfControl[1]};
        model.shelfCache[g] = shelfResponse(table.networkTerms[g], model.lowShelfRange, low, high);
    }
    SectionCacheEntry* cache = &model.sectionCache[g];
    const Complex chain =
        chainResponse(table.modelPoints[g], table.chainTerms[g], model.sections,
                      model.loadResistance, cache, model.bandChanged, model.sectionTerms);
    return model.shelfCache[g] * chain;
}

}  // namespace design
