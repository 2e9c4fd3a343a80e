#pragma once
// The health of a capture that reports on every tick of its loop: a picture
// when the screen changed, an idle tick when it did not. Both show that the
// capture runs, so an unchanged screen is never a stall. A loop that falls
// silent says nothing about why: after `kSilence` without a tick the state
// reads `unknown` and the stall is timed from the last tick. Plain value: its
// owner keeps it under its own lock.

#include "display/CaptureHealth.hpp"

namespace tarnwick {

class CaptureTickHealth {
public:
    // Far longer than the slowest frame interval a capture runs with.
    static constexpr double kSilence = 1.0;

    // A capture started at uptime `startedAt`: the stall clock starts there.
    explicit CaptureTickHealth(double startedAt);

    // One tick of the capture loop (or its end) at uptime `now`.
    void record(CaptureFrameStatus status, double now);
    // What the watchdog sees at uptime `now`.
    CaptureHealth view(double now) const;

private:
    CaptureHealth health_;
    double lastTickAt_;
};

}  // namespace tarnwick
