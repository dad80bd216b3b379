// What a user needs to know of a plug-in's parameters before setting one: the values it takes
// and its default, as the plug-in itself shows them. VST 2 has no call for a parameter's range
// or default, so they are read from an instance of the library's own, apart from the one that
// renders (a probe there could leave a plug-in that links parameters in another state): its
// value texts as created (the defaults), at both ends of the normalized range, and at every step
// of a parameter that declares integer steps or a switch.
#pragma once

#include <string>
#include <vector>

#include "tools/vst_host.h"

namespace render {

struct ParameterRange {
    std::string name;
    std::string unit;
    std::string defaultText;         // the text of a fresh instance
    std::string lowText, highText;   // the texts at normalized 0 and 1
    std::vector<std::string> steps;  // every step's text, for a stepped parameter; else empty
    bool numeric = false;            // both ends read as numbers (low <= high)
    double low = 0.0, high = 0.0;
    double slack = 0.0;  // half a unit of the last digit the ends show

    // "-6.00 to 6.00", or the steps: "50, 100".
    std::string rangeText() const;
};

// One entry per parameter of the library at `path`, read from an instance created for it.
std::vector<ParameterRange> readParameterRanges(const std::string& path);

// The number a user typed for a parameter, with its unit: for a parameter in Hz "3.5 kHz" and
// "3.5k" are 3500. False when the text does not start with a number.
bool typedNumber(const ParameterRange& range, const std::string& text, double& value);

// Throws HostError, naming the range and what to type, when `text` is a number outside the
// parameter's range, which the plug-in would otherwise clamp without a word; `setting` is what
// the user typed (NAME=TEXT). Texts that are no number are left to the plug-in's parser.
void checkInRange(const ParameterRange& range, const std::string& setting, const std::string& text);

}  // namespace render
