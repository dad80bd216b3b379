// PNG files of 8-bit RGBA pictures, written with no library: the rows filtered by their left
// neighbour (PNG's "Sub"), then deflated with the fixed Huffman code and runs of repeated bytes
// as matches one byte back. Pictures of a curve on a plain background are mostly runs, which
// this shrinks about as well as a full deflate; anything else stays valid, only larger.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// `rgba` holds width x height pixels, 4 bytes each (red, green, blue, straight alpha), row by
// row from the top. Throws std::runtime_error when the file cannot be written.
std::vector<std::uint8_t> encodePng(const std::vector<std::uint8_t>& rgba, int width, int height);
void writePng(const std::string& path, const std::vector<std::uint8_t>& rgba, int width,
              int height);

// The deflate stream alone (RFC 1951, one fixed-code block), for the tests.
std::vector<std::uint8_t> deflateRuns(const std::vector<std::uint8_t>& data);

}  // namespace render
