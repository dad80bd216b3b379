#include "lv2/inline_display.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "lv2/response_picture.h"

namespace lv2 {

// The pixel memory is not touched here: the system backs its pages only once render() writes
// them, so an instance no host draws (or draws small) costs its address space, not its memory.
InlineDisplay::InlineDisplay(const plugin::ResponseView& view, double sampleRate,
                             const void* queueFeature)
    : view(view),
      sampleRate(sampleRate),
      pixels(new std::uint32_t[static_cast<std::size_t>(kMaxWidth) * kMaxHeight]),
      frequencies(new double[kMaxWidth]),
      gains(new double[kMaxWidth]),
      lastGains(new double[kMaxWidth]) {
    if (queueFeature != nullptr) queue = *static_cast<const InlineDisplayQueue*>(queueFeature);
}

InlineDisplayImage* InlineDisplay::render(std::uint32_t width, std::uint32_t maxHeight) {
    if (width == 0 || maxHeight < static_cast<std::uint32_t>(kMinHeight)) return nullptr;
    const int w = static_cast<int>(width < kMaxWidth ? width : kMaxWidth);
    int h = w / 2;
    if (static_cast<std::uint32_t>(h) > maxHeight) h = static_cast<int>(maxHeight);
    if (h > kMaxHeight) h = kMaxHeight;
    if (h < kMinHeight) h = kMinHeight;

    for (int c = 0; c < w; ++c) frequencies[c] = pictureColumnHz(c, w);
    if (!readCurve(w)) return nullptr;
    // Past half the rate a frequency has no response of its own (it folds back): no curve there.
    const double nyquist = sampleRate / 2.0;
    for (int c = 0; c < w; ++c) {
        if (!(frequencies[c] < nyquist)) gains[c] = NAN;
    }
    paintResponse(gains.get(), w, h, pixels.get(), w);
    image = {reinterpret_cast<unsigned char*>(pixels.get()), w, h, w * 4};
    return &image;
}

bool InlineDisplay::readCurve(int w) {
    // A read that overlaps the audio thread's publish of another response gives nothing; the
    // publish takes a moment, so yielding to it and reading again gets the new response
    // through. Only if it never does (a reader starved over and over), the curve last read
    // whole is drawn again.
    for (int round = 0; round < kReadRounds; ++round) {
        if (view.readResponse(frequencies.get(), w, sampleRate, gains.get(), nullptr) != 0) {
            std::copy_n(gains.get(), w, lastGains.get());
            lastWidth = w;
            return true;
        }
        if (view.responseVersion() == 0) return false;  // nothing plays yet
        std::this_thread::yield();
    }
    if (lastWidth == 0) return false;
    // Columns stand for the same frequencies at every width: the nearest one read.
    for (int c = 0; c < w; ++c) {
        const int from = static_cast<int>((c + 0.5) * lastWidth / w);
        gains[c] = lastGains[from < lastWidth ? from : lastWidth - 1];
    }
    return true;
}

}  // namespace lv2
