#include "plugin/bypass_fade.h"

#include <algorithm>
#include <cstring>

namespace plugin {

void BypassFade::configure(std::int32_t channelCount, std::int32_t delayFrames,
                           std::int32_t fadeFrames) {
    channels = std::max<std::int32_t>(channelCount, 0);
    delay = std::max<std::int32_t>(delayFrames, 0);
    setFadeFrames(fadeFrames);
    dry.assign(static_cast<std::size_t>(channels) * static_cast<std::size_t>(stride()), 0.0f);
    clear();
}

void BypassFade::setFadeFrames(std::int32_t fadeFrames) {
    step = 1.0f / static_cast<float>(std::max<std::int32_t>(fadeFrames, 1));
}

void BypassFade::clear() {
    weight = 0.0f;
    target = 0.0f;
    captured = false;
    std::fill(dry.begin(), dry.end(), 0.0f);
}

void BypassFade::jumpTo(bool bypassed) {
    target = bypassed ? 1.0f : 0.0f;
    weight = target;
}

void BypassFade::before(float* const* inputs, std::int32_t inputCount, std::int32_t frames) {
    // Latched here, so a bypass requested between before() and after() on an idle block starts
    // fading with the next one.
    captured = !idle();
    for (std::int32_t c = 0; c < channels; ++c) {
        float* line = dry.data() + static_cast<std::size_t>(c) * stride();
        const float* in = inputs != nullptr && c < inputCount ? inputs[c] : nullptr;
        if (captured) {
            // The whole block, behind the delayed frames it continues.
            if (in != nullptr) {
                // Ends at delay + frames, which fits the line only while frames <= kMaxBlock.
                std::memcpy(line + delay, in, sizeof(float) * static_cast<std::size_t>(frames));
            } else {
                std::fill(line + delay, line + delay + frames, 0.0f);
            }
            continue;
        }
        // Idle: only the last `delay` frames of the input are kept, for a fade that may start
        // with the next block.
        if (delay == 0) continue;
        const std::int32_t kept = std::min(frames, delay);
        // With delay 5 and frames 2, entries 2..4 move to 0..2 and the new frames fill 3 and 4.
        std::memmove(line, line + kept, sizeof(float) * static_cast<std::size_t>(delay - kept));
        float* tail = line + (delay - kept);
        if (in != nullptr) {
            std::memcpy(tail, in + (frames - kept), sizeof(float) * static_cast<std::size_t>(kept));
        } else {
            std::fill(tail, tail + kept, 0.0f);
        }
    }
}

void BypassFade::after(float* const* outputs, std::int32_t outputCount, std::int32_t frames) {
    if (!captured) return;
    captured = false;
    const std::size_t lineStride = static_cast<std::size_t>(stride());
    float w = weight;
    for (std::int32_t i = 0; i < frames; ++i) {
        if (w != target) w = target > w ? std::min(w + step, target) : std::max(w - step, target);
        for (std::int32_t c = 0; c < channels; ++c) {
            float* out = outputs != nullptr && c < outputCount ? outputs[c] : nullptr;
            if (out == nullptr) continue;
            // At either end of the fade one path alone is heard, and the other is not even
            // read: a non-finite sample on it (an input never connected, a burst of NaN) must
            // not reach the output through a zero weight.
            if (w == 0.0f) continue;
            // The input `delay` frames before frame i of this block.
            const float delayed = dry[static_cast<std::size_t>(c) * lineStride + i];
            out[i] = w == 1.0f ? delayed : out[i] + w * (delayed - out[i]);
        }
    }
    weight = w;
    // The block's last `delay` input frames become the next block's delayed ones.
    for (std::int32_t c = 0; c < channels; ++c) {
        float* line = dry.data() + static_cast<std::size_t>(c) * lineStride;
        std::memmove(line, line + frames, sizeof(float) * static_cast<std::size_t>(delay));
    }
}

}  // namespace plugin
