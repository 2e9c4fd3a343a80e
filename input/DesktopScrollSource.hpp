#pragma once
// The scrolls of this desktop's wheels and touchpads, for the picture's scroll
// prediction: each scroll step with the pointer's place, in points, the
// vertical delta positive when the content moves down (a wheel turned away
// from the person), the horizontal one positive when it moves right.
//
// start() watches until stop(); `onScroll` runs on the source's own thread,
// once per step. Nothing here throws; a display that cannot be reached, or a
// server without the input extension, refuses the start.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "input/SyntheticEvent.hpp"

namespace tarnwick {

struct DesktopScroll {
    InputPoint location;  // root-window pixels
    double deltaY = 0;
    double deltaX = 0;
    bool operator==(const DesktopScroll&) const = default;
};

class DesktopScrollSource {
public:
    virtual ~DesktopScrollSource() = default;
    virtual bool start(std::function<void(const DesktopScroll&)> onScroll) = 0;
    virtual void stop() = 0;
};

// Points one wheel notch scrolls.
inline constexpr double kPointsPerWheelStep = 10;

// The step of a wheel button (4 up, 5 down, 6 left, 7 right, as X numbers
// them); none for any other button.
std::optional<DesktopScroll> wheelButtonScroll(uint8_t button);
// The step of a smooth-scroll valuator's change: `delta` in the valuator's
// units, `increment` its units per wheel notch (positive: down or right; a
// negative one turns the sense round; 0: none).
std::optional<DesktopScroll> valuatorScroll(double delta, double increment, bool vertical);

// Where a desktop scroll leaves its trace for the picture: the latest scroll
// sample whenever the pointer is over the streamed display, and an entry of
// the scroll ring when it scrolled vertically there. A wheel has no phases:
// momentum and scroll phase are 0 (the toolkits' own glide sends wheel steps).
struct DesktopScrollRecords {
    std::function<bool(const InputPoint& location)> onDisplay;
    std::function<void(double uptime, int momentumPhase, int scrollPhase, double dy)> noteLatestScroll;
    std::function<void(bool momentum, double ms, double dy)> recordScroll;
    std::function<double()> uptime;     // seconds
    std::function<double()> wallClock;  // seconds since 1970
};
void recordDesktopScroll(const DesktopScroll& scroll, const DesktopScrollRecords& records);

// Over XInput 2 raw events of every master device: wheel buttons that are
// not emulated from a scroll valuator, and the scroll valuators of raw motion.
// `displayName` as for xcb (empty: $DISPLAY).
std::shared_ptr<DesktopScrollSource> makeX11DesktopScrollSource(std::string displayName);

}  // namespace tarnwick
