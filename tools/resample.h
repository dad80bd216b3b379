// Sample-rate conversion of whole files for the renderer, through libsoxr at its very high
// quality (linear phase, 28-bit precision). A converted signal starts at the same instant as
// the original, so a file taken to another rate and back lines up with itself frame for frame.
#pragma once

#include <cstddef>

#include "tools/audio_file.h"

namespace render {

// `audio` at `rate`, `frames` frames long: the resampler's output is cut there, or padded with
// silence when it falls short (its length rounds the input's duration, which need not be a
// whole number of frames at the new rate). Throws AudioError when the resampler fails.
Audio resampleAudio(const Audio& audio, double rate, std::size_t frames);

// The number of frames that lasts as long as `frames` at `fromRate` does at `toRate`.
std::size_t framesAtRate(std::size_t frames, double fromRate, double toRate);

}  // namespace render
