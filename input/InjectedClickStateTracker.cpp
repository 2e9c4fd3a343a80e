#include "input/InjectedClickStateTracker.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

std::optional<int64_t> InjectedClickStateTracker::clickState(uint32_t type, uint32_t button,
                                                             std::optional<int64_t> clickCount, InputPoint point,
                                                             double now, double doubleClickInterval) {
    if (clickCount) return std::clamp<int64_t>(*clickCount, 1, 3);
    if (button != 0) return std::nullopt;
    if (type != SyntheticEventType::leftMouseDown) return std::max<int64_t>(currentClickState_, 1);
    int64_t count = 1;
    if (lastRecordedClick_) {
        const double elapsed = now - lastRecordedClick_->time;
        const double distance = std::hypot(point.x - lastRecordedClick_->point.x, point.y - lastRecordedClick_->point.y);
        if (elapsed >= 0 && elapsed <= doubleClickInterval && distance <= 4) count = currentClickState_ + 1;
    }
    currentClickState_ = count;
    lastRecordedClick_ = ClickRecord{point, now};
    return count;
}

bool InputDeviceState::record(uint32_t button, uint32_t type, double now) {
    using T = uint32_t;
    const bool down = type == T{1} || type == T{3} || type == T{25};
    const bool up = type == T{2} || type == T{4} || type == T{26};
    if (!down && !up) return false;
    bool* slot = button == 0 ? &left : button == 1 ? &right : &middle;
    *slot = down;
    lastActivity = now;
    return true;
}

std::vector<InputDeviceState::Button> InputDeviceState::expireHeld(double now, double after) {
    if (!lastActivity || !anyDown() || now - *lastActivity < after) return {};
    std::vector<Button> held;
    if (left) held.push_back(Button::left);
    if (right) held.push_back(Button::right);
    if (middle) held.push_back(Button::middle);
    left = right = middle = false;
    lastActivity.reset();
    return held;
}

uint32_t buttonUpType(uint32_t button) {
    return button == 0 ? SyntheticEventType::leftMouseUp
           : button == 1 ? SyntheticEventType::rightMouseUp
                         : SyntheticEventType::otherMouseUp;
}

int32_t clampScrollDelta(int64_t value, bool invert) {
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    const int64_t clamped = std::clamp(value, lo, hi);
    if (!invert) return static_cast<int32_t>(clamped);
    return static_cast<int32_t>(std::min(-clamped, hi));
}

}  // namespace tarnwick
