/*
 * Loads sound files into one float vector per channel and stores them again, with libsndfile
 * decoding and encoding. Reading ends in a length check that sets the frames received against the
 * count libsndfile reports and the one a RIFF header announces, so a truncated file is refused
 * instead of returned short. Writing settles the container from the file name, fills a partial
 * file, closes it and only then commits it under the real name. The advance check and the write
 * share one format decision, so both refuse the same requests.
 */
#include "tools/audio_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>

#include "tools/output_file.h"

namespace render {
namespace {

// Gives the lower-cased text after the last dot, or nothing when that dot belongs to a folder: in
// "out.d/take" the dot at 3 comes before the slash at 5. The cast to unsigned char matters because
// tolower is undefined for negative char values.
std::string extension(const std::string& path) {
    auto dot = path.find_last_of('.');
    auto slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

struct FileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

std::uint32_t little32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The frames a RIFF WAVE file's header announces in its data chunk, or -1 when the file is no
// such file or announces no length (0 or 0xFFFFFFFF, as streaming writers leave it). libsndfile
// counts the frames the file holds, not the ones announced, so a cut-off file reads as a
// shorter one unless the header is compared.
long long announcedWavFrames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char riff[12];
    if (!in.read(reinterpret_cast<char*>(riff), sizeof riff)) return -1;
    if (std::char_traits<char>::compare(reinterpret_cast<char*>(riff), "RIFF", 4) != 0 ||
        std::char_traits<char>::compare(reinterpret_cast<char*>(riff) + 8, "WAVE", 4) != 0) {
        return -1;
    }
    std::uint32_t blockAlign = 0;
    // Walks from chunk header to chunk header until it meets data; the limit of 64 bounds the work
    // on a malformed file.
    for (int chunks = 0; chunks < 64; ++chunks) {
        unsigned char header[8];
        if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return -1;
        const std::uint32_t size = little32(header + 4);
        const std::string id(reinterpret_cast<char*>(header), 4);
        if (id == "fmt " && size >= 16) {
            unsigned char fmt[16];
            if (!in.read(reinterpret_cast<char*>(fmt), sizeof fmt)) return -1;
            // Bytes per frame across all channels, stored low byte first: 4 for 16-bit stereo, so
            // 400 data bytes announce 100 frames.
            blockAlign = static_cast<std::uint32_t>(fmt[12]) | static_cast<std::uint32_t>(fmt[13])
                                                                   << 8;
            // RIFF pads chunks to an even length without counting the pad byte in size: a 17-byte
            // fmt chunk leaves 1 + 1 bytes to skip after the 16 read.
            in.seekg(static_cast<std::streamoff>(size - 16 + (size & 1)), std::ios::cur);
        } else if (id == "data") {
            // A data chunk met before a usable fmt chunk leaves blockAlign at 0, which must not
            // reach the division.
            if (blockAlign == 0 || size == 0 || size == 0xFFFFFFFFu) return -1;
            return static_cast<long long>(size / blockAlign);
        } else {
            in.seekg(static_cast<std::streamoff>(size + (size & 1)), std::ios::cur);
        }
        if (!in) return -1;
    }
    return -1;
}

// One step of a 16-bit file, and the triangular dither added before rounding to it: the sum of
// two independent uniform values in [-0.5, 0.5) steps. The values come from the raw 32-bit
// output of a Mersenne twister with a fixed seed, whose sequence the C++ standard fixes, so every
// library and machine draws the same noise.
constexpr double kPcm16Scale = 32768.0;
constexpr std::uint32_t kDitherSeed = 0x4F52564Eu;

double uniformStep(std::mt19937& random) {
    // The top 24 bits times 2^-24 fit a double exactly, so the result runs from -0.5 to just under
    // 0.5.
    return static_cast<double>(random() >> 8) * (1.0 / 16777216.0) - 0.5;
}

// Returns the samples interleaved. Two noise values are drawn for each sample, silent ones too, so
// the noise a sample gets depends on its position and not on the content before it.
std::vector<short> ditheredPcm16(const Audio& audio) {
    const std::size_t frames = audio.frames();
    const std::size_t n = audio.channels.size();
    std::vector<short> out(frames * n);
    std::mt19937 random(kDitherSeed);
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < n; ++c) {
            const double x = static_cast<double>(audio.channels[c][i]) * kPcm16Scale;
            // The order of these two calls is unspecified, but their sum is the same either way.
            const double noise = uniformStep(random) + uniformStep(random);
            // NaN and infinities clip like any level beyond full scale (a NaN to 0).
            double q = x == 0.0 || std::isnan(x) ? 0.0 : std::floor(x + noise + 0.5);
            // Adding 0.5 before floor rounds to nearest: 100.3 with noise 0.4 gives 101, with -0.4
            // it gives 100. The clamp has to precede the cast, since converting an out-of-range
            // double to short is undefined; a sample of 1.0 is stored as 32767.
            q = std::clamp(q, -kPcm16Scale, kPcm16Scale - 1.0);
            out[i * n + c] = static_cast<short>(q);
        }
    }
    return out;
}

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
        sf_count_t got = sf_readf_float(file, interleaved.data(), 4096);
        // Zero frames can mean the end or a failure, so sf_error after the loop has to tell them
        // apart.
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i) {
            for (int c = 0; c < info.channels; ++c) {
                audio.channels[static_cast<std::size_t>(c)].push_back(
                    interleaved[static_cast<std::size_t>(i * info.channels + c)]);
            }
        }
    }
    if (sf_error(file) != SF_ERR_NO_ERROR) {
        throw AudioError("error while reading '" + path + "': " + sf_strerror(file));
    }
    const long long held = static_cast<long long>(audio.frames());
    // SF_COUNT_MAX stands for an unknown length; -1 keeps it from counting as an announcement.
    const long long counted =
        info.frames == SF_COUNT_MAX ? -1 : static_cast<long long>(info.frames);
    // The larger count decides: with 48000 announced and 30000 held the file is refused. With both
    // unknown the result is -1 and the check passes, as it does for a file holding more than
    // announced.
    const long long announced = std::max(counted, announcedWavFrames(path));
    if (announced > held) {
        throw AudioError("'" + path + "' is shorter than its header announces: it holds " +
                         std::to_string(held) + " of " + std::to_string(announced) +
                         " frames (it was cut off, perhaps while it was written or copied); " +
                         "render a complete copy of it");
    }
    return audio;
}

