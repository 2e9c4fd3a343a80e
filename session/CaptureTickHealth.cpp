/*
 * Turns the ticks of a capture loop into a health record that also accounts for silence. Recording
 * changes the stored record, while a view works on a copy, so the next tick needs no recovery from
 * an earlier unknown reading.
 */
#include "session/CaptureTickHealth.hpp"

#include <algorithm>

namespace tarnwick {

CaptureTickHealth::CaptureTickHealth(double startedAt) : lastTickAt_(startedAt) {
    health_.progressAnchor = startedAt;
}

void CaptureTickHealth::record(CaptureFrameStatus status, double now) {
    lastTickAt_ = now;
    if (status == CaptureFrameStatus::complete)
        health_.frameArrived(now);
    else
        health_.note(CaptureHealth::stateFor(status), now);
}

CaptureHealth CaptureTickHealth::view(double now) const {
    CaptureHealth seen = health_;
    // Before its first tick a capture is still starting, timed from its start.
    const bool running = seen.state == CaptureHealth::State::active || seen.state == CaptureHealth::State::idle;
    // With the last tick at 10.0, a view at 10.9 keeps its state and one at 11.0 reads unknown.
    if (running && now - lastTickAt_ >= kSilence) {
        seen.state = CaptureHealth::State::unknown;
        // Taking the later time never moves the anchor back.
        seen.progressAnchor = std::max(seen.progressAnchor, lastTickAt_);
    }
    return seen;
}

}  // namespace tarnwick
