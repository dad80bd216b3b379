// What an effect whose processing is a fixed linear filter can show of it: the frequency
// response it is playing, for a host's picture of the curve (the LV2 inline display) or a tool's
// plot. An effect offers it by returning itself (or a member) from Plugin::responseView(); a
// format wrapper asks only for gains at frequencies and a version that tells it when to draw
// again, and never learns what kind of filter stands behind them.
//
// "Playing" is the response the output follows once every running transition has ended: while
// one design cross-fades into the next, it is still the old one; the moment the fade ends it is
// the new one.
//
// [audio thread] the effect publishes a new response from its processing or reset.
// [any thread] both calls; they never wait for the audio thread and never make it wait, and
// they allocate nothing.
#pragma once

#include <cstdint>

namespace plugin {

class ResponseView {
  public:
    // 0 while no response plays yet (before the first reset); afterwards non-zero, and
    // different each time another response starts playing.
    virtual std::uint32_t responseVersion() const = 0;
    // The playing response at `count` frequencies (Hz) for an effect run at `sampleRate`:
    // gainsDb[i] in dB (a silent response reads very low, never -inf), and phasesDeg[i] in
    // degrees (-180..180, the latency's delay taken out) when phasesDeg is not null. Returns
    // the version of the response read; 0, with the outputs untouched, when none plays or the
    // response could not be read whole.
    virtual std::uint32_t readResponse(const double* frequenciesHz, std::int32_t count,
                                       double sampleRate, double* gainsDb,
                                       double* phasesDeg) const = 0;

  protected:
    ~ResponseView() = default;
};

}  // namespace plugin
