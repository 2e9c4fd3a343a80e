#pragma once
// This computer's own pointer, trackpad gestures and keys as the gesture
// motion and trackpad home watchers see them: a listen-only watch that never
// holds an event back, on a thread and connection of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "input/InjectedMotionCount.hpp"
#include "input/InputRect.hpp"
#include "input/SyntheticEvent.hpp"

namespace tarnwick {

struct PointerGestureEvent {
    enum class Kind { motion, gestureBegin, gestureEnd, keyDown };
    Kind kind = Kind::motion;
    InputPoint location;    // desktop pixels
    bool injected = false;  // posted by this app's injection (not by another XTest client)
    int fingers = 0;        // touches in progress (gestures)
    bool vertical = false;  // a gesture's first movement is mostly up or down
    uint64_t flags = 0;     // modifier flags (ModifierFlag)
    uint16_t keyCode = 0;   // the receiver's model key codes (123...126 the arrows)
};

class PointerGestureWatch {
public:
    virtual ~PointerGestureWatch() = default;
    // False when the watch cannot be installed.
    virtual bool start(std::function<void(const PointerGestureEvent&)> onEvent) = 0;
    virtual void stop() = 0;
    // Moves this computer's pointer.
    virtual void warp(InputPoint to) = 0;
    // Where this computer's pointer is now; none while the watch does not run
    // or the place cannot be read.
    virtual std::optional<InputPoint> pointer() = 0;
};

// The X11 watch: XInput 2 raw motion and XInput 2.4 swipe and pinch gestures
// of the root window. A motion from an XTest device is injected while
// `ownMotions` (the app's injection's count) has posted more than the watch
// has taken as its own; another XTest client's motion beyond that count is
// not (no count: none is), and neither is another client's warp, reported as
// a motion after a short while without events. `displayName` as for xcb
// (empty: $DISPLAY).
std::shared_ptr<PointerGestureWatch> makeX11PointerGestureWatch(std::string displayName,
                                                                std::shared_ptr<InjectedMotionCount> ownMotions);

}  // namespace tarnwick
