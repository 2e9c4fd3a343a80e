// The capture watchdog on the session: every 5 s while streaming it looks at
// the pipeline's capture health and asks for a soft restart of a stalled
// capture; every restart request goes through the session's one ticket.

#include "DisplayShared/LocalizationStore.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/DispatchTimer.hpp"
#include "platform/Log.hpp"
#include "session/CaptureWatchdog.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/FirstFrameTimeout.hpp"
#include "session/SessionServices.hpp"
#include "session/SessionTexts.hpp"
#include "session/StreamSnapshot.hpp"
#include "session/VirtualClockGuard.hpp"

namespace tarnwick {

namespace {
constexpr double kTickPeriod = 1.0;
}  // namespace

CaptureWatchdog& DisplaySenderSession::captureWatchdog() {
    if (capture.captureWatchdog) return *capture.captureWatchdog;
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    auto alive = [weak] { return weak.lock(); };
    CaptureWatchdogServices services;
    services.clock = Clock::on(host_.mainQueue);
    services.mayWatch = [alive] {
        auto self = alive();
        if (!self) return false;
        return self->link.isStreaming.get() && self->receiver.activeProfile.has_value() &&
               !self->capture.macScreensAsleep && !self->capture.captureStoppedBySleep &&
               !self->stepAsideHeld() && self->capture.pipeline != nullptr;
    };
    services.isStreaming = [alive] {
        auto self = alive();
        return self && self->link.isStreaming.get();
    };
    services.hasProfile = [alive] {
        auto self = alive();
        return self && self->receiver.activeProfile.has_value();
    };
    services.captureHealth = [alive]() -> std::optional<CaptureHealth> {
        auto self = alive();
        if (!self || !self->capture.pipeline) return std::nullopt;
        return self->host_.neighbours.streaming.captureHealth();
    };
    services.pipeline = [alive]() -> uint64_t {
        auto self = alive();
        return self ? self->pipelineID() : 0;
    };
    services.softRestart = [alive](const std::string& label, std::function<void()> done) {
        auto self = alive();
        if (!self) return done();
        self->softRestartCapture(label, std::move(done));
    };
    services.log = [](const std::string& line) { Log("app").info("{}", line); };
    capture.captureWatchdog = CaptureWatchdog::make(std::move(services), capture.captureRestarts);
    return *capture.captureWatchdog;
}

// The running pipeline's id: a pipeline object the session has not seen
// before gets the next one. The kept weak reference holds the old pipeline's
// ownership record, so a new pipeline is never taken for it.
uint64_t DisplaySenderSession::pipelineID() {
    const auto& current = capture.pipeline;
    if (!current) return 0;
    auto& seen = capture.pipelineSeen;
    if (seen.owner_before(current) || current.owner_before(seen) || seen.expired()) {
        seen = current;
        capture.pipelineIdentity = ++capture.pipelinesSeen;
    }
    return capture.pipelineIdentity;
}

void DisplaySenderSession::streamingStarted() {
    capture.softRestartUnderway = false;
    setStreaming(true);
    std::optional<std::string> route;
    if (capture.activeRoute) route = capture.activeRoute->second;
    link.streamResolutionText.set(tarnwick::streamSummaryText(*host_.localization, capture.language.get(),
                                                    capture.captureSource.get(), capture.capturePreset.get(), route));
    // A capture rebuilt for a watch episode starts its side work once the iMac shows its picture.
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    auto sideStarts = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->startTickTimer();
        self->startCaptureTuningTimer();
        self->startCaptureHealthTimer();
        self->startCursorUpdates();
    };
    if (auto starts = watch.watchDeferredStarts)
        starts->runOrDefer(std::move(sideStarts));
    else
        sideStarts();
}

void DisplaySenderSession::startTickTimer() {
    live.tick.framesSentAtLastTick = host_.neighbours.streaming.sentFrames();
    link.timers.fps = std::make_shared<DispatchTimer>(host_.mainQueue);
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    link.timers.fps->scheduleRepeating(kTickPeriod, kTickPeriod, [weak] {
        if (auto self = weak.lock()) self->periodicTick();
    });
}

void DisplaySenderSession::periodicTick() {
    auto& port = host_.neighbours.streaming;
    const double now = host_.mainQueue->now();
    const SessionTickInputs inputs{port.sentFrames(), port.takeTilePerformance(), now, port.takeTransportInterval(now)};
    const int64_t sent = runSessionTick(*live.liveMetrics, live.tick, inputs, live.onFiguresChanged);
    host_.neighbours.garden.sessionTicked(wiring.id);
    if (link.isStreaming.get()) {
        if (services) services->logAudioInterval();
        host_.neighbours.diagnostics.healthRow(
            sessionHealthRow(*live.liveMetrics, inputs.tilePerformance, sent, wallClockSeconds(), wiring.healthSessionID));
    }
    noteUSBLatency();
    startPairProbe();
}

// Over the USB cable: the pipeline's send-queue times as the link's health sees them.
void DisplaySenderSession::noteUSBLatency() {
    if (link.transportKind.get() != TransportKind::usbCable) return;
    auto& health = *live.usbTransportHealth;
    const auto latency = health.telemetry()->latency();
    if (!(latency == health.latencyAggregation.get())) health.updateLatency(latency);
}

void DisplaySenderSession::startCaptureHealthTimer() {
    captureWatchdog().startTimer();
}

void DisplaySenderSession::stopStreamingSupervision() {
    if (capture.captureWatchdog) capture.captureWatchdog->stopTimer();
    if (feedback.captureTuningTimer) feedback.captureTuningTimer->cancel();
    feedback.captureTuningTimer.reset();
    feedback.scBase.reset();
    if (capture.firstFrameTimer) capture.firstFrameTimer->cancel();
    if (capture.virtualClockGuard) capture.virtualClockGuard->cancel();
    host_.neighbours.streaming.endStreamingActivity();
}

void DisplaySenderSession::logStreamSnapshot() {
    auto& port = host_.neighbours.streaming;
    StreamSnapshot snapshot;
    snapshot.streaming = link.isStreaming.get();
    snapshot.fps = live.liveMetrics->senderFPS.get();
    snapshot.virtualID = port.virtualDisplayID();
    snapshot.online = snapshot.virtualID != 0 && port.displayOnline(snapshot.virtualID);
    StreamSnapshotFigures figures;
    if (port.snapshotFigures(figures)) snapshot.pipeline = figures;
    snapshot.presentLock = live.liveMetrics->presentLockLogLine(host_.mainQueue->now());
    Log("app").info("{}", streamSnapshotLine(snapshot));
}

void DisplaySenderSession::requestCaptureRestart(const std::string& reason, double delay, bool checkHealth) {
    captureWatchdog().requestCaptureRestart(reason, delay, checkHealth);
}

}  // namespace tarnwick
