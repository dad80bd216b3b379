#include "params/parameter_descriptor.h"

#include <cmath>
#include <utility>

#include "numeric/elementary.h"

namespace params {

// NaN fails both comparisons of a plain clamp and would pass through; it counts as below the
// range here, so neither conversion can ever hand a NaN to a value cell or to the effect.
float clampUnit(float v) {
    if (!(v >= 0.0f)) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}

namespace {

bool usesGeometricMapping(const ParameterDescriptor& param) {
    return param.logarithmic && param.minValue > 0.0f && param.maxValue > 0.0f;
}

int choiceCount(const ParameterDescriptor& param) { return static_cast<int>(param.choices.size()); }

}  // namespace

float ParameterDescriptor::toPlain(float normalized) const {
    const float n = clampUnit(normalized);
    switch (kind) {
        case ParameterKind::Integer:
            // The fused form keeps documented steps exact, e.g. 0.05 on 0..10 lands on the half
            // that rounds up. roundf rounds like lroundf but cannot overflow a 32-bit long with
            // bounds beyond 2^31.
            return std::roundf(std::fmaf(n, maxValue - minValue, minValue));
        case ParameterKind::Choice: {
            const int count = choiceCount(*this);
            if (count < 2) return 0.0f;
            long index = std::lroundf(n * static_cast<float>(count - 1));
            if (index < 0) index = 0;
            if (index > count - 1) index = count - 1;
            return static_cast<float>(index);
        }
        case ParameterKind::Switch:
            return n >= 0.5f ? 1.0f : 0.0f;
        case ParameterKind::Continuous:
            break;
    }
    if (usesGeometricMapping(*this)) return minValue * numeric::powf(maxValue / minValue, n);
    if (skew == 1.0f) return minValue + n * (maxValue - minValue);
    return minValue + (maxValue - minValue) * numeric::powf(n, 1.0f / skew);
}

float ParameterDescriptor::toNormalized(float plain) const {
    switch (kind) {
        case ParameterKind::Choice: {
            const int count = choiceCount(*this);
            if (count < 2) return 0.0f;
            return clampUnit(plain / static_cast<float>(count - 1));
        }
        case ParameterKind::Switch:
            return plain >= 0.5f ? 1.0f : 0.0f;
        case ParameterKind::Integer:
        case ParameterKind::Continuous:
            break;
    }
    if (maxValue == minValue) return 0.0f;
    // Limited to the bounds in whichever order they were given.
    const float low = minValue < maxValue ? minValue : maxValue;
    const float high = minValue < maxValue ? maxValue : minValue;
    float p = plain;
    if (p < low) p = low;
    if (p > high) p = high;
    if (kind == ParameterKind::Integer) return clampUnit((p - minValue) / (maxValue - minValue));
    if (usesGeometricMapping(*this)) {
        return clampUnit(numeric::logf(p / minValue) / numeric::logf(maxValue / minValue));
    }
    const float b = (p - minValue) / (maxValue - minValue);
    if (skew == 1.0f) return clampUnit(b);
    return clampUnit(numeric::powf(b, skew));
}

ParameterDescriptor makeChoiceDescriptor(std::string id, std::string name,
                                         std::vector<std::string> choices,
                                         std::int32_t defaultIndex) {
    ParameterDescriptor param;
    param.kind = ParameterKind::Choice;
    param.id = std::move(id);
    param.name = std::move(name);
    param.choices = std::move(choices);
    param.minValue = 0.0f;
    param.maxValue = param.choices.empty() ? 0.0f : static_cast<float>(param.choices.size() - 1);
    param.defaultValue = static_cast<float>(defaultIndex);
    return param;
}

}  // namespace params
