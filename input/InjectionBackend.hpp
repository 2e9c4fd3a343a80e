#pragma once
// Where injected input lands: the desktop's own event stream. post() takes
// the relay's model events and maps them to this desktop's events (key codes
// through one table to keysyms and the server's key codes, line scrolls to
// wheel buttons, pixel scrolls to wheel clicks with the remainder carried);
// an event it cannot map is dropped. Every call may come from any thread and
// none throws; a display that cannot be reached answers nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/InjectedMotionCount.hpp"
#include "input/InputRelayService.hpp"
#include "input/SyntheticEvent.hpp"

namespace tarnwick {

class InjectionBackend {
public:
    virtual ~InjectionBackend() = default;
    virtual void post(const SyntheticEvent& event) = 0;
    // Lets go of every key and button that post() pressed and nothing
    // released since.
    virtual void releaseHeld() = 0;
    virtual void warp(InputPoint point) = 0;
    virtual std::optional<InputPoint> pointerLocation() = 0;
    virtual std::vector<InputRelayDisplay> displays() = 0;
};

// Pixels of a continuous scroll that make one wheel click.
inline constexpr int kPixelsPerWheelClick = 20;
// The most wheel clicks one scroll event presses on each axis.
inline constexpr int kMaxWheelClicksPerEvent = 24;

// Wheel buttons of one scroll event (4 up, 5 down, 6 left, 7 right) and how
// often each is pressed, the pixel remainders carried in `carryX`/`carryY`.
struct WheelClicks {
    int vertical = 0;    // > 0: button 4 that often; < 0: button 5
    int horizontal = 0;  // > 0: button 6; < 0: button 7
    bool operator==(const WheelClicks&) const = default;
};
WheelClicks wheelClicksFor(const SyntheticEvent& scroll, double& carryX, double& carryY);

// XTest on a connection of its own to `displayName` (empty: $DISPLAY), made
// on first use; `dropped` hears the kind of an event that could not be
// mapped ("keyDown", "keyUp"). Every pointer motion it posts is added to
// `ownMotions` first (none: not counted), by which the move tap knows them.
std::shared_ptr<InjectionBackend> makeXTestInjectionBackend(std::string displayName,
                                                            std::function<void(std::string_view kind)> dropped,
                                                            std::shared_ptr<InjectedMotionCount> ownMotions = nullptr);

}  // namespace tarnwick
