// Injected pointer motion, buttons with click counting and the held-button
// watchdog, and scrolling. Every function here runs under the state lock.
#include <cmath>

#include "input/SenderInputInjection.hpp"
#include "protocol/InputMessages.hpp"

namespace tarnwick {

namespace {
constexpr double kWatchdogSeconds = 0.5;
// A plain move after a rest this long asks where the pointer is, whoever
// moved it last: the pointer watches stop looking at a pointer at rest, and
// another program (a window manager, xdotool) may have warped it since
// without a motion event.
constexpr double kRestSeconds = 0.2;
}

// Picks a starting point, turns the deltas into whole steps (acceleration, then smoothing, then
// motion_), moves within the displays and posts the path and the final event. location_ is where
// the next move starts.
void SenderInputInjection::injectMotion(bool precise, uint32_t type, uint32_t button, double dx, double dy) {
    std::lock_guard guard(lock_);
    const auto stored = location_;
    const auto nativeMover = hooks_.lastPointerMoverNative();
    const double t = now();
    // Must be worked out before the next line overwrites the time. The first move has no earlier
    // time and so never counts as rested.
    const bool rested = lastMotionUptime_ && t - *lastMotionUptime_ >= kRestSeconds;
    lastMotionUptime_ = t;
    // The real pointer matters only without a stored place, or to re-anchor a
    // plain move after this computer's own devices moved it or after a rest:
    // on X11 asking is a round trip to the server, so a steady run of
    // injected moves skips it.
    const bool mayReanchor = type == SyntheticEventType::mouseMoved && (nativeMover.value_or(true) || rested);
    // An unknown last mover counts as native, so the pointer is asked for then too. When it isn't
    // asked, actual is empty and the move starts from the stored place.
    const auto actual = !stored || mayReanchor ? hooks_.cursorLocation() : std::nullopt;
    const bool moved = pointerChangedDisplay(stored, actual);
    InputPoint start;
    bool reanchor = false;
    if (!stored) {
        // With neither a stored nor a real place there is nothing to move from, so the move is
        // dropped.
        if (!actual) return;
        start = *actual;
    } else if (mayReanchor && actual && !moved &&
               (std::fabs(actual->x - stored->x) > 2 || std::fabs(actual->y - stored->y) > 2)) {
        // Taken when the real pointer is more than 2 off on either axis: stored (100, 100) against
        // actual (103, 100) re-anchors, while (102, 102) does not. The curve and the smoothing
        // start anew, since their history belongs to the abandoned place. A pointer found on
        // another display keeps the stored place instead.
        start = *actual;
        spline_.previous.reset();
        mouseHandler_ = {};
        reanchor = true;
    } else {
        start = *stored;
    }
    const auto [ax, ay] = accelerate(dx, dy);
    const auto [sx, sy] = smooth(type, ax, ay);
    const auto whole = motion_.consume(precise, sx, sy);
    // A precise move that comes to 0, 0 ends here, before location_ changes or anything is posted.
    // One that isn't precise goes on even at 0, 0.
    if (!whole || (precise && whole->first == 0 && whole->second == 0)) return;
    if (hooks_.log && hooks_.log->takeSample())
        hooks_.log->write(std::string("sender input injection state trusted=") + (hooks_.trusted() ? "true" : "false") +
                          " context=mouseMove");
    const auto displays = displays_.displays();
    const InputPoint target = InputRelayService::step(displays, start, double(whole->first), double(whole->second));
    const InputPoint previous = stored.value_or(start);
    // Asked sums the raw deltas, before acceleration; moved sums the distance from the chosen
    // start. A re-anchor from x 100 to 130 therefore adds 30 to jumped and nothing to moved.
    gain_.askedX += std::fabs(dx);
    gain_.askedY += std::fabs(dy);
    gain_.movedX += std::fabs(target.x - start.x);
    gain_.movedY += std::fabs(target.y - start.y);
    gain_.moves += 1;
    if (reanchor) {
        gain_.reanchors += 1;
        gain_.jumped += std::fabs(start.x - previous.x) + std::fabs(start.y - previous.y);
    }
    if (auto text = gain_.report(now(), 2.0)) hooks_.systemLog(*text);
    // The points on the way go out first, then the event at the target with the full delta.
    postInterpolated(type, button, start, target);
    location_ = target;
    if (type == SyntheticEventType::mouseMoved) hooks_.cursorWarp(target);
    SyntheticEvent event = pointerEvent(type, button, target);
    event.deltaX = whole->first;
    event.deltaY = whole->second;
    postTimed(event);
    if (type != SyntheticEventType::mouseMoved) return;
    for (const auto& d : displays) {
        if (!d.bounds.contains(target)) continue;
        const auto& r = d.bounds;
        // A plain move that ends on a display's edge is posted a second time. On a display from x
        // 0 to 1920, that means x at 0 or below, or at 1919 or above. Just the first display
        // holding the target is looked at.
        if (target.x <= r.minX() || target.x >= r.maxX() - 1 || target.y <= r.minY() || target.y >= r.maxY() - 1)
            postTimed(event);
        return;
    }
}

std::pair<double, double> SenderInputInjection::accelerate(double dx, double dy) {
    if (!hooks_.acceleration) return {dx, dy};
    const double t = now();
    // The first move has no gap to measure and is taken as 8 ms after the one before.
    const double dt = accelerationLastUptime_ ? t - *accelerationLastUptime_ : 0.008;
    accelerationLastUptime_ = t;
    return pointerAccelerationGain(dx, dy, dt);
}

std::pair<double, double> SenderInputInjection::smooth(uint32_t type, double dx, double dy) {
    if (type != SyntheticEventType::mouseMoved) {
        // A drag passes through unsmoothed and clears the filter, so the next plain move starts
        // without old history.
        mouseHandler_ = {};
        return {dx, dy};
    }
    if (!hooks_.smoothing) return {dx, dy};
    return mouseHandler_.filter(dx, dy);
}

bool SenderInputInjection::pointerChangedDisplay(std::optional<InputPoint> stored, std::optional<InputPoint> actual) {
    if (!stored || !actual) return false;
    const auto displays = displays_.displays();
    auto displayAt = [&](InputPoint p) -> int {
        for (size_t i = 0; i < displays.size(); ++i)
            if (displays[i].bounds.contains(p)) return int(i);
        return -1;
    };
    const int a = displayAt(*stored), b = displayAt(*actual);
    // A point outside all displays gives -1 and never counts as a change, and where displays
    // overlap the first in the list is taken.
    return a >= 0 && b >= 0 && a != b;
}

void SenderInputInjection::postInterpolated(uint32_t type, uint32_t button, InputPoint from, InputPoint to) {
    const int steps = pathStepCount(from, to);
    const auto displays = displays_.displays();
    const auto points = SenderPointerSpline::path(spline_.previous, from, to, steps, displays);
    // Set after the path is computed, because path() reads the earlier value.
    spline_.previous = to;
    // Leaves out the last point, as injectMotion posts its own event at the target. Writing i + 1
    // < size also keeps an empty list from wrapping round.
    for (size_t i = 0; i + 1 < points.size(); ++i) postTimed(pointerEvent(type, button, points[i]));
}

void SenderInputInjection::postButton(uint32_t type, uint32_t button, std::optional<int64_t> clickCount) {
    logInjection(InputDebugLog::Context::mouseButton);
    std::lock_guard guard(lock_);
    mouseHandler_ = {};
    const auto point = location_ ? location_ : hooks_.cursorLocation();
    // Without a place the button is neither posted, nor counted as a click, nor recorded for the
    // watchdog.
    if (!point) return;
    SyntheticEvent event = pointerEvent(type, button, *point);
    event.clickState = clicks_.clickState(type, button, clickCount, *point, now(), context_.doubleClickInterval);
    postTimed(event);
    recordButton(button, type);
}

void SenderInputInjection::recordButton(uint32_t button, uint32_t type) {
    // Buttons above 2 are posted but not watched.
    if (button > 2) return;
    if (!buttons_.record(button, type, now())) return;
    armButtonWatchdog();
}

void SenderInputInjection::armButtonWatchdog() {
    // Raised even when no button is down, which makes a timer already waiting void: one armed at 5
    // finds 6 and returns.
    const uint64_t generation = ++watchdogGeneration_;
    if (!buttons_.anyDown() || !hooks_.clock.schedule) return;
    std::weak_ptr<SenderInputInjection> weak = weak_from_this();
    hooks_.clock.schedule(kWatchdogSeconds, [weak, generation] {
        auto self = weak.lock();
        if (!self) return;
        {
            // Held for the comparison alone; fireButtonWatchdog takes the lock itself.
            std::lock_guard guard(self->lock_);
            if (self->watchdogGeneration_ != generation) return;
        }
        self->fireButtonWatchdog();
    });
}

void SenderInputInjection::fireButtonWatchdog() {
    std::lock_guard guard(lock_);
    for (auto button : buttons_.expireHeld(now(), kWatchdogSeconds)) {
        const uint32_t number = static_cast<uint32_t>(button);
        // Goes the same way as a button-up from the iMac, so the click state and buttons_ are
        // updated too. That can arm the watchdog on the way; the call after the loop replaces any
        // such timer.
        postButton(buttonUpType(number), number, std::nullopt);
    }
    armButtonWatchdog();
}

bool SenderInputInjection::scrollInverted(std::optional<bool> isNatural) const {
    const bool natural = context_.macNaturalScrolling;
    // An event that doesn't say whether it is natural counts as agreeing with the Mac's setting,
    // so the reverse setting alone decides. If the two differ, the scroll is inverted, unless
    // reverse is also on, which cancels it.
    return context_.reverseTrackpadScrolling != (natural != isNatural.value_or(natural));
}

void SenderInputInjection::postScroll(const MonitorInputEvent& event) {
    // An axis missing from a line scroll counts as 0.
    if (!event.isPixelScroll()) return postLineScroll(event.scrollX.value_or(0), event.scrollY.value_or(0), event.isNatural);
    logInjection(InputDebugLog::Context::scroll);
    const bool invert = scrollInverted(event.isNatural);
    const auto at = location_ ? location_ : hooks_.cursorLocation();
    SyntheticEvent scroll;
    scroll.type = SyntheticEventType::scrollWheel;
    // Unlike a button, a scroll with no known place is still posted, at 0, 0.
    scroll.point = at.value_or(InputPoint{});
    scroll.pixelUnits = true;
    // Wheel 1 is vertical and takes y; wheel 2 takes x. The optionals are read unchecked here,
    // relying on the isPixelScroll test above.
    scroll.wheel1 = clampScrollDelta(*event.pointY, invert);
    scroll.wheel2 = clampScrollDelta(*event.pointX, invert);
    scroll.continuous = 1;
    scroll.scrollPhase = *event.phase;
    scroll.momentumPhase = *event.momentum;
    scroll.flags = currentModifierFlags();
    scroll.userData = injectedEventTag;
    postTimed(scroll);
}

void SenderInputInjection::postLineScroll(int64_t x, int64_t y, std::optional<bool> isNatural) {
    logInjection(InputDebugLog::Context::scroll);
    const bool invert = scrollInverted(isNatural);
    const auto at = location_ ? location_ : hooks_.cursorLocation();
    SyntheticEvent scroll;
    scroll.type = SyntheticEventType::scrollWheel;
    scroll.point = at.value_or(InputPoint{});
    // Whole lines here: pixelUnits stays false, and continuous and both phases stay 0.
    scroll.wheel1 = clampScrollDelta(y, invert);
    scroll.wheel2 = clampScrollDelta(x, invert);
    scroll.flags = currentModifierFlags();
    scroll.userData = injectedEventTag;
    postTimed(scroll);
}

}  // namespace tarnwick
