#pragma once
// The dirty rectangles the capture reports between two frame encodes. A missing
// report, or one too detailed to be worth following, turns into a full scan.

#include <cstddef>
#include <vector>

#include "tiles/PixelRect.hpp"

namespace tarnwick {

struct TileDirtyRegionAccumulator {
    static constexpr size_t maxRectangles = 256;

    std::vector<PixelRect> rectangles;
    bool isFullScan = false;

    // Merges one report: an empty report, or more than 256 rectangles in all,
    // empties the list (keeping its storage) and sets isFullScan, after which
    // nothing more is added.
    void add(const std::vector<PixelRect>& report);

    bool operator==(const TileDirtyRegionAccumulator&) const = default;
};

}  // namespace tarnwick
