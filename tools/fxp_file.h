// VST 2 preset files as hosts exchange them: a program (.fxp) holding either an opaque chunk
// ("FPCh") or a list of normalized parameter values ("FxCk"), and for reading also a bank with
// an opaque chunk ("FBCh"). All fields are big-endian. Parsing checks every length against the
// file and throws FxpError on anything damaged; it never reads past the bytes it was given.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace render {

struct FxpError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Preset {
    enum class Kind { Chunk, Parameters, BankChunk };
    Kind kind = Kind::Chunk;
    std::int32_t pluginId = 0;
    std::int32_t pluginVersion = 0;
    std::int32_t numParams = 0;
    std::string name;                 // at most 27 characters are stored
    std::vector<std::uint8_t> chunk;  // Chunk and BankChunk
    std::vector<float> values;        // Parameters
};

std::vector<std::uint8_t> encodePreset(const Preset& preset);
Preset decodePreset(const std::vector<std::uint8_t>& bytes);

std::vector<std::uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The four characters of an id such as 'ORVN', or its number when they are not printable.
std::string idText(std::int32_t id);

}  // namespace render
