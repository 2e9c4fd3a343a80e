#pragma once
// How long before a refresh the scroll prediction checks whether a frame is on
// its way. The receiver's presentation reports move it: up quickly when frames
// reach the glass late, down slowly after a long run on time.

#include <optional>

namespace tarnwick {

struct CopyAheadLead {
    static constexpr double minimumMs = 1;
    static constexpr double maximumMs = 12;

    double baseMs = 6;
    double leadMs = 6;
    double lastLateAt = -1;  // uptime seconds of the last late report
    double lastChange = -1;  // uptime seconds of the last change of leadMs

    // Back to the switch file's lead `base` (clamped to 1...12).
    void reset(double base);
    // Resets when the switch file's lead is not the current base.
    void follow(double base);
    // One report: capture-to-glass time (none when unknown) against the
    // receiver's refresh period, at uptime `now`. True when the lead changed.
    bool adapt(std::optional<double> glassMs, double refreshMs, double now);
};

}  // namespace tarnwick
