// Reading a value a user typed. (The default value text is ParameterSpec::valueText.)
// [control thread]
#pragma once

#include "params/parameter_spec.h"

// Plain value for `text`: a Choice matches one of its texts exactly (length and bytes); any
// other kind reads a leading number as strtod does and ignores the rest. False, with `plain`
// untouched, when nothing applies: null text, no match, no number read, or a NaN.
bool parsePlainValue(const ParameterSpec& spec, const char* text, float& plain);
