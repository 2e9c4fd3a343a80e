/*
 * Appends reported rectangles up to exactly 256 in total; with 200 held, a report of 57 drops them
 * all.
 */
#include "tiles/TileDirtyRegionAccumulator.hpp"

namespace tarnwick {

void TileDirtyRegionAccumulator::add(const std::vector<PixelRect>& report) {
    if (isFullScan) return;
    if (!report.empty() && rectangles.size() + report.size() <= maxRectangles) {
        rectangles.insert(rectangles.end(), report.begin(), report.end());
        return;
    }
    rectangles.clear();
    isFullScan = true;
}

}  // namespace tarnwick
