// A click-free bypass for wrappers whose hosts ask the plug-in for one (an LV2 port designated
// lv2:enabled): bypassed, the outputs carry the inputs delayed by the effect's latency, so the
// two paths line up sample for sample and a host's latency compensation stays right; switching
// cross-fades linearly between the effect's output and that delayed input over a fixed number
// of frames, from wherever the last switch had got to. The effect runs all the while, so its
// state is current when it fades back in. Input and output buffers may be the same.
//
// [control thread] configure; [audio thread] everything else: no allocation, lock or call.
#pragma once

#include <cstdint>
#include <vector>

namespace plugin {

class BypassFade {
  public:
    // Blocks are handed over in pieces of at most this many frames while a fade runs or the
    // effect is bypassed.
    static constexpr std::int32_t kMaxBlock = 1024;

    // Sized for `channels` channels (the outputs; an output without an input of its own fades
    // to silence), `delay` frames of latency and a fade of `fadeFrames` frames (at least 1).
    // Not bypassed. Allocates.
    void configure(std::int32_t channels, std::int32_t delay, std::int32_t fadeFrames);
    // Another length for the fades from the next one on (at least 1 frame). Allocates nothing.
    void setFadeFrames(std::int32_t fadeFrames);
    // Back to the effect's output at once, with no delayed input remembered.
    void clear();

    // Where the bypass is heading; a change starts (or turns round) the fade.
    void setBypassed(bool bypassed) { target = bypassed ? 1.0f : 0.0f; }
    // Jumps straight to the given state, without a fade: for a switch-on.
    void jumpTo(bool bypassed);
    // Nothing to mix: not bypassed and no fade running. The block still goes through before()
    // and after(), which then only keep the last frames of the input.
    bool idle() const { return weight == 0.0f && target == 0.0f; }

    // Before the effect runs on a block of `frames` frames (at most kMaxBlock unless idle): keeps
    // what of the input the mix needs, since the effect may write over it. Null channels count
    // as silence.
    void before(float* const* inputs, std::int32_t inputCount, std::int32_t frames);
    // After the effect has written its outputs: the cross-fade with the delayed input.
    void after(float* const* outputs, std::int32_t outputCount, std::int32_t frames);

  private:
    std::int32_t channels = 0;
    std::int32_t delay = 0;
    float step = 1.0f;    // weight change per frame
    float weight = 0.0f;  // of the delayed input: 0 the effect, 1 bypassed
    float target = 0.0f;
    bool captured = false;  // this block's input is in `dry`
    // Per channel: the last `delay` input frames, then the block's input (when captured).
    std::vector<float> dry;
    std::int32_t stride() const { return delay + kMaxBlock; }
};

}  // namespace plugin
