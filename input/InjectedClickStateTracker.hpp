#pragma once
// Click counting, held buttons and scroll deltas of injected pointer input.
// Plain values: the injection state keeps them under its own lock.

#include <cstdint>
#include <optional>
#include <vector>

#include "input/SyntheticEvent.hpp"

namespace tarnwick {

class InjectedClickStateTracker {
public:
    // The click state of a button event: the iMac's count cut into 1...3
    // when it sent one; none for right and other buttons without a count;
    // for left presses a count that grows while presses come within the
    // double-click interval and 4 points of the last one.
    std::optional<int64_t> clickState(uint32_t type, uint32_t button, std::optional<int64_t> clickCount,
                                      InputPoint point, double now, double doubleClickInterval);
    int64_t currentClickState() const { return currentClickState_; }

private:
    struct ClickRecord {
        InputPoint point;
        double time = 0;
    };
    int64_t currentClickState_ = 0;
    std::optional<ClickRecord> lastRecordedClick_;
};

struct InputDeviceState {
    enum class Button { left, right, middle };
    bool left = false, right = false, middle = false;
    std::optional<double> lastActivity;

    bool anyDown() const { return left || right || middle; }
    // Records a press or release of button 0, 1 or 2 for the event type
    // (1, 3, 25 down; 2, 4, 26 up); false when the type is neither.
    bool record(uint32_t button, uint32_t type, double now);
    // The held buttons (left, right, middle) once `after` seconds passed
    // since the last activity, which empties the state; else none.
    std::vector<Button> expireHeld(double now, double after);
};

// The event type of a button's release (left 2, right 4, other 26).
uint32_t buttonUpType(uint32_t button);

// Clamped into 32 bits and, when inverted, negated (the lowest value gives
// the highest).
int32_t clampScrollDelta(int64_t value, bool invert);

}  // namespace tarnwick
