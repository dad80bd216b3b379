// Audio files through libsndfile: any format it reads on input; WAV, FLAC or AIFF on output,
// chosen by the file name, as 32-bit float, 24-bit or 16-bit integer samples. Samples are held
// deinterleaved, one vector per channel.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace render {

struct AudioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Audio {
    double sampleRate = 44100.0;
    std::vector<std::vector<float>> channels;
    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Integers scale full scale (1.0) to 2^23 or 2^15 and clip there. 24-bit samples are rounded
// as they are; 16-bit ones are dithered first: triangular (TPDF) noise of one step's peak,
// from a fixed seed, added before the rounding, so that the rounding error carries no trace
// of the signal and every run writes the same bits. A sample of exactly 0 stays 0: digital
// silence stays silent.
enum class SampleFormat { Float32, Pcm24, Pcm16 };

// Throws AudioError when the file cannot be read whole, and when it is shorter than its header
// announces (a file cut off while being written or copied).
Audio readAudio(const std::string& path);
// Throws AudioError for an unknown extension or a format the container cannot hold
// (FLAC stores no floats), as checkOutput does. The file appears whole or not at all: it is written
// under another name beside it and renamed when complete.
void writeAudio(const std::string& path, const Audio& audio, SampleFormat format);
// What writeAudio would refuse of `path` and `format` before there is any audio to write:
// throws AudioError for an unknown extension or a format the container cannot hold.
void checkOutput(const std::string& path, SampleFormat format);

}  // namespace render
