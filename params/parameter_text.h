// Parameter values as text: the default value text of a plain value is
// ParameterDescriptor::valueText (defined with this unit), and parsePlainValue reads a value a user
// typed. Neither knows about value cells: the plug-in base object applies what parsePlainValue
// returns. [control thread] both are called through the dispatcher, never from the audio callback.
#pragma once

#include "params/parameter_descriptor.h"

namespace params {

// Plain value for the NUL-terminated `text`.
// - Choice: the index of the first entry with exactly the same length and bytes (case-sensitive,
//   no trimming).
// - Every other kind: a number read from the start as strtod does (leading white space skipped,
//   decimal, exponent, hex and infinity forms); whatever follows the number is ignored. An
//   infinite or out-of-range number is returned as it reads; the caller clamps it.
// Returns false, with `plain` untouched, for a null text, a choice text that matches no entry, a
// text that does not begin with a number, and a number that reads as NaN (a NaN must never reach
// a value cell).
bool parsePlainValue(const ParameterDescriptor& param, const char* text, float& plain);

}  // namespace params
