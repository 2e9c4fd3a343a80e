#pragma once
// The fixed sequence that turns a live link into a picture: the cable-test
// gate, the tiles check, the virtual display, the capture start and, once the
// capture runs, the first-frame wait and the clock guard. Every refusal ends
// in the session's one teardown with its stop reason. The session hands its
// steps in as closures, so the order and the refusals are tested without a
// display; it runs on the session's main queue.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "protocol/SessionMessages.hpp"
#include "session/DisplaySenderStatusState.hpp"

namespace tarnwick {

struct StreamingStartSteps {
    DisplayCapturePreset preset = DisplayCapturePreset::standard1440p;
    DisplayCaptureSource source = DisplayCaptureSource::desktopMirror;

    // True when a requested cable test handled (and stopped) the session.
    std::function<bool(const MonitorDisplayProfile&)> runRequestedCableTest;
    std::function<void(bool wakeRequest)> beginStreamingActivity;
    // Creates the virtual display, after a short wait for discovery with an
    // iMac seen for the first time, and answers through `created`: true
    // created, false failed, none when the connection changed during the wait
    // (the newer connection owns the session). It may answer at once or on a
    // later turn of the queue, or never when the session is gone.
    std::function<void(const MonitorDisplayProfile&, std::function<void(std::optional<bool>)> created)>
        beginStreamingSession;
    // Unmirror, refresh rate, mirror mode, display texts; `next` runs once the
    // mirror is set up (or given up for later), at once or on a later turn.
    std::function<void(std::function<void()> next)> afterDisplayCreated;
    std::function<void()> resetFirstFrame;  // firstFrameDelivered, firstPictureAt, refusedForScreenRecording
    std::function<bool(const MonitorDisplayProfile&)> startCapturePipeline;
    // Reads and clears the flag the permission check set.
    std::function<bool()> takeRefusedForScreenRecording;
    // Removes the "enabled" marker with the reason, and tells auto-connect the session ended.
    std::function<void(const std::string& reason)> suspendAutoReconnect;
    std::function<void()> afterCaptureStarted;  // arrangement wait or mirror recovery
    std::function<void()> armFirstFrameTimeout;
    std::function<void()> restartVirtualClockGuard;

    std::function<void(const DisplaySenderStatusState&)> setStatus;
    std::function<void(std::optional<DisplaySenderStatusState> status, bool saveArrangement,
                       const std::string& reason)>
        teardown;
    std::function<void(const std::string& line)> logError;  // the connection logger, error level
};

// Whether the profile offers tiles (this build sends tiles only).
bool profileOffersTiles(const MonitorDisplayProfile& profile);
// Logs the refusal and shows noFirstFrame when the profile offers no tiles;
// true when the start must stop.
bool refuseWithoutTiles(const MonitorDisplayProfile& profile, const StreamingStartSteps& steps);

enum class StreamingStartOutcome { streaming, stopped, connectionChanged };
// Runs the sequence; `done` hears how it ended, once the display step and
// the step after it have answered (at once when they answer at once).
void runStreamingStart(const MonitorDisplayProfile& profile, std::shared_ptr<const StreamingStartSteps> steps,
                       std::function<void(StreamingStartOutcome)> done = {});

}  // namespace tarnwick
