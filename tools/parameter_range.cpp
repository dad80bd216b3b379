/*
 * Reads each parameter's texts from a plug-in instance created for the purpose, turns the two end
 * texts into numbers where they parse, and holds typed values against them. readParameterRanges
 * fills the ranges; checkInRange later takes one of them with the user's text, reads the text
 * through typedNumber and throws HostError when the number lies outside.
 */
#include "tools/parameter_range.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace render {
namespace {

// Parameters with more steps than this are shown by their ends, like a continuous one.
constexpr int kMostStepsListed = 32;

// Takes the number strtod finds at the start of the text, so "-6.00 dB" gives -6 with 2 digits.
// "-inf" counts as a number too and then sets no lower limit; NaN is refused, as no range
// comparison could hold for it.
bool leadingNumber(const std::string& text, double& value, std::size_t& digits) {
    const char* begin = text.c_str();
    char* end = nullptr;
    value = std::strtod(begin, &end);
    if (end == begin || std::isnan(value)) return false;
    // Digits after the point, for the precision the text is shown at.
    const char* point = std::strchr(begin, '.');
    digits = 0;
    // A point at or beyond `end` belongs to the words after the number, as in "5 approx.", and
    // adds no digits.
    if (point != nullptr && point < end) {
        for (const char* c = point + 1; c < end && std::isdigit(static_cast<unsigned char>(*c));
             ++c) {
            ++digits;
        }
    }
    return true;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

std::string ParameterRange::rangeText() const {
    if (!steps.empty()) {
        std::string text;
        for (std::size_t i = 0; i < steps.size(); ++i) text += (i ? ", " : "") + steps[i];
        return text;
    }
    return lowText + " to " + highText;
}

std::vector<ParameterRange> readParameterRanges(const std::string& path) {
    PluginHost probe(path);
    std::vector<ParameterRange> ranges;
    for (int i = 0; i < probe.numParams(); ++i) {
        const ParameterInfo fresh = probe.parameter(i);
        ParameterRange r;
        r.name = fresh.name;
        r.unit = fresh.unit;
        r.defaultText = fresh.display;
        const ParameterSteps steps = probe.steps(i);
        if (steps.count > 1 && steps.count <= kMostStepsListed) {
            for (int k = 0; k < steps.count; ++k) {
                // The count is at least 2 here, so the divisor is not zero; 3 steps are probed at
                // 0, 0.5 and 1.
                probe.setNormalized(i, static_cast<float>(k) / static_cast<float>(steps.count - 1));
                r.steps.push_back(probe.parameter(i).display);
            }
        }
        probe.setNormalized(i, 0.0f);
        r.lowText = probe.parameter(i).display;
        probe.setNormalized(i, 1.0f);
        r.highText = probe.parameter(i).display;
        std::size_t lowDigits = 0, highDigits = 0;
        r.numeric = r.steps.empty() && leadingNumber(r.lowText, r.low, lowDigits) &&
                    leadingNumber(r.highText, r.high, highDigits);
        if (r.numeric) {
            // A parameter may run downwards. Only the numbers are swapped, so rangeText still
            // shows the texts in the plug-in's order.
            if (r.low > r.high) std::swap(r.low, r.high);
            // The texts may be rounded, so the true end can lie up to half a last digit beyond
            // them: "-6.00" and "6.00" give a slack of 0.005, and a typed 6.004 passes.
            r.slack = 0.5 * std::pow(10.0, -static_cast<double>(std::max(lowDigits, highDigits)));
        }
        ranges.push_back(r);
    }
    return ranges;
}

bool typedNumber(const ParameterRange& range, const std::string& text, double& value) {
    std::size_t digits = 0;
    if (!leadingNumber(text, value, digits)) return false;
    if (lower(range.unit) == "hz") {
        const char* begin = text.c_str();
        char* end = nullptr;
        std::strtod(begin, &end);
        const std::string rest = lower(trimmed(end));
        if (rest == "k" || rest == "khz") value *= 1000.0;
    }
    return true;
}

void checkInRange(const ParameterRange& range, const std::string& setting,
                  const std::string& text) {
    double value = 0.0;
    if (!range.numeric || !typedNumber(range, text, value)) return;
    if (value >= range.low - range.slack && value <= range.high + range.slack) return;
    const std::string unit = range.unit.empty() ? "" : " " + range.unit;
    char number[64];
    std::snprintf(number, sizeof number, "%g", value);
    throw HostError("\"" + setting + "\": " + number + unit + " lies outside the range of \"" +
                    range.name + "\", " + range.rangeText() + unit +
                    " (the plug-in would clamp it); give a value in that range");
}

}  // namespace render
