/*
 * Moves whole audio files between disk and memory through libsndfile, which deals in interleaved
 * frames while callers hold one vector per channel. Reading checks the channel count and rate,
 * then splits the samples block by block. Writing settles container and sample type before it
 * opens anything, then interleaves all frames and hands them over in one call. Failures surface as
 * AudioError, and a guard closes the open handle on every way out.
 */
#include "tools/audio_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace render {
namespace {

// Gives the lower-cased text after the last dot, or nothing when that dot belongs to a directory:
// "a.b/take" has its dot at 1 and its slash at 3, so it has no extension.
std::string extension(const std::string& path) {
    auto dot = path.find_last_of('.');
    auto slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can hold, hence the unsigned
    // char first.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

struct FileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

}  // namespace

Audio readAudio(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        throw AudioError("cannot read audio file '" + path + "': " + sf_strerror(nullptr));
    }
    std::unique_ptr<SNDFILE, FileCloser> guard(file);
    if (info.channels < 1 || info.channels > 2) {
        throw AudioError("'" + path + "' has " + std::to_string(info.channels) +
                         " channels; only mono and stereo files are supported");
    }
    if (info.samplerate <= 0) throw AudioError("'" + path + "' has no valid sample rate");
    Audio audio;
    audio.sampleRate = info.samplerate;
    audio.channels.assign(static_cast<std::size_t>(info.channels), {});
    std::vector<float> interleaved(4096 * static_cast<std::size_t>(info.channels));
    for (;;) {
        // Counts here are frames, not floats: in stereo, the right sample of frame 3 sits at 3 * 2
        // + 1 = 7.
        sf_count_t got = sf_readf_float(file, interleaved.data(), 4096);
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i) {
            for (int c = 0; c < info.channels; ++c) {
                audio.channels[static_cast<std::size_t>(c)].push_back(
                    interleaved[static_cast<std::size_t>(i * info.channels + c)]);
            }
        }
    }
    // The end of the file and a read failure both leave the loop the same way; only the handle's
    // error state tells them apart.
    if (sf_error(file) != SF_ERR_NO_ERROR) {
        throw AudioError("error while reading '" + path + "': " + sf_strerror(file));
    }
    return audio;
}

void writeAudio(const std::string& path, const Audio& audio, SampleFormat format) {
    std::string ext = extension(path);
    int container = 0;
    if (ext == "wav") {
        container = SF_FORMAT_WAV;
    } else if (ext == "flac") {
        container = SF_FORMAT_FLAC;
    } else if (ext == "aif" || ext == "aiff") {
        container = SF_FORMAT_AIFF;
    } else {
        throw AudioError("cannot tell the output format from '" + path +
                         "'; use a .wav, .flac or .aiff name");
    }
    // Refused before sf_open, since opening for writing would already have emptied an existing
    // file.
    if (container == SF_FORMAT_FLAC && format == SampleFormat::Float32) {
        throw AudioError("FLAC cannot store 32-bit float samples; choose --bits 24 for '" + path +
                         "'");
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(audio.sampleRate);
    info.channels = static_cast<int>(audio.channels.size());
    info.format =
        container | (format == SampleFormat::Float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw AudioError("cannot write audio file '" + path + "': " + sf_strerror(nullptr));
    }
    std::unique_ptr<SNDFILE, FileCloser> guard(file);
    // Integer output clips at full scale rather than wrapping.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const std::size_t frames = audio.frames();
    const std::size_t n = audio.channels.size();
    std::vector<float> interleaved(frames * n);
    // The frame count comes from channel 0, so the other channels must be at least as long.
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < n; ++c) interleaved[i * n + c] = audio.channels[c][i];
    }
    if (sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames)) !=
        static_cast<sf_count_t>(frames)) {
        throw AudioError("error while writing '" + path + "': " + sf_strerror(file));
    }
}

}  // namespace render