namespace {

int containerOf(const std::string& path, SampleFormat format) {
    const std::string ext = extension(path);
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
    if (container == SF_FORMAT_FLAC && format == SampleFormat::Float32) {
        throw AudioError(
            "FLAC cannot store 32-bit float samples; choose --bits 24 or --bits 16 for '" + path +
            "'");
    }
    return container;
}

}  // namespace

void checkOutput(const std::string& path, SampleFormat format) { containerOf(path, format); }

// Expects channels of equal length, since the frame count is taken from the first one. The format
// is settled before any file is opened, so a refused format leaves nothing on disk.
void writeAudio(const std::string& path, const Audio& audio, SampleFormat format) {
    const int container = containerOf(path, format);
    SF_INFO info{};
    info.samplerate = static_cast<int>(audio.sampleRate);
    info.channels = static_cast<int>(audio.channels.size());
    info.format = container | (format == SampleFormat::Float32 ? SF_FORMAT_FLOAT
                               : format == SampleFormat::Pcm24 ? SF_FORMAT_PCM_24
                                                               : SF_FORMAT_PCM_16);
    const std::string partial = partialPath(path);
    SNDFILE* file = sf_open(partial.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw AudioError("cannot write audio file '" + path + "': " + sf_strerror(nullptr));
    }
    std::unique_ptr<SNDFILE, FileCloser> guard(file);
    const std::size_t frames = audio.frames();
    const std::size_t n = audio.channels.size();
    sf_count_t written = 0;
    if (format == SampleFormat::Pcm16) {
        const std::vector<short> samples = ditheredPcm16(audio);
        written = sf_writef_short(file, samples.data(), static_cast<sf_count_t>(frames));
    } else {
        // Integer output clips at full scale rather than wrapping.
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        std::vector<float> interleaved(frames * n);
        for (std::size_t i = 0; i < frames; ++i) {
            for (std::size_t c = 0; c < n; ++c) interleaved[i * n + c] = audio.channels[c][i];
        }
        written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    }
    const bool complete = written == static_cast<sf_count_t>(frames);
    // The message has to be fetched while the handle is open, and the handle closed before the
    // partial file is removed or committed, because libsndfile completes the file on closing.
    const std::string why = complete ? "" : sf_strerror(file);
    guard.reset();
    if (!complete) {
        std::remove(partial.c_str());
        throw AudioError("error while writing '" + path + "': " + why);
    }
    if (!commitPartial(partial, path)) throw AudioError("cannot write audio file '" + path + "'");
}

}  // namespace render
