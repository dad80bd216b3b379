// Descriptor of one host-visible parameter and the mapping between its normalized value (0..1,
// what hosts and the value cells speak) and its plain value (dB, Hz, a list index). All
// arithmetic is 32-bit float with the C library's logf, powf and lroundf, so every target maps
// alike. A param holds no current value; it is read-only once registered.
// [any thread] all operations are const and allocation-free, valueText apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace params {

enum class ParameterKind : std::int32_t {
    Continuous = 0,  // linear, skewed or geometric between the bounds
    Integer = 1,     // whole numbers between the bounds
    Switch = 2,      // 0 off, 1 on
    Choice = 3,      // index into choices
};

struct ParameterDescriptor {
    ParameterKind kind = ParameterKind::Continuous;
    std::string id;    // key in the state chunk; unique within the plug-in
    std::string name;  // display name
    std::string unit;  // "dB", "Hz" or empty
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;   // plain
    float skew = 1.0f;           // exactly 1: linear
    bool logarithmic = false;    // Continuous only, when both bounds are above 0
    std::int32_t precision = 2;  // digits after the point in the default text
    bool automatable = true;
    std::vector<std::string> choices;
    // For hosts that list and address controls by name rather than by index: a readable key
    // (letters, digits and '_', unique within the plug-in; empty: derived from the id), one
    // sentence on what it does, and the unit a list shows after each choice.
    std::string symbol;
    std::string description;
    std::string choiceUnit;
    // Kept in the state and in every program, but without effect: a format whose hosts show
    // every control it lists may leave it out.
    bool reserved = false;

    // Normalized (clamped to 0..1) to plain.
    float toPlain(float normalized) const;
    // Plain to normalized, always within 0..1.
    float toNormalized(float plain) const;
    // Default value text of a plain value (no unit).
    std::string valueText(float plain) const;
};

// v clamped to 0..1, with NaN taken as 0: what every door that stores a normalized value
// applies, so that no cell ever holds a NaN.
float clampUnit(float v);

// A Choice param over `choices`.
ParameterDescriptor makeChoiceDescriptor(std::string id, std::string name,
                                         std::vector<std::string> choices,
                                         std::int32_t defaultIndex);

}  // namespace params
