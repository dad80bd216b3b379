// A picture of a frequency response on fixed, documented axes, in the pixel format of the LV2
// inline display: ARGB32 with premultiplied alpha, one native-endian 32-bit word per pixel,
// alpha in the top byte. The axes are the picture's contract, so a test (or a user) can read
// the curve back from the pixels:
//   - column c (0..width-1) stands for the frequency 20 Hz x 1000^((c + 0.5) / width): 20 Hz at
//     the left edge, 20 kHz at the right, logarithmic;
//   - a gain of g dB sits at row (height - 1) / 2 - g (height - 1) / 24 (row 0 at the top):
//     0 dB in the middle, +12 dB on the top row, -12 dB on the bottom one; what lies beyond is
//     clipped at the edges.
// The curve is the only thing drawn opaque: alpha 255 wherever a pixel centre lies within half
// a pixel of the polyline through the columns' points, falling to 0 at one pixel (about 1.5
// pixels wide in all). Under it, a fill between the curve and 0 dB, and grid lines at 0 and
// +-6 dB and at 100 Hz, 1 kHz and 10 kHz, all below alpha 0.5; elsewhere the picture is
// transparent, for the host's own background.
//
// [any thread] pure drawing into the caller's memory; no allocation, no state.
#pragma once

#include <cstdint>

namespace lv2 {

inline constexpr double kPictureLowestHz = 20.0;
inline constexpr double kPictureDecades = 3.0;   // 20 Hz .. 20 kHz
inline constexpr double kPictureRangeDb = 24.0;  // -12 .. +12 dB over the height

// The frequency of column `column` in a picture `width` columns wide.
double pictureColumnHz(int column, int width);
// The row (fractional, 0 at the top) of a gain in a picture `height` rows high.
double pictureRow(double gainDb, int height);

// Paints the response whose gain at column c is gainsDb[c] (NaN: no curve at that column, as
// past half the sample rate) into width x height pixels, row r starting at pixels + r x stride
// (stride >= width, in pixels). Every pixel of the picture is written. Needs width >= 1 and
// height >= 2.
void paintResponse(const double* gainsDb, int width, int height, std::uint32_t* pixels, int stride);

}  // namespace lv2
