// The host's side of the LV2 inline display, declared here from the extension's published
// layout (not from the plug-in's own header, so that a field out of order there shows): a
// queue-draw feature that counts the plug-in's calls, render() through the extension data, and
// the picture read back on its documented axes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/lv2/lv2_host.h"

namespace lv2test {

inline constexpr const char* kDisplayInterfaceUri =
    "http://harrisonconsoles.com/lv2/inlinedisplay#interface";
inline constexpr const char* kQueueDrawFeatureUri =
    "http://harrisonconsoles.com/lv2/inlinedisplay#queue_draw";

struct HostImage {
    unsigned char* data;
    int width;
    int height;
    int stride;
};

struct HostQueueDraw {
    void* handle;
    void (*queue_draw)(void* handle);
};

struct HostDisplayInterface {
    HostImage* (*render)(LV2_Handle instance, std::uint32_t w, std::uint32_t h);
};

// A queue-draw feature whose calls are counted (from any thread).
class DrawQueue {
  public:
    DrawQueue() : data{this, &DrawQueue::count}, feature{kQueueDrawFeatureUri, &data} {}
    DrawQueue(const DrawQueue&) = delete;
    DrawQueue& operator=(const DrawQueue&) = delete;
    int calls() const { return counted.load(std::memory_order_relaxed); }
    const LV2_Feature* asFeature() const { return &feature; }

  private:
    static void count(void* handle) {
        static_cast<DrawQueue*>(handle)->counted.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<int> counted{0};
    HostQueueDraw data;
    LV2_Feature feature;
};

// A copy of a rendered image: one 32-bit word per pixel, ARGB, premultiplied.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int c, int r) const { return pixels[static_cast<std::size_t>(r * width + c)]; }
    int alpha(int c, int r) const { return static_cast<int>(at(c, r) >> 24); }
    bool operator==(const Picture& o) const {
        return width == o.width && height == o.height && pixels == o.pixels;
    }
    // FNV-1a over the pixels as numbers, the same on every target whatever its byte order.
    std::uint64_t hash() const {
        std::uint64_t h = 14695981039346656037ull;
        for (std::uint32_t p : pixels) {
            for (int b = 0; b < 4; ++b) {
                h ^= (p >> (8 * b)) & 0xFFu;
                h *= 1099511628211ull;
            }
        }
        return h;
    }
};

inline const HostDisplayInterface* displayInterface(const Lv2Instance& eq) {
    return static_cast<const HostDisplayInterface*>(
        eq.descriptor->extension_data(kDisplayInterfaceUri));
}

// A copy of a rendered image (the host's HostImage, or the plug-in's own record of the same
// layout where a test renders in-process); an empty picture for none.
template <class Image>
Picture copyPicture(const Image* image) {
    Picture out;
    if (image == nullptr) return out;
    out.width = image->width;
    out.height = image->height;
    out.pixels.resize(static_cast<std::size_t>(image->width) * image->height);
    for (int r = 0; r < image->height; ++r) {
        std::memcpy(&out.pixels[static_cast<std::size_t>(r) * image->width],
                    image->data + static_cast<std::ptrdiff_t>(r) * image->stride,
                    sizeof(std::uint32_t) * image->width);
    }
    return out;
}

// render() through the extension data; false (and an empty picture) when it answered null.
inline bool render(const Lv2Instance& eq, std::uint32_t w, std::uint32_t h, Picture& out) {
    const HostImage* image = displayInterface(eq)->render(eq.handle, w, h);
    out = copyPicture(image);
    return image != nullptr;
}

// The documented axes.
inline double columnHz(int c, int width) { return 20.0 * std::pow(1000.0, (c + 0.5) / width); }
inline double gainRow(double db, int height) {
    return (height - 1) / 2.0 - db * (height - 1) / 24.0;
}
inline double rowGain(double row, int height) {
    return ((height - 1) / 2.0 - row) * 24.0 / (height - 1);
}

inline double distanceToSegment(double x, double y, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double l2 = dx * dx + dy * dy;
    const double t = l2 > 0.0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / l2, 0.0, 1.0) : 0.0;
    return std::hypot(x0 + t * dx - x, y0 + t * dy - y);
}

// Whether `picture` shows the response with gain gainsDb[c] at column c on the documented axes:
//  - in every column whose point lies on the picture (NaN: a column without a curve), the pixel
//  nearest to it is opaque, and
//    the opaque pixel nearest to it reads within 0.5 dB of the gain (half a row, in pictures
//    under 25 rows);
//  - every opaque pixel lies within half a pixel of the polyline through the columns' points;
//  - nothing a whole pixel or more away from the curve reaches alpha 0.7.
inline ::testing::AssertionResult showsCurve(const Picture& picture,
                                             const std::vector<double>& gainsDb) {
    const int w = picture.width, h = picture.height;
    if (static_cast<int>(gainsDb.size()) != w) return ::testing::AssertionFailure() << "width";
    // Below 25 rows half a row is more than 0.5 dB: there the nearest row is as close as it gets.
    const double tolerance = std::max(0.5, 0.5 * 24.0 / (h - 1)) + 1e-9;
    std::vector<double> y(static_cast<std::size_t>(w));
    for (int c = 0; c < w; ++c) y[c] = gainRow(gainsDb[c], h);
    // A column without a gain (NaN) breaks the line.
    const auto curveDistance = [&](int c, int r) {
        double d = std::fabs(r - y[c]);
        if (c > 0 && std::isfinite(y[c - 1])) {
            d = std::min(d, distanceToSegment(c, r, c - 1, y[c - 1], c, y[c]));
        }
        if (c + 1 < w && std::isfinite(y[c + 1])) {
            d = std::min(d, distanceToSegment(c, r, c, y[c], c + 1, y[c + 1]));
        }
        return d;
    };
    for (int c = 0; c < w; ++c) {
        if (!std::isfinite(y[c])) {
            for (int r = 0; r < h; ++r) {
                if (picture.alpha(c, r) >= 179) {
                    return ::testing::AssertionFailure()
                           << "column " << c << " has no curve, but alpha " << picture.alpha(c, r)
                           << " at row " << r;
                }
            }
            continue;
        }
        if (y[c] >= 0.0 && y[c] <= h - 1.0) {
            const int nearest = static_cast<int>(std::lround(y[c]));
            if (picture.alpha(c, nearest) != 255) {
                return ::testing::AssertionFailure()
                       << "column " << c << ": the curve's centre at row " << y[c]
                       << " is not opaque (alpha " << picture.alpha(c, nearest) << ")";
            }
            double best = 1e9;
            for (int r = 0; r < h; ++r) {
                if (picture.alpha(c, r) == 255) {
                    best = std::min(best, std::fabs(rowGain(r, h) - gainsDb[c]));
                }
            }
            if (best > tolerance) {
                return ::testing::AssertionFailure()
                       << "column " << c << ": no opaque pixel within " << tolerance << " dB of "
                       << gainsDb[c];
            }
        }
        for (int r = 0; r < h; ++r) {
            const double d = curveDistance(c, r);
            if (picture.alpha(c, r) == 255 && d > 0.5 + 1e-6) {
                return ::testing::AssertionFailure()
                       << "pixel (" << c << ", " << r << ") is opaque " << d << " px off the curve";
            }
            if (d >= 1.0 + 1e-6 && picture.alpha(c, r) >= 179) {
                return ::testing::AssertionFailure()
                       << "pixel (" << c << ", " << r << ") off the curve has alpha "
                       << picture.alpha(c, r);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace lv2test
