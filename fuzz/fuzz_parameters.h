// Parameter sets the fuzz targets run over: the equalizer's fifteen parameters as the effect
// registers them, and a set with one param of every kind and mapping shape (integer, switch,
// choice lists of 0, 1 and 3 entries, skewed, reversed and equal bounds, a logarithmic param
// whose lower bound is 0).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "params/parameter_descriptor.h"

namespace fuzz {

// Sets the six fields given and leaves the rest, such as kind and skew, at the descriptor's
// defaults; mixedParams overwrites those afterwards. The bounds are not ordered or checked, so a
// caller can build reversed or equal ones.
inline params::ParameterDescriptor continuousParam(const char* id, float minValue, float maxValue,
                                                   float defaultValue, bool logarithmic,
                                                   int precision) {
    params::ParameterDescriptor param;
    param.id = id;
    param.minValue = minValue;
    param.maxValue = maxValue;
    param.defaultValue = defaultValue;
    param.logarithmic = logarithmic;
    param.precision = precision;
    return param;
}

// The id fills both leading arguments of makeChoiceDescriptor. The default index is not checked
// against the list: "c0" passes 0 with no entries.
inline params::ParameterDescriptor choiceParam(const char* id, std::vector<std::string> choices,
                                               int defaultIndex) {
    return params::makeChoiceDescriptor(id, id, std::move(choices), defaultIndex);
}

// Order matters: the text target puts these fifteen before the mixed set and picks by first byte
// modulo 30, so byte 31 selects "test" and byte 45 selects "int". Inserting or moving an entry
// makes saved inputs exercise other params.
inline std::vector<params::ParameterDescriptor> equalizerParams() {
    return {
        continuousParam("trim", -24.0f, 0.0f, 0.0f, false, 1),
        continuousParam("test", 0.0f, 1.0f, 0.0f, false, 2),
        continuousParam("low", -6.0f, 6.0f, 1.0f, false, 1),
        choiceParam("lf", {"50", "100"}, 1),
        continuousParam("Bg", -6.0f, 6.0f, 1.0f, false, 2),
        continuousParam("Bf", 20.0f, 750.0f, 100.0f, true, 1),
        continuousParam("Bq", 0.05f, 0.95f, 0.2f, false, 3),
        continuousParam("Cg", -6.0f, 6.0f, -0.5f, false, 2),
        continuousParam("Cf", 150.0f, 7500.0f, 800.0f, true, 1),
        continuousParam("Cq", 0.05f, 0.95f, 0.2f, false, 3),
        continuousParam("Dg", -6.0f, 6.0f, 0.75f, false, 2),
        continuousParam("Df", 500.0f, 20000.0f, 5000.0f, true, 1),
        continuousParam("Dq", 0.05f, 0.95f, 0.4f, false, 3),
        continuousParam("high", -6.0f, 6.0f, 1.0f, false, 1),
        continuousParam("motion", 0.0f, 1.0f, 0.0f, false, 2),
    };
}

inline std::vector<params::ParameterDescriptor> mixedParams() {
    std::vector<params::ParameterDescriptor> params;
    params::ParameterDescriptor integer = continuousParam("int", 0.0f, 10.0f, 3.0f, false, 2);
    integer.kind = params::ParameterKind::Integer;
    params.push_back(integer);
    // The lower bound is the larger one; a typed value must still normalize into 0..1.
    params::ParameterDescriptor reversedInteger =
        continuousParam("rint", 5.0f, -5.0f, 0.0f, false, 2);
    reversedInteger.kind = params::ParameterKind::Integer;
    params.push_back(reversedInteger);
    params::ParameterDescriptor toggle = continuousParam("sw", 0.0f, 1.0f, 1.0f, false, 2);
    toggle.kind = params::ParameterKind::Switch;
    params.push_back(toggle);
    // The empty third entry means an empty typed text, if accepted, must pick index 2.
    params.push_back(choiceParam("c3", {"a", "bb", ""}, 2));
    params.push_back(choiceParam("c1", {"only"}, 0));
    // With no entries the value text must be empty and every typed text must be refused, since no
    // index can be in range.
    params.push_back(choiceParam("c0", {}, 0));
    params::ParameterDescriptor skewed = continuousParam("sk2", 0.0f, 1.0f, 0.5f, false, 4);
    skewed.skew = 2.0f;
    params.push_back(skewed);
    // With no decimals, a value such as -0.3 could round to "-0", which the text check rejects.
    params::ParameterDescriptor skewedHalf = continuousParam("sk05", -1.0f, 1.0f, 0.0f, false, 0);
    skewedHalf.skew = 0.5f;
    params.push_back(skewedHalf);
    params.push_back(continuousParam("rev", 10.0f, -10.0f, 0.0f, false, 2));
    // The span is 0, so a mapping that divides by it without a guard would give NaN or infinity.
    params.push_back(continuousParam("eq", 3.0f, 3.0f, 3.0f, false, 2));
    params.push_back(continuousParam("log0", 0.0f, 100.0f, 10.0f, true, 2));
    params.push_back(continuousParam("logp", 20.0f, 20000.0f, 1000.0f, true, 0));
    // In plain notation 1e30 takes 31 digits, and 40 decimals with the point make 72 characters,
    // beyond the 63 allowed.
    params.push_back(continuousParam("wide", -1e30f, 1e30f, 0.0f, false, 40));
    params.push_back(continuousParam("prec", -1.0f, 1.0f, 0.0f, false, -3));
    // The temporary string lives until this statement ends, so its pointer stays valid throughout
    // the call.
    params.push_back(continuousParam(std::string(300, 'x').c_str(), 0.0f, 1.0f, 0.5f, false, 2));
    return params;
}

}  // namespace fuzz
