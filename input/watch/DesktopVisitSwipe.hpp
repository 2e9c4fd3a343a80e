#pragma once
// The desktop visit's swipe recogniser: judges each event of a horizontal
// multi-finger swipe. A swipe made with the visit's modifier held that starts
// on the streamed display (anywhere while visiting) belongs to the visit: all
// its events are swallowed and its first real movement fires the trigger,
// at most once every 300 ms. Events more than 150 ms apart start a new
// gesture. Used on the swipe tap's thread only.

#include <cstdint>
#include <functional>
#include <optional>

#include "input/DesktopVisitSnapshot.hpp"

namespace tarnwick {

struct DesktopVisitGesture {
    int64_t motion = 0;  // 1 horizontal, 2 vertical, 0 neither
    int64_t phase = 0;   // start phases 1, 32, 128; end phases 4, 8
    double amount = 0;
    uint64_t flags = 0;
    double x = 0, y = 0;  // where the pointer is, desktop pixels
};

struct DesktopVisitSwipe {
    struct Decision {
        bool swallow = false;
        std::optional<bool> forward;  // set: fire the trigger
        bool visiting = false;
        bool operator==(const Decision&) const = default;
    };

    std::optional<int64_t> lastEventMs, lastTriggerMs;
    bool open = false, captured = false, bigDeltaSeen = false;

    bool beginsGesture(int64_t phase, int64_t nowMs) const;
    Decision decide(const DesktopVisitGesture& gesture, int64_t nowMs, const DesktopVisitSnapshot::Values& visit,
                    uint64_t flagsAtStart, const std::function<bool(double x, double y)>& onStream);
};

}  // namespace tarnwick
