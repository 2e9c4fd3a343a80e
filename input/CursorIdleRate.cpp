/*
 * Returns a rate only from the call that switches hz_, so the count can run on past idleTicks
 * without asking for a second restart; activity() and reset() clear it.
 */
#include "input/CursorIdleRate.hpp"

namespace tarnwick {

std::optional<double> CursorIdleRate::unchanged(bool fromTimer) {
    if (!fromTimer || !idleEnabled_) return std::nullopt;
    ++unchanged_;
    if (unchanged_ >= idleTicks && hz_ != idleHz) {
        hz_ = idleHz;
        return hz_;
    }
    return std::nullopt;
}

std::optional<double> CursorIdleRate::activity() {
    if (!idleEnabled_) return std::nullopt;
    unchanged_ = 0;
    if (hz_ != activeHz) {
        hz_ = activeHz;
        return hz_;
    }
    return std::nullopt;
}

void CursorIdleRate::reset() {
    hz_ = activeHz;
    unchanged_ = 0;
}

}  // namespace tarnwick
