/*
 * Reduces a half-float HDR screenshot to a coarse grid of bright-sample counts, then ties that
 * grid to windows and display pixels. HDRScan fills the grid once in its constructor, and centroid
 * and share only read it, in unit coordinates. The window functions rely on a list ordered front
 * to back, which onScreenHDRWindows passes on unchanged. EDRHeadroomEstimator stands apart and
 * carries its smoothed value from one update to the next.
 */
#include "display/HDRScreenshotAnalysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/HalfFloat.hpp"

namespace tarnwick {

HDRScan::HDRScan(const uint8_t* pixels, int width, int height, size_t bytesPerRow, int step, int columns_, int rows_)
    : columns(std::max(columns_, 1)), rows(std::max(rows_, 1)), counts(size_t(columns) * size_t(rows), 0) {
    step = std::max(step, 1);
    // The table is indexed by the raw 16 bits of a half float, so no per-sample arithmetic is
    // needed.
    const float* half = halfToFloatTable();
    for (int y = 0; y < height; y += step) {
        const int cellRow = std::min(rows * y / std::max(height, 1), rows - 1);
        const uint8_t* row = pixels + size_t(y) * bytesPerRow;
        for (int x = 0; x < width; x += step) {
            uint16_t c[3];
            // Copies red, green and blue and leaves alpha out; memcpy puts no alignment demand on
            // the pixel pointer.
            std::memcpy(c, row + size_t(x) * 8, sizeof c);
            // A NaN blue leaves the maximum of red and green (std::max keeps the first).
            const float v = std::max(std::max(half[c[0]], half[c[1]]), half[c[2]]);
            // The limit sits slightly above SDR white (1.0), so plain white is not counted. A NaN
            // maximum fails the comparison and is skipped too.
            if (v > 1.02f) {
                const int cellColumn = std::min(columns * x / std::max(width, 1), columns - 1);
                counts[size_t(cellRow) * size_t(columns) + size_t(cellColumn)] += 1;
                peak = std::max(peak, v);
            }
        }
    }
    auto ceilDiv = [](int a, int b) { return (a + b - 1) / b; };
    // Nominal samples per cell: cells of 10 × 10 pixels at step 4 give 3 × 3 = 9. The floor of 1
    // keeps share from dividing by zero on tiny images.
    cellPixels = std::max(1, ceilDiv(width / columns, step) * ceilDiv(height / rows, step));
}

std::optional<DisplayPoint> HDRScan::centroid() const {
    double sx = 0, sy = 0, total = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Each cell acts as a weight at its centre. With 4 columns and 8 bright samples, all
            // in column 1, sx is 12 and x becomes 12 / 8 / 4 = 0.375.
            const double w = counts[size_t(r) * size_t(columns) + size_t(c)];
            if (w <= 0) continue;
            sx += w * (c + 0.5);
            sy += w * (r + 0.5);
            total += w;
        }
    if (total <= 0) return std::nullopt;
    return DisplayPoint{sx / total / columns, sy / total / rows};
}

// A cell counts as a whole when its centre lies in the half-open rectangle. With 10 columns, x =
// 0.2 and width 0.3 take the centres 0.25, 0.35 and 0.45.
double HDRScan::share(const DisplayRect& r) const {
    int64_t sum = 0, cells = 0;
    for (int row = 0; row < rows; ++row) {
        const double cy = (row + 0.5) / rows;
        if (cy < r.y || cy >= r.y + r.height) continue;
        for (int c = 0; c < columns; ++c) {
            const double cx = (c + 0.5) / columns;
            if (cx < r.x || cx >= r.x + r.width) continue;
            sum += counts[size_t(row) * size_t(columns) + size_t(c)];
            cells++;
        }
    }
    return cells == 0 ? 0 : double(sum) / double(cells * cellPixels);
}

int64_t HDRScan::totalCount() const {
    int64_t t = 0;
    for (auto c : counts) t += c;
    return t;
}

std::optional<HDRWindow> HDRWindow::from(const WindowInfo& info) {
    if (!info.number || !info.bounds) return std::nullopt;
    // Written as a negated "greater than" so that a NaN alpha is dropped as well; a window without
    // an alpha is kept.
    if (info.alpha && !(*info.alpha > 0.01)) return std::nullopt;
    return HDRWindow{*info.number, *info.bounds, info.layer.value_or(0), info.pid.value_or(0)};
}

