// The soft capture restart (after a wake, a stalled capture or another
// request through the restart ticket): the capture and its pipeline are
// rebuilt while the link, the secure session, the virtual display and the
// receiver facts stay. And the hooks watch on iMac uses to pause and resume
// the capture and to end its session when the machine sleeps.

#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "protocol/SessionLiveMetrics.hpp"
#include "session/CaptureWatchdog.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/FirstFrameTimeout.hpp"
#include "links/ConnectionPaths.hpp"

namespace tarnwick {

namespace {
using ConnectionDiagnostics::connectionLog;
bool watchOnIMacSwitchedOn() { return Environment::isOne("TK_WATCH_ON_IMAC"); }
}  // namespace

void DisplaySenderSession::softRestartCapture(const std::string& label, std::function<void()> done) {
    auto& n = host_.neighbours;
    if (n.watchCapture.capturePaused()) {
        connectionLog().info("capture: stays paused for protected video; soft restart skipped");
        if (done) done();
        return;
    }
    link.timers.fps.reset();
    n.garden.sessionEnded(wiring.id);
    link.timers.firstFrame.reset();
    link.timers.captureHealth.reset();
    if (capture.firstFrameTimer) capture.firstFrameTimer->cancel();
    if (capture.captureWatchdog) capture.captureWatchdog->stopTimer();
    capture.softRestartUnderway = true;  // before the picture goes down: its watchers know it comes back
    stopCapturePipeline();
    setStreaming(false);
    capture.firstPictureAt.set(std::nullopt);
    live.liveMetrics->senderFPS.set(0);
    live.liveMetrics->reset();
    live.liveMetrics->updateTransportDiagnostics(std::nullopt);
    live.tick.framesSentAtLastTick = 0;
    capture.framesSentAtLastTick = 0;
    pointer.pointer = PointerFollow{};
    capture.captureStartLostOwnership = false;
    n.streaming.beginStreamingActivity(capture.preventDisplaySleep.get());
    n.streaming.softRestartCapture(label, std::move(done));
}

void DisplaySenderSession::captureRestartFailed(const std::string& label, const std::optional<std::string>& why) {
    capture.softRestartUnderway = false;
    if (capture.captureStartLostOwnership) return;
    Log("app").error("Tarnwick: soft restart {} failed — falling back to full stop", label);
    // The status names the restart's own reason: a watchdog or configuration
    // restart that fails must not report a wake that never happened. What
    // refused the capture follows, when it is known.
    std::string text = "capture restart " + label + " failed";
    if (why && !why->empty()) text += ": " + *why;
    teardown(DisplaySenderStatusState::captureError(std::move(text)), true, "sender_internal_stop", false, {});
}

void DisplaySenderSession::pauseCaptureForWatch(std::function<void(bool)> done) {
    if (!watchOnIMacSwitchedOn()) return done(false);
    host_.neighbours.watchCapture.pauseCapture(std::move(done));
}

void DisplaySenderSession::resumeCaptureAfterWatch(std::function<void(bool)> done) {
    if (!watchOnIMacSwitchedOn()) return done(false);
    host_.neighbours.watchCapture.resumeCapture(std::move(done));
}

void DisplaySenderSession::stopForWatchSleep() {
    if (!watchOnIMacSwitchedOn()) return;
    auto& n = host_.neighbours;
    if (!n.watchCapture.holdsSession()) return;
    link.watchReconnectInhibited = true;
    n.input.endWatchRelay();
    n.automation.userStoppedSession(wiring.id);
    // The teardown tells the watch that the session stopped.
    teardown(DisplaySenderStatusState::stopped(), false, "sender_watch_sleep", false, {});
}

}  // namespace tarnwick
