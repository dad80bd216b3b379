// Parameter values as text: the default value text of a plain value is
// ParameterDescriptor::valueText (defined with this unit), and parsePlainValue reads a value a user
// typed. Neither knows about value cells: the plug-in base object applies what parsePlainValue
// returns. [control thread] both are called through the dispatcher, never from the audio callback.
#pragma once

#include "params/parameter_descriptor.h"

namespace params {

// Plain value for the NUL-terminated `text`.
// - Choice: the index of the first entry with exactly the same bytes; else of the first entry
//   the text names once blanks at either end and the list's unit after it (`choiceUnit`, its
//   letters in any case) are dropped, by its text or, for entries that are numbers, by its
//   value: "50 Hz", "50hz", " 50 " and "50.0" all name the entry "50".
// - Every other kind: a number read from the start as strtod does (leading white space skipped,
//   decimal, exponent, hex and infinity forms). For a parameter in Hz a "k" or "kHz" after it
//   (any case, blanks allowed) reads it in kilohertz: "3.5 kHz" is 3500. Whatever else follows
//   the number is ignored ("-3 dB" is -3). An infinite or out-of-range number is returned as it
//   reads; the caller clamps it.
// Returns false, with `plain` untouched, for a null text, a choice text that matches no entry, a
// text that does not begin with a number, and a number that reads as NaN (a NaN must never reach
// a value cell).
bool parsePlainValue(const ParameterDescriptor& param, const char* text, float& plain);

}  // namespace params