std::vector<HDRWindow> onScreenHDRWindows(const WindowListSource& source) {
    std::vector<HDRWindow> out;
    if (!source) return out;
    for (const auto& info : source())
        if (auto w = HDRWindow::from(info)) out.push_back(*w);
    return out;
}

DisplayRect intersection(const DisplayRect& a, const DisplayRect& b) {
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that only touch along an edge count as not overlapping.
    if (x1 <= x0 || y1 <= y0) return DisplayRect{};
    return DisplayRect{x0, y0, x1 - x0, y1 - y0};
}

bool contains(const DisplayRect& r, const DisplayPoint& p) {
    // Right and bottom edges are excluded, so a point on the border of two adjoining rectangles
    // belongs to one of them.
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

std::optional<HDRWindow> windowAt(const DisplayPoint& point, const std::vector<HDRWindow>& windows,
                                  const DisplayRect& display) {
    if (!contains(display, point)) return std::nullopt;
    // The first hit is the front-most one because of the list order; windows on other layers are
    // passed over.
    for (const auto& w : windows)
        if (w.layer == 0 && contains(w.bounds, point)) return w;
    return std::nullopt;
}

bool isWindowInView(uint32_t id, const std::vector<HDRWindow>& windows, const DisplayRect& display) {
    auto it = std::find_if(windows.begin(), windows.end(), [id](const HDRWindow& w) { return w.id == id; });
    if (it == windows.end()) return false;
    const DisplayRect i = intersection(it->bounds, display);
    if (i.isEmpty()) return false;
    // An 800 × 600 window needs 120,000 visible square units; a strip 150 wide has 90,000 and
    // fails.
    if (i.width * i.height < 0.25 * it->bounds.width * it->bounds.height) return false;
    const DisplayPoint centre{i.x + i.width / 2, i.y + i.height / 2};
    // Only entries before the window can cover it. The point tested is the centre of the visible
    // part, not of the whole window.
    for (auto front = windows.begin(); front != it; ++front)
        if (front->layer == 0 && contains(front->bounds, centre)) return false;
    return true;
}

DisplayRect pixelRect(const DisplayRect& windowBounds, std::optional<std::pair<int, int>> modePixelSize,
                      const DisplayRect& display) {
    const double pw = modePixelSize ? modePixelSize->first : display.width;
    const double ph = modePixelSize ? modePixelSize->second : display.height;
    const DisplayRect i = intersection(windowBounds, display);
    if (i.isEmpty() || display.width <= 0 || display.height <= 0) return DisplayRect{};
    const double sx = pw / display.width, sy = ph / display.height;
    // Rounds outwards so partly covered pixels are included. At scale 2, a window at x = 10.3 and
    // 100 wide spans 20.6 to 220.6, which becomes 20 to 221.
    const double x0 = std::floor((i.x - display.x) * sx), y0 = std::floor((i.y - display.y) * sy);
    const double x1 = std::ceil((i.x - display.x + i.width) * sx), y1 = std::ceil((i.y - display.y + i.height) * sy);
    return DisplayRect{x0, y0, x1 - x0, y1 - y0};
}

std::optional<double> EDRHeadroomEstimator::update(const std::vector<double>& samples, double maximum) {
    std::optional<double> s;
    for (double v : samples)
        if (std::isfinite(v)) s = s ? std::max(*s, v) : v;
    // Without a finite sample the earlier estimate stays as it was.
    if (!s) return value;
    const double cap = std::max(maximum, 1.0);
    // Reaching the maximum takes effect at once; lower readings are blended in slowly. From 2.0, a
    // sample of 4 under a maximum of 8 gives 0.85 × 2 + 0.15 × 4 = 2.3.
    if (*s >= cap) {
        value = cap;
    } else {
        double c = std::min(std::max(*s, 1.0), cap);
        if (value) c = 0.85 * *value + 0.15 * c;
        // The earlier value may exceed a maximum that has since dropped, so the blend is capped
        // again.
        value = std::min(c, cap);
    }
    return value;
}

}  // namespace tarnwick
