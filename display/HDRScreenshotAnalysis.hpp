#pragma once
// What a small HDR screenshot says: where content brighter than SDR white is,
// which application window holds it and how much of that window is bright,
// whether the window is still in view, where it lies in the display's pixels,
// and a smoothed headroom to hand to the tone mapper.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "display/DisplayGeometry.hpp"

namespace tarnwick {

struct HDRScan {
    int columns = 0;
    int rows = 0;
    std::vector<int32_t> counts;
    int cellPixels = 1;
    float peak = 0;

    // Builds the grid from half-float RGBA pixels (8 bytes a pixel), sampling every
    // `step`-th pixel of every `step`-th row.
    HDRScan(const uint8_t* pixels, int width, int height, size_t bytesPerRow, int step, int columns, int rows);
    HDRScan() = default;

    // Count-weighted centre of the bright cells in unit coordinates; none when dark.
    std::optional<DisplayPoint> centroid() const;
    // Bright fraction of a rectangle in unit coordinates; 0 when it holds no cell centre.
    double share(const DisplayRect& unitRect) const;
    int64_t totalCount() const;

    bool operator==(const HDRScan&) const = default;
};

// One entry of the window list, as the window server describes it. Fields the
// server leaves out are empty.
struct WindowInfo {
    std::optional<uint32_t> number{};
    std::optional<DisplayRect> bounds{};
    std::optional<double> alpha{};
    std::optional<int> layer{};
    std::optional<int32_t> pid{};
};

struct HDRWindow {
    uint32_t id = 0;
    DisplayRect bounds;
    int layer = 0;
    int32_t pid = 0;
    bool operator==(const HDRWindow&) const = default;

    // None without a number or bounds, or for a window with alpha ≤ 0.01.
    static std::optional<HDRWindow> from(const WindowInfo& info);
};

// The on-screen windows, front to back (the X11 backend reads the stacking list).
using WindowListSource = std::function<std::vector<WindowInfo>()>;
std::vector<HDRWindow> onScreenHDRWindows(const WindowListSource& source);

// The front-most normal (layer 0) window under a point of the display.
std::optional<HDRWindow> windowAt(const DisplayPoint& point, const std::vector<HDRWindow>& windows,
                                  const DisplayRect& displayBounds);
// At least a quarter of the window on the display and its visible centre not
// covered by a normal window in front.
bool isWindowInView(uint32_t windowID, const std::vector<HDRWindow>& windows, const DisplayRect& displayBounds);
// The window's part of the display in the display's pixels (pixel size from the
// display's current mode, or the bounds when there is none); integral.
DisplayRect pixelRect(const DisplayRect& windowBounds, std::optional<std::pair<int, int>> modePixelSize,
                      const DisplayRect& displayBounds);

DisplayRect intersection(const DisplayRect& a, const DisplayRect& b);
bool contains(const DisplayRect& r, const DisplayPoint& p);

struct EDRHeadroomEstimator {
    std::optional<double> value;
    std::optional<double> update(const std::vector<double>& samples, double maximum);
    bool operator==(const EDRHeadroomEstimator&) const = default;
};

}  // namespace tarnwick
