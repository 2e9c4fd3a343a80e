#pragma once
// The pace of the cursor poll: 120 ticks a second while the cursor changes;
// with the idle slow-down on, 60 unchanged timer ticks in a row (half a
// second) drop it to 20 a second, and any change or pointer event brings it
// back to 120. Unchanged states seen outside the timer do not count. A plain
// value; each call answers the new rate when the timer must be restarted.

#include <optional>

namespace tarnwick {

class CursorIdleRate {
public:
    static constexpr double activeHz = 120;
    static constexpr double idleHz = 20;
    static constexpr int idleTicks = 60;

    explicit CursorIdleRate(bool idleEnabled) : idleEnabled_(idleEnabled) {}

    double hz() const { return hz_; }
    bool idleEnabled() const { return idleEnabled_; }
    int unchangedTicks() const { return unchanged_; }

    // A sample found the cursor as it was last sent.
    std::optional<double> unchanged(bool fromTimer);
    // A sample found a change, or the pointer moved (an event).
    std::optional<double> activity();
    // The timer went (capture stopped): back to the start.
    void reset();

private:
    bool idleEnabled_;
    double hz_ = activeHz;
    int unchanged_ = 0;
};

}  // namespace tarnwick
