#include "input/DesktopScrollSource.hpp"

#include <cmath>

namespace tarnwick {

std::optional<DesktopScroll> wheelButtonScroll(uint8_t button) {
    DesktopScroll step;
    switch (button) {
        case 4: step.deltaY = kPointsPerWheelStep; break;
        case 5: step.deltaY = -kPointsPerWheelStep; break;
        case 6: step.deltaX = kPointsPerWheelStep; break;
        case 7: step.deltaX = -kPointsPerWheelStep; break;
        default: return std::nullopt;
    }
    return step;
}

std::optional<DesktopScroll> valuatorScroll(double delta, double increment, bool vertical) {
    if (!std::isfinite(delta) || !std::isfinite(increment) || increment == 0 || delta == 0) return std::nullopt;
    // The valuator grows downwards (or rightwards): the content moves the other way.
    const double points = -delta / increment * kPointsPerWheelStep;
    DesktopScroll step;
    (vertical ? step.deltaY : step.deltaX) = points;
    return step;
}

void recordDesktopScroll(const DesktopScroll& scroll, const DesktopScrollRecords& records) {
    if (!records.onDisplay || !records.onDisplay(scroll.location)) return;
    if (records.noteLatestScroll) records.noteLatestScroll(records.uptime(), 0, 0, scroll.deltaY);
    if (scroll.deltaY != 0 && records.recordScroll) records.recordScroll(false, records.wallClock() * 1000.0, scroll.deltaY);
}

}  // namespace tarnwick
