// Parameter sets the fuzz targets run over: the equalizer's fifteen parameters as the effect
// registers them, and a set with one spec of every kind and mapping shape (integer, switch,
// choice lists of 0, 1 and 3 entries, skewed, reversed and equal bounds, a logarithmic spec
// whose lower bound is 0).
#pragma once

#include <string>
#include <vector>

#include "params/parameter_spec.h"

namespace fuzz {

// Sets neither kind nor skew, so both stay at the ParameterSpec defaults until the caller changes
// them. Nothing is validated or reordered: reversed bounds, equal bounds and odd precisions pass
// straight through to the returned spec.
inline ParameterSpec continuousSpec(const char* id, float minValue, float maxValue,
                                    float defaultValue, bool logarithmic, int precision) {
    ParameterSpec spec;
    spec.id = id;
    spec.minValue = minValue;
    spec.maxValue = maxValue;
    spec.defaultValue = defaultValue;
    spec.logarithmic = logarithmic;
    spec.precision = precision;
    return spec;
}

inline ParameterSpec choiceSpec(const char* id, std::vector<std::string> choices,
                                int defaultIndex) {
    // One id serves as both leading arguments, so a choice spec needs no second string.
    return makeChoiceSpec(id, id, choices, defaultIndex);
}

// The three logarithmic rows, Bf, Cf and Df, have lower bounds above 0, which keeps the ratio of
// their bounds finite: 750/20 is 37.5, 7500/150 is 50 and 20000/500 is 40. The zero lower bound is
// left to "log0" in mixedSpecs().
inline std::vector<ParameterSpec> equalizerSpecs() {
    return {
        continuousSpec("trim", -24.0f, 0.0f, 0.0f, false, 1),
        continuousSpec("test", 0.0f, 1.0f, 0.0f, false, 2),
        continuousSpec("low", -6.0f, 6.0f, 1.0f, false, 1),
        choiceSpec("lf", {"50", "100"}, 1),
        continuousSpec("Bg", -6.0f, 6.0f, 1.0f, false, 2),
        continuousSpec("Bf", 20.0f, 750.0f, 100.0f, true, 1),
        continuousSpec("Bq", 0.05f, 0.95f, 0.2f, false, 3),
        continuousSpec("Cg", -6.0f, 6.0f, -0.5f, false, 2),
        continuousSpec("Cf", 150.0f, 7500.0f, 800.0f, true, 1),
        continuousSpec("Cq", 0.05f, 0.95f, 0.2f, false, 3),
        continuousSpec("Dg", -6.0f, 6.0f, 0.75f, false, 2),
        continuousSpec("Df", 500.0f, 20000.0f, 5000.0f, true, 1),
        continuousSpec("Dq", 0.05f, 0.95f, 0.4f, false, 3),
        continuousSpec("high", -6.0f, 6.0f, 1.0f, false, 1),
        continuousSpec("motion", 0.0f, 1.0f, 0.0f, false, 2),
    };
}

// Holds the same values in the same order as mixedParams() in fuzz_parameters.h. Each spec that
// needs a kind or skew beyond the helper's arguments is a named local, changed before push_back
// copies it; a change made after that would not reach the list.
inline std::vector<ParameterSpec> mixedSpecs() {
    std::vector<ParameterSpec> specs;
    ParameterSpec integer = continuousSpec("int", 0.0f, 10.0f, 3.0f, false, 2);
    integer.kind = ParameterKind::Integer;
    specs.push_back(integer);
    // minValue is the larger bound, so maxValue - minValue is -10 and a clamp that takes minValue
    // as the lower limit would get its limits swapped.
    ParameterSpec reversedInteger = continuousSpec("rint", 5.0f, -5.0f, 0.0f, false, 2);
    reversedInteger.kind = ParameterKind::Integer;
    specs.push_back(reversedInteger);
    ParameterSpec toggle = continuousSpec("sw", 0.0f, 1.0f, 1.0f, false, 2);
    toggle.kind = ParameterKind::Switch;
    specs.push_back(toggle);
    // Index 2 is the empty entry, so the default is a choice whose text has no characters.
    specs.push_back(choiceSpec("c3", {"a", "bb", ""}, 2));
    specs.push_back(choiceSpec("c1", {"only"}, 0));
    // The default index 0 is already past the end of this list, so code that looks up an entry has
    // to check the size first.
    specs.push_back(choiceSpec("c0", {}, 0));
    ParameterSpec skewed = continuousSpec("sk2", 0.0f, 1.0f, 0.5f, false, 4);
    skewed.skew = 2.0f;
    specs.push_back(skewed);
    // A skew of 0.5 is the reciprocal of the 2 above, and the range starts at -1 instead of 0, so
    // the offset from minValue matters too.
    ParameterSpec skewedHalf = continuousSpec("sk05", -1.0f, 1.0f, 0.0f, false, 0);
    skewedHalf.skew = 0.5f;
    specs.push_back(skewedHalf);
    specs.push_back(continuousSpec("rev", 10.0f, -10.0f, 0.0f, false, 2));
    specs.push_back(continuousSpec("eq", 3.0f, 3.0f, 3.0f, false, 2));
    // The logarithm of the lower bound is minus infinity and 100/0 is not finite, so a plain
    // logarithmic formula has no usable starting point here.
    specs.push_back(continuousSpec("log0", 0.0f, 100.0f, 10.0f, true, 2));
    specs.push_back(continuousSpec("logp", 20.0f, 20000.0f, 1000.0f, true, 0));
    specs.push_back(continuousSpec("wide", -1e30f, 1e30f, 0.0f, false, 40));
    // A negative count of decimals is no valid number of digits, so code that formats the value
    // must cope with it.
    specs.push_back(continuousSpec("prec", -1.0f, 1.0f, 0.0f, false, -3));
    specs.push_back(continuousSpec(std::string(300, 'x').c_str(), 0.0f, 1.0f, 0.5f, false, 2));
    return specs;
}

}  // namespace fuzz
