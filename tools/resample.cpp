#include "tools/resample.h"

#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace render {

std::size_t framesAtRate(std::size_t frames, double fromRate, double toRate) {
    return static_cast<std::size_t>(std::llround(static_cast<double>(frames) * toRate / fromRate));
}

Audio resampleAudio(const Audio& audio, double rate, std::size_t frames) {
    const std::size_t channels = audio.channels.size();
    Audio result;
    result.sampleRate = rate;
    result.channels.assign(channels, std::vector<float>(frames, 0.0f));
    if (channels == 0 || frames == 0 || audio.frames() == 0) return result;

    std::vector<const float*> in;
    std::vector<float*> out;
    for (const std::vector<float>& c : audio.channels) in.push_back(c.data());
    for (std::vector<float>& c : result.channels) out.push_back(c.data());
    // Split (one buffer per channel) float samples, as Audio holds them. Linear phase keeps
    // every frequency's delay alike. The one-shot call hands over the whole input as final, so
    // the resampler drains the samples its filter holds back (its delay) at the end instead of
    // leaving them unsaid, and its first output frame stands at the input's first instant: the
    // delay is compensated the way the renderer compensates a plug-in's latency.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    std::size_t used = 0;
    std::size_t made = 0;
    soxr_error_t error =
        soxr_oneshot(audio.sampleRate, rate, static_cast<unsigned>(channels), in.data(),
                     audio.frames(), &used, out.data(), frames, &made, &io, &quality, nullptr);
    if (error != nullptr) {
        char rates[64];
        std::snprintf(rates, sizeof rates, "%.0f Hz to %.0f Hz", audio.sampleRate, rate);
        throw AudioError(std::string("resampling from ") + rates + " failed: " + error);
    }
    return result;
}

}  // namespace render
