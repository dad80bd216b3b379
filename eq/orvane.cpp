#include "eq/orvane.h"

#include "eq/eq_parameters.h"

Orvane::Orvane() {
    effectName = "ORVANE";
    vendorName = "Quillmere";
    uniqueId = 0x4F52564E;  // 'ORVN'
    version = 1001;
    initialDelay = 16;
    eq::registerParameters(*this);
}

void Orvane::prepare(std::int32_t, double) {}

void Orvane::reset() {}

void Orvane::process(const AudioBlock&) {}

bool Orvane::parameterText(std::int32_t index, std::string& text) {
    if (index != eq::kLowShelfFreq) return false;
    text = eq::lowShelfFrequencyHz(normalizedValue(index)) < 100 ? "50" : "100";
    return true;
}

Plugin* createEffect() { return new Orvane(); }
