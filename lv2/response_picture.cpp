#include "lv2/response_picture.h"

#include <algorithm>
#include <cmath>

#include "numeric/elementary.h"

namespace lv2 {

namespace {

struct Colour {
    std::uint32_t r, g, b;  // 0..255, straight (not premultiplied)
};

constexpr Colour kCurve{255, 166, 51};
constexpr Colour kGrid{190, 190, 190};
constexpr double kFillAlpha = 0.22;
constexpr double kZeroLineAlpha = 0.32;
constexpr double kGridAlpha = 0.18;
// Coverage of the curve: whole within this distance of the polyline, none beyond the outer one.
constexpr double kCurveCore = 0.5;
constexpr double kCurveEdge = 1.0;
constexpr double kEdgeMost = 254.0 / 255.0;
constexpr double kGridHz[] = {100.0, 1000.0, 10000.0};

// Composites `colour` at coverage `alpha` (0..1) over the premultiplied pixel, in integers:
// each channel rounded once, exactly alike on every target.
void blend(std::uint32_t& pixel, const Colour& colour, double alpha) {
    if (!(alpha > 0.0)) return;
    const std::uint32_t a = alpha >= 1.0 ? 255u : static_cast<std::uint32_t>(alpha * 255.0 + 0.5);
    if (a == 0) return;
    const std::uint32_t keep = 255u - a;
    const auto over = [&](std::uint32_t source, int shift) {
        return (source * a + ((pixel >> shift) & 0xFFu) * keep + 127u) / 255u << shift;
    };
    pixel = over(255u, 24) | over(colour.r, 16) | over(colour.g, 8) | over(colour.b, 0);
}

// A line one pixel wide at a fractional position, shared between the two rows or columns
// around it.
template <typename Put>
void hairline(double at, int limit, Put put) {
    const double below = std::floor(at);
    const double share = at - below;
    const int first = static_cast<int>(below);
    if (first >= 0 && first < limit) put(first, 1.0 - share);
    if (first + 1 >= 0 && first + 1 < limit) put(first + 1, share);
}

// Distance from the point (x, y) to the segment from (x0, y0) to (x1, y1).
double segmentDistance(double x, double y, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0.0 ? ((x - x0) * dx + (y - y0) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = x0 + t * dx - x;
    const double ey = y0 + t * dy - y;
    return std::sqrt(ex * ex + ey * ey);
}

// A row a million rows off the picture is as good as infinitely far for every pixel in it (the
// segment towards it runs within a microscopic distance of the vertical), and keeps the
// arithmetic and the conversions to int in range whatever gain comes in.
double clampRow(double row) { return std::clamp(row, -1e6, 1e6); }

}  // namespace

double pictureColumnHz(int column, int width) {
    const double position = (static_cast<double>(column) + 0.5) / static_cast<double>(width);
    return kPictureLowestHz * numeric::pow(10.0, kPictureDecades * position);
}

double pictureRow(double gainDb, int height) {
    const double span = static_cast<double>(height - 1);
    return span / 2.0 - gainDb * span / kPictureRangeDb;
}

void paintResponse(const double* gainsDb, int width, int height, std::uint32_t* pixels,
                   int stride) {
    for (int r = 0; r < height; ++r) std::fill_n(pixels + r * stride, width, 0u);
    const auto at = [&](int column, int row) -> std::uint32_t& {
        return pixels[row * stride + column];
    };

    // The fill between the curve and 0 dB, each row covered by its share of the span; first on
    // the cleared picture, so that the rows it covers whole (most of it) are plain stores.
    std::uint32_t whole = 0;
    blend(whole, kCurve, kFillAlpha);
    const double zeroRow = pictureRow(0.0, height);
    for (int c = 0; c < width; ++c) {
        if (!std::isfinite(gainsDb[c])) continue;
        const double row = clampRow(pictureRow(gainsDb[c], height));
        const double top = std::min(row, zeroRow);
        const double bottom = std::max(row, zeroRow);
        const int first = std::max(0, static_cast<int>(std::floor(top + 0.5)));
        const int last = std::min(height - 1, static_cast<int>(std::ceil(bottom - 0.5)));
        for (int r = first; r <= last; ++r) {
            const double covered =
                std::min(bottom, r + 0.5) - std::max(top, static_cast<double>(r) - 0.5);
            if (covered >= 1.0) {
                at(c, r) = whole;
            } else {
                blend(at(c, r), kCurve, kFillAlpha * covered);
            }
        }
    }

    // The grid: 0 and +-6 dB across, the three decades' marks down.
    for (double db : {6.0, -6.0, 0.0}) {
        const double alpha = db == 0.0 ? kZeroLineAlpha : kGridAlpha;
        hairline(pictureRow(db, height), height, [&](int row, double share) {
            for (int c = 0; c < width; ++c) blend(at(c, row), kGrid, alpha * share);
        });
    }
    for (double hz : kGridHz) {
        const double column =
            static_cast<double>(width) * numeric::log10(hz / kPictureLowestHz) / kPictureDecades -
            0.5;
        hairline(column, width, [&](int c, double share) {
            for (int r = 0; r < height; ++r) blend(at(c, r), kGrid, kGridAlpha * share);
        });
    }

    // The curve: each pixel takes its distance to the two segments that meet at its column's
    // point (every other segment lies a whole pixel or more away); a column without a value
    // breaks the line.
    const auto rowOf = [&](int c) { return clampRow(pictureRow(gainsDb[c], height)); };
    for (int c = 0; c < width; ++c) {
        if (!std::isfinite(gainsDb[c])) continue;
        const double y = rowOf(c);
        const bool hasLeft = c > 0 && std::isfinite(gainsDb[c - 1]);
        const bool hasRight = c + 1 < width && std::isfinite(gainsDb[c + 1]);
        const double yLeft = hasLeft ? rowOf(c - 1) : y;
        const double yRight = hasRight ? rowOf(c + 1) : y;
        const double low = std::min({y, yLeft, yRight});
        const double high = std::max({y, yLeft, yRight});
        const int first = std::max(0, static_cast<int>(std::floor(low - kCurveEdge)));
        const int last = std::min(height - 1, static_cast<int>(std::ceil(high + kCurveEdge)));
        const double x = static_cast<double>(c);
        for (int r = first; r <= last; ++r) {
            const double yr = static_cast<double>(r);
            double distance = segmentDistance(x, yr, x, y, x, y);
            if (hasLeft) {
                distance = std::min(distance, segmentDistance(x, yr, x - 1.0, yLeft, x, y));
            }
            if (hasRight) {
                distance = std::min(distance, segmentDistance(x, yr, x, y, x + 1.0, yRight));
            }
            if (distance >= kCurveEdge) continue;
            // Opaque exactly within the core: the fading edge stops one step short of 255, so
            // a pixel just outside it cannot round up to look like the curve's centre.
            const double coverage =
                distance <= kCurveCore
                    ? 1.0
                    : std::min(kEdgeMost, (kCurveEdge - distance) / (kCurveEdge - kCurveCore));
            blend(at(c, r), kCurve, coverage);
        }
    }
}

}  // namespace lv2
