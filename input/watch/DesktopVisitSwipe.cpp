#include "input/watch/DesktopVisitSwipe.hpp"

#include <cmath>

namespace tarnwick {

namespace {
bool isStart(int64_t phase) { return phase == 1 || phase == 32 || phase == 128; }
bool isEnd(int64_t phase) { return phase == 4 || phase == 8; }
}  // namespace

bool DesktopVisitSwipe::beginsGesture(int64_t phase, int64_t nowMs) const {
    if (isStart(phase) || !lastEventMs) return true;
    if (nowMs <= *lastEventMs) return false;
    return nowMs - *lastEventMs >= 151;
}

DesktopVisitSwipe::Decision DesktopVisitSwipe::decide(const DesktopVisitGesture& g, int64_t now,
                                                      const DesktopVisitSnapshot::Values& visit, uint64_t flagsAtStart,
                                                      const std::function<bool(double, double)>& onStream) {
    Decision pass{false, std::nullopt, visit.visiting};
    if (beginsGesture(g.phase, now)) {
        const bool armed = ((g.flags | flagsAtStart) & visit.keyFlag) == visit.keyFlag || visit.extraKeyHeld;
        const bool there = onStream && onStream(g.x, g.y);
        open = true;
        captured = g.motion == 1 && visit.available && armed && (there || visit.visiting);
        bigDeltaSeen = false;
        lastEventMs = now;
    } else {
        lastEventMs = now;
        if (!open) return pass;
    }
    if (isEnd(g.phase)) open = false;
    if (!captured) return pass;
    Decision swallowed{true, std::nullopt, visit.visiting};
    if (bigDeltaSeen || !(std::fabs(g.amount) >= 0.01)) return swallowed;
    bigDeltaSeen = true;
    if (lastTriggerMs && now - *lastTriggerMs < 300) return swallowed;
    lastTriggerMs = now;
    swallowed.forward = g.amount >= 0;
    return swallowed;
}

}  // namespace tarnwick
