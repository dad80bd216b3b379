// Audio files through libsndfile: any format it reads on input; WAV, FLAC or AIFF on output,
// chosen by the file name, as 32-bit float or 24-bit integer samples. Samples are held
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

enum class SampleFormat { Float32, Pcm24 };

Audio readAudio(const std::string& path);
// Throws AudioError for an unknown extension or a format the container cannot hold
// (FLAC stores no floats).
void writeAudio(const std::string& path, const Audio& audio, SampleFormat format);

}  // namespace render
