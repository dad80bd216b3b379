// The LV2 inline display: a small picture of the effect's response that hosts with a mixer strip
// (they pass the queue-draw feature and ask for the interface below) draw without any plug-in
// GUI. Our own declarations of the extension's three records, in the field order its
// published layout gives, and the per-instance display behind them.
//
// What it draws is the response the effect plays (plugin/response_view.h), at the host's
// sample rate, on the axes of lv2/response_picture.h: width as asked (at most kMaxWidth), height
// min(max_height, width / 2) but at least kMinHeight (at most kMaxHeight). render() answers
// null, drawing nothing, when the width is 0, when max_height is below kMinHeight (nothing
// readable fits), and while no response plays yet (before the first activate()); otherwise
// always a picture, should the audio thread be publishing another response at that very
// moment (then of the response it read last). After deactivate() it goes on showing the last
// response.
//
// [control thread] create, destruction. [audio thread] afterRun. [host's GUI thread] render,
// concurrently with run(); one render at a time per instance. Only create allocates: render()
// draws into memory made there (yielding its thread while a publish is under way), and
// afterRun() reads one counter.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>
#include <memory>

#include "plugin/response_view.h"

namespace lv2 {

inline constexpr const char* kInlineDisplayInterfaceUri =
    "http://harrisonconsoles.com/lv2/inlinedisplay#interface";
inline constexpr const char* kQueueDrawUri =
    "http://harrisonconsoles.com/lv2/inlinedisplay#queue_draw";

// The image render() returns: ARGB32, premultiplied alpha, native-endian words.
struct InlineDisplayImage {
    unsigned char* data;
    int width;
    int height;
    int stride;  // bytes from one row to the next
};

// The queue-draw feature's data, the host's: queueDraw(handle) asks for a render() later; safe
// to call from run().
struct InlineDisplayQueue {
    void* handle;
    void (*queueDraw)(void* handle);
};

// The extension data.
struct InlineDisplayInterface {
    InlineDisplayImage* (*render)(LV2_Handle instance, std::uint32_t width,
                                  std::uint32_t maxHeight);
};

class InlineDisplay {
  public:
    static constexpr int kMaxWidth = 1024;
    static constexpr int kMaxHeight = 512;
    static constexpr int kMinHeight = 20;

    // The display of an effect that shows `view` at `sampleRate`; `queueFeature` is the data of
    // the host's queue-draw feature, or null when it passed none (render() still works, run()
    // then never asks for a draw). Throws std::bad_alloc.
    InlineDisplay(const plugin::ResponseView& view, double sampleRate, const void* queueFeature);
    InlineDisplay(const InlineDisplay&) = delete;
    InlineDisplay& operator=(const InlineDisplay&) = delete;

    // After each run(): asks the host for a draw when another response has started playing
    // since the last one it was asked for.
    void afterRun() {
        if (queue.queueDraw == nullptr) return;
        const std::uint32_t version = view.responseVersion();
        if (version == queuedVersion) return;
        queuedVersion = version;
        queue.queueDraw(queue.handle);
    }

    // The picture of the playing response for a host offering `width` x `maxHeight`, or null
    // (see above). The image and its pixels stay valid until the next render() or destruction.
    InlineDisplayImage* render(std::uint32_t width, std::uint32_t maxHeight);

  private:
    // Rounds of reading before render() falls back on the curve it read last.
    static constexpr int kReadRounds = 1000;

    // The playing response at the first `w` frequencies into `gains`: read now, or the last
    // one read, resampled to `w` columns. False when nothing plays yet or was ever read.
    bool readCurve(int w);

    const plugin::ResponseView& view;
    double sampleRate;
    InlineDisplayQueue queue{nullptr, nullptr};
    std::uint32_t queuedVersion = 0;
    std::unique_ptr<std::uint32_t[]> pixels;
    std::unique_ptr<double[]> frequencies;
    std::unique_ptr<double[]> gains;
    std::unique_ptr<double[]> lastGains;  // the curve last read whole, at lastWidth columns
    int lastWidth = 0;
    InlineDisplayImage image{nullptr, 0, 0, 0};
};

}  // namespace lv2
