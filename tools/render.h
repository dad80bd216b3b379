// Offline rendering through a loaded plug-in: audio is fed in blocks of a chosen size, and the
// output is shifted back by the plug-in's reported latency so that it lines up with the input
// frame for frame and has the input's length. Also measures the plug-in's frequency response
// from its impulse response, and, for ORVANE, computes it from the coefficients it plays.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plugin/plugin.h"
#include "tools/audio_file.h"
#include "tools/vst_host.h"

namespace render {

struct RenderOptions {
    int blockSize = 512;
    // Called now and then with the fraction done, 0..1.
    std::function<void(double)> progress;
};

// Switches the plug-in on at the audio's rate, renders, and switches it off again. Mono audio
// feeds every plug-in input; the output has as many channels as the input.
Audio renderThrough(PluginHost& host, const Audio& input, const RenderOptions& options);

// As renderThrough, but the plug-in runs at `rate`: the input is converted to that rate, rendered,
// and converted back to its own, aligned with it frame for frame and as long. Input already at
// `rate` is rendered as it is, untouched by any conversion.
Audio renderAtRate(PluginHost& host, const Audio& input, const RenderOptions& options, double rate);

struct ResponsePoint {
    double frequency = 0.0;
    std::vector<double> magnitudeDb;  // one per channel
    std::vector<double> phaseDeg;
};

struct Response {
    double sampleRate = 44100.0;
    std::vector<ResponsePoint> points;  // every FFT bin above 0 Hz, up to half the rate
    // Magnitude in dB of channel `channel` at the bin closest to `frequency`.
    double magnitudeAt(double frequency, std::size_t channel = 0) const;
};

// Renders a unit impulse (after a short pre-roll of silence) and takes the FFT of the `length`
// frames from the impulse on; latency is compensated, so a pure delay reads as zero phase. With
// length equal to the rate the bins fall on whole hertz.
Response measureResponse(PluginHost& host, double sampleRate, int length, int blockSize,
                         int channels);

// The factory of the edition of ORVANE (either) whose VST unique id is `uniqueId`; null for any
// other plug-in.
plugin::EffectFactory ownEdition(std::int32_t uniqueId);

// ORVANE's response for the settings `host` holds, at the bins measureResponse would give for
// `sampleRate` and `length`, from the response routine beside the coefficient set: the
// renderer's own copy of the loaded edition, switched on at `sampleRate`, loads the host's state
// chunk and designs it, as the loaded plug-in does on its reset, and reads the playing set's
// response (both channels alike). False for another plug-in, or when the chunk is not one this
// effect reads (another version).
bool designedResponse(PluginHost& host, double sampleRate, int length, Response& out);

// The spectrum of every channel of a recorded impulse response, over its whole length.
Response analyzeAudio(const Audio& audio);

void writeResponseCsv(const std::string& path, const Response& response);
// Throws HostError for an image name plotResponse would refuse (neither .png nor .svg), so that
// a command line can be checked before anything is written.
void checkPlotName(const std::string& imagePath);
// Runs gnuplot on the CSV; the terminal follows the image name (.png or .svg).
void plotResponse(const std::string& csvPath, const std::string& imagePath,
                  const std::string& title, const Response& response);

// A few seconds of pink noise under a sustained major chord, stereo, for listening tests.
Audio makeTestSignal(double sampleRate, double seconds);
// A unit impulse at frame `position` in `frames` of silence.
Audio makeImpulse(double sampleRate, std::size_t frames, std::size_t position,
                  std::size_t channels);

}  // namespace render
