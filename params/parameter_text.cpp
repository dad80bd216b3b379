#include "params/parameter_text.h"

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
    if (param.kind == ParameterKind::Choice) {
        const std::size_t length = std::strlen(text);
        for (std::size_t i = 0; i < param.choices.size(); ++i) {
            const std::string& entry = param.choices[i];
            if (entry.size() == length && std::memcmp(entry.data(), text, length) == 0) {
                plain = static_cast<float>(i);
                return true;
            }
        }
        return false;
    }
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    if (end == text || std::isnan(number)) return false;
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
