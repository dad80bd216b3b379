#include "params/parameter_text.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace params {

namespace {

// Every numeric text is formatted here, on the stack; only the returned string allocates.
constexpr std::size_t kNumberBufferBytes = 64;

// Index nearest to v, limited to 0..count-1 (count > 0). lroundf's result for NaN or a huge v
// is unspecified, but the limit below still gives a valid entry.
std::size_t nearestEntry(float v, std::size_t count) {
    const long r = std::lroundf(v);
    if (r < 0) return 0;
    if (static_cast<unsigned long>(r) >= count) return count - 1;
    return static_cast<std::size_t>(r);
}

// A negative value that rounds to zero at the shown precision prints as "-0.00"; users read
// that sign as a real cut, so it is dropped.
bool isSignedZeroText(const char* text) {
    if (text[0] != '-') return false;
    for (const char* c = text + 1; *c != '\0'; ++c) {
        if (*c != '0' && *c != '.') return false;
    }
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool sameLetters(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// "k" or "kHz" (any case) after a number, blanks around it: the number is in kilohertz.
bool isKiloPrefix(const char* rest) {
    while (isBlank(*rest)) ++rest;
    if (*rest != 'k' && *rest != 'K') return false;
    ++rest;
    if (sameLetters(rest, "hz", 2)) rest += 2;
    while (isBlank(*rest)) ++rest;
    return *rest == '\0';
}

// The text between `begin` and `end` without blanks at either end and without the list's unit
// after the label (its letters in any case), as users type an entry they saw with its unit.
std::string bareLabel(const char* begin, const char* end, const std::string& unit) {
    while (begin < end && isBlank(*begin)) ++begin;
    while (end > begin && isBlank(end[-1])) --end;
    const std::size_t n = unit.size();
    if (n > 0 && static_cast<std::size_t>(end - begin) > n &&
        sameLetters(end - n, unit.c_str(), n)) {
        end -= n;
        while (end > begin && isBlank(end[-1])) --end;
    }
    return std::string(begin, end);
}

// A number and nothing else, as a double.
bool wholeNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(value);
}

bool parseChoice(const ParameterDescriptor& param, const char* text, float& plain) {
    // An entry exactly as listed wins, so that an entry with blanks or the unit's letters in it
    // still matches itself.
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < param.choices.size(); ++i) {
        const std::string& entry = param.choices[i];
        if (entry.size() == length && std::memcmp(entry.data(), text, length) == 0) {
            plain = static_cast<float>(i);
            return true;
        }
    }
    const std::string label = bareLabel(text, text + length, param.choiceUnit);
    double typed = 0.0;
    const bool numeric = wholeNumber(label, typed);
    for (std::size_t i = 0; i < param.choices.size(); ++i) {
        const std::string& entry = param.choices[i];
        const std::string listed =
            bareLabel(entry.data(), entry.data() + entry.size(), param.choiceUnit);
        double value = 0.0;
        if (listed == label || (numeric && wholeNumber(listed, value) && value == typed)) {
            plain = static_cast<float>(i);
            return true;
        }
    }
    return false;
}

}  // namespace

std::string ParameterDescriptor::valueText(float plain) const {
    char buffer[kNumberBufferBytes];
    switch (kind) {
        case ParameterKind::Integer:
            std::snprintf(buffer, sizeof buffer, "%ld", std::lroundf(plain));
            return buffer;
        case ParameterKind::Choice:
            if (choices.empty()) return std::string();
            return choices[nearestEntry(plain, choices.size())];
        case ParameterKind::Switch:
            return plain >= 0.5f ? "On" : "Off";
        case ParameterKind::Continuous:
            break;
    }
    std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(precision),
                  static_cast<double>(plain));
    return isSignedZeroText(buffer) ? std::string(buffer + 1) : std::string(buffer);
}

bool parsePlainValue(const ParameterDescriptor& param, const char* text, float& plain) {
    if (text == nullptr) return false;
    if (param.kind == ParameterKind::Choice) return parseChoice(param, text, plain);
    char* end = nullptr;
    double number = std::strtod(text, &end);
    if (end == text || std::isnan(number)) return false;
    if (param.unit == "Hz" && isKiloPrefix(end)) number *= 1000.0;
    // Finite numbers beyond float's range are limited to it rather than converted out of range;
    // the value is clamped to the parameter's bounds afterwards anyway.
    if (std::isinf(number)) {
        plain = static_cast<float>(number);
    } else if (number > static_cast<double>(FLT_MAX)) {
        plain = FLT_MAX;
    } else if (number < -static_cast<double>(FLT_MAX)) {
        plain = -FLT_MAX;
    } else {
        plain = static_cast<float>(number);
    }
    return true;
}

}  // namespace params
