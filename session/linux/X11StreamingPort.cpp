/*
 * Runs the capture and the video pipeline of one X11 stream by filling the session host's callback
 * tables with lambdas that reach one shared object through a weak pointer. A picture travels from
 * the backend's stream, or from a display stream of last resort, on the sample queue into the
 * running pipeline. Control runs on the main queue: the pipeline is started before the capture,
 * since a frame that finds no pipeline is dropped. Choosing a display that is not listed yet
 * happens on a third queue, and a generation number raised by each stream stop makes late results
 * of such a wait void. Two mutexes guard what the sample queue shares with the main queue: the
 * pipeline with its tile settings, and the tick health.
 */
#include "session/linux/X11StreamingPort.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "display/DisplayConfiguration.hpp"
#include "display/HDRProbeFrame.hpp"
#include "display/x11/X11CaptureBackend.hpp"
#include "display/x11/X11DisplayConfiguration.hpp"
#include "display/x11/X11VirtualDisplayPlatform.hpp"
#include "links/ConnectionPaths.hpp"
#include "pairing/SecureSession.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/CaptureTickHealth.hpp"
#include "session/FirstFrameTimeout.hpp"
#include "session/StreamConfiguration.hpp"
#include "session/StreamSnapshot.hpp"
#include "session/StreamingActivity.hpp"
#include "session/WatchCaptureLifecycle.hpp"
#include "pipeline/linux/X11LateCatchDesktop.hpp"
#include "session/linux/ScreenLockReader.hpp"
#include "pipeline/VideoPipelineServices.hpp"
#include "session/linux/X11PipelineServices.hpp"
#include "session/linux/X11StreamingDirectCapture.hpp"
#include "session/linux/X11StreamingPipeline.hpp"

namespace tarnwick {

namespace {

using ConnectionDiagnostics::connectionLog;

// The stream's output, holding the port weakly so the stream and the port do
// not keep each other alive.
class ForwardingOutput : public CaptureStreamOutput {
public:
    explicit ForwardingOutput(std::weak_ptr<CaptureStreamOutput> target) : target_(std::move(target)) {}
    void didOutputFrame(const CaptureFrame& frame, CaptureOutputType type) override {
        // The lock keeps the port alive for the length of this one call. A frame that arrives
        // after the port has gone is dropped here.
        if (auto target = target_.lock()) target->didOutputFrame(frame, type);
    }

private:
    std::weak_ptr<CaptureStreamOutput> target_;
};

// A wait for a display that a newer start or a stop made pointless.
struct DisplayChoiceCancelled {};

// Id 0 stands for "no display" in this code, so it is refused before the search instead of being
// compared. Null means "not listed at the moment": startCapture answers it with a wait, and the
// last-resort choice answers it with a direct display stream.
std::shared_ptr<CaptureDisplay> listedDisplay(const std::vector<std::shared_ptr<CaptureDisplay>>& displays,
                                              DisplayID id) {
    if (id == 0) return nullptr;
    for (const auto& display : displays)
        if (display && display->displayID() == id) return display;
    return nullptr;
}

std::vector<DisplayID> onlineDisplays(const std::shared_ptr<DisplayConfiguration>& displays,
                                      const std::shared_ptr<CaptureBackend>& backend) {
    // The display configuration is asked first. Without one, the displays the backend can share
    // stand in for the online ones, and a failing query ends in the ids gathered so far, which is
    // an empty list when the query itself throws. Callers therefore see no exception from the
    // backend.
    if (displays) return displays->onlineDisplayIDs();
    std::vector<DisplayID> ids;
    try {
        for (const auto& display : backend->shareableDisplays())
            if (display) ids.push_back(display->displayID());
    } catch (const std::exception&) {
    }
    return ids;
}

// Holds what the port made for the one stream of its session. The capture
// output runs on the sample queue; everything else on the session's main queue.
class X11Streaming : public X11StreamingBinding,
                     public CaptureStreamOutput,
                     public CaptureStreamDelegate,
                     public std::enable_shared_from_this<X11Streaming> {
public:
    X11Streaming(X11StreamingParts parts, std::shared_ptr<DispatchQueue> mainQueue)
        : parts_(std::move(parts)), mainQueue_(std::move(mainQueue)) {
        if (!parts_.sampleQueue) parts_.sampleQueue = DispatchQueue::make("app.tarnwick.monitor.sender.capture");
        // The display choice sleeps between its looks and waits for work it posts to the main
        // queue, so it has a queue to itself. Run on the main queue it would block the very work
        // it waits for; run on the sample queue it would hold up frames.
        if (!parts_.choiceQueue) parts_.choiceQueue = DispatchQueue::make("app.tarnwick.monitor.sender.capturechoice");
    }

    ~X11Streaming() override {
        // 0 means nothing was registered. A non-zero value implies a platform, because attach
        // checks for one before it registers, so the pointer is used here without another test.
        if (reconfigurationRegistration_)
            parts_.displayServices.platform->removeReconfigurationCallback(reconfigurationRegistration_);
    }

    // The session is held weakly, since its own callback tables lead back to this object. Until
    // this has run, createDisplay answers with no value and startPipeline and startCapture return
    // false. The reconfiguration callback is registered at most once; a further call with a
    // registration in place changes just the session pointer.
    void attach(const std::shared_ptr<DisplaySenderSession>& session) override {
        session_ = session;
        // The changes this process makes to its own displays (their modes) reach the session too.
        if (!parts_.displayServices.platform || reconfigurationRegistration_) return;
        std::weak_ptr<DisplaySenderSession> weak = session;
        // The callback owns neither the session nor this object, so the platform's registration
        // extends no lifetime. It posts to the main queue, where the session is used, whatever
        // thread the platform calls it on.
        reconfigurationRegistration_ = parts_.displayServices.platform->registerReconfigurationCallback(
            [weak, mainQueue = mainQueue_](DisplayID display, uint32_t flags) {
                mainQueue->async([weak, display, flags] {
                    if (auto s = weak.lock()) s->handleDisplayReconfiguration(display, flags);
                });
            });
    }

    // Needs an object already owned by a shared_ptr: in the constructor weak_from_this would be
    // empty and the hooks would all behave as if the port had gone. Hooks that find the port gone
    // give a neutral answer such as false, 0 or no value, so the host's tables may outlive it.
    void install(DisplaySenderSessionHost& host) {
        std::weak_ptr<X11Streaming> weak = weak_from_this();
        auto& port = host.neighbours.streaming;
        // Three answers are possible: true for a display that was made, false when making it
        // failed or the port has gone, and no value when the port is there but its session is not.
        port.createReceiverDisplay = [weak](const MonitorDisplayProfile& profile) -> std::optional<bool> {
            auto self = weak.lock();
            return self ? self->createDisplay(profile) : false;
        };
        port.virtualDisplayID = [weak] {
            auto self = weak.lock();
            return self && self->display_ ? self->display_->displayID() : uint32_t{0};
        };
        port.startPipeline = [weak](const CapturePicture& picture, const MonitorDisplayProfile& profile) {
            auto self = weak.lock();
            return self && self->startPipeline(picture, profile);
        };
        port.startCaptureStream = [weak](const CapturePicture& picture) {
            auto self = weak.lock();
            return self && self->startCapture(picture);
        };
        // No value means that no capture is being watched: the health record is created when a
        // stream begins and dropped in stopStream. The view uses the main queue's clock, the same
        // one the ticks are recorded with, so the ages it works out are consistent.
        port.captureHealth = [weak]() -> std::optional<CaptureHealth> {
            auto self = weak.lock();
            if (!self) return std::nullopt;
            const double now = self->mainQueue_->now();
            std::lock_guard lock(self->healthLock_);
            if (!self->health_) return std::nullopt;
            return self->health_->view(now);
        };
        port.sentFrames = [weak]() -> int64_t {
            auto self = weak.lock();
            auto pipeline = self ? self->pipeline() : nullptr;
            return pipeline ? pipeline->sentFrames() : 0;
        };
        port.refreshPicture = [weak] {
            auto self = weak.lock();
            if (auto pipeline = self ? self->pipeline() : nullptr) pipeline->refresh();
        };
        installFeedbackHooks(port);
        installPipelineHooks(port);
        // `done` runs whether or not the restart worked, and even when the port has gone. It says
        // that the attempt was made, not that pictures flow: a failure reaches the session through
        // captureRestartFailed, and a display may still be waited for when this returns.
        port.softRestartCapture = [weak](const std::string& label, std::function<void()> done) {
            if (auto self = weak.lock()) self->restartCapture(label);
            if (done) done();
        };
        // A watch episode that holds the capture counts as having one, although both stream
        // pointers are null by then. Without the third test the session would take a paused
        // capture for one that was lost.
        host.neighbours.capture.hasCapture = [weak] {
            auto self = weak.lock();
            return self && (self->stream_ != nullptr || self->directStream_ != nullptr || self->watchHoldsCapture());
        };
        host.neighbours.capture.stopCapture = [weak] {
            if (auto self = weak.lock()) self->stopCapture();
        };
        host.neighbours.watchCapture.capturePaused = [weak] {
            auto self = weak.lock();
            return self && self->watchHoldsCapture();
        };
        host.neighbours.watchCapture.pauseCapture = [weak](std::function<void(bool)> done) {
            auto self = weak.lock();
            if (!self) return done(false);
            self->pauseForWatch(std::move(done));
        };
        host.neighbours.watchCapture.resumeCapture = [weak](std::function<void(bool)> done) {
            // The local copy keeps the lifecycle alive through the call. A resume that fails can
            // end the session, and stopCapture then clears watch_ while resume is still on the
            // stack. With no earlier pause there is no lifecycle, and the resume is refused with
            // false.
            auto self = weak.lock();
            auto watch = self ? self->watch_ : nullptr;
            if (!watch) return done(false);
            watch->resume(std::move(done));
        };
        host.neighbours.watchCapture.pictureArrived = [weak] {
            if (auto self = weak.lock()) self->watchPictureConfirmed();
        };
        // Destroying the display goes through the full stop, so the stream and the pipeline that
        // use it have been told to end before the display is taken away.
        host.neighbours.virtualDisplay.destroyDisplay = [weak] {
            if (auto self = weak.lock()) self->stop();
        };
        host.neighbours.virtualDisplay.identityDescription = [weak] {
            auto self = weak.lock();
            return self && self->display_ ? self->display_->identityDescription() : std::string();
        };
        // This hook captures the configuration and the backend themselves, not the port, so it
        // goes on giving real answers after the port has gone.
        host.neighbours.systemEvents.onlineDisplayIDs = [displays = parts_.displays, backend = parts_.captureBackend] {
            return onlineDisplays(displays, backend);
        };
        // The pair probe's trial encode runs on the stream's pipeline.
        host.neighbours.pairProbe.measureEncode = [weak](double deadline, std::function<void(std::optional<double>)> done) {
            auto self = weak.lock();
            auto pipeline = self ? self->pipeline() : nullptr;
            if (!pipeline) return done(std::nullopt);
            pipeline->probeEncoder(deadline, std::move(done));
        };
        // The pair probe's picture facts are the running pipeline's.
        host.neighbours.pairProbe.deepTileFormat = [weak] {
            auto self = weak.lock();
            if (!self) return uint8_t{0};
            std::lock_guard lock(self->pipelineLock_);
            return self->pipelineTiles_.deepTileFormat;
        };
        host.neighbours.pairProbe.scrollCopyMode = [weak] {
            auto self = weak.lock();
            if (!self) return 0;
            std::lock_guard lock(self->pipelineLock_);
            return self->pipelineTiles_.scrollCopyMode;
        };
        host.neighbours.linkUp.startStreamingAfterLinkUp = [weak](const MonitorDisplayProfile& profile) {
            auto self = weak.lock();
            if (auto session = self ? self->session_.lock() : nullptr) session->startStreaming(profile);
        };
    }

    // The capture and pipeline end first, then the display they show. lastPicture_ is cleared here
    // and not in stopCapture, because a soft restart stops the capture and then needs that picture
    // to start again. Setting the shared id to 0 tells a display choice on the other queue that
    // there is no virtual display any more.
    void stop() override {
        stopCapture();
        lastPicture_.reset();
        if (display_) display_->destroyDisplay();
        *displayID_ = 0;
    }

    // ---- capture output (sample queue)
    void didOutputFrame(const CaptureFrame& frame, CaptureOutputType type) override {
        if (type != CaptureOutputType::screen) return;
        {
            // Every tick counts, picture or idle: on X11 an unchanged screen sends no picture.
            const double now = mainQueue_->now();
            std::lock_guard lock(healthLock_);
            if (health_) health_->record(frame.status, now);
        }
        // The copied pointer keeps this pipeline alive through the calls below even if the main
        // queue ends it at the same moment. Ticks before a pipeline exists, or after it went, have
        // been counted for health above and stop here.
        auto pipeline = this->pipeline();
        if (!pipeline) return;
        pipeline->noteCaptureStatus(static_cast<int64_t>(frame.status), frame.displayTime);
        if (frame.status == CaptureFrameStatus::idle) pipeline->idleTick();
        if (frame.status != CaptureFrameStatus::complete || !frame.surface) return;
        // The pipeline is asked for again because the main queue may have replaced or ended it
        // since the first look. The picture then goes to the new one, or nowhere. Ticks that are
        // not complete, or that carry no surface, do not get this far.
        if (auto pipeline = this->pipeline()) pipeline->submit(frame.surface, frame.dirtyRects);
    }

    // The health record shows the stop at once, while the decision about the session is put off.
    // Only numbers, text and weak pointers travel with the delayed work, so the 0.6 s keep neither
    // the port nor the pipeline alive.
    void didStopWithError(const std::string& error) override {
        connectionLog().error("capture: the X11 capture stopped: {}", error);
        {
            const double now = mainQueue_->now();
            std::lock_guard lock(healthLock_);
            if (health_) health_->record(CaptureFrameStatus::stopped, now);
        }
        // The stop is judged 0.6 s later, and only while the same stream and
        // pipeline still run: a screen going to sleep is reported meanwhile.
        std::weak_ptr<X11Streaming> weak = weak_from_this();
        std::weak_ptr<StreamingPipeline> stopped = pipeline();
        mainQueue_->async([weak, error, stopped, generation = choiceGeneration_->load()] {
            auto self = weak.lock();
            // The generation is compared after the hop to the main queue and again after the
            // delay. For example, a stream stops at generation 4 and a restart 0.3 s later raises
            // the number to 5 in stopStream; at 0.6 s the comparison 5 != 4 drops the old error
            // instead of ending the restarted stream.
            if (!self || self->choiceGeneration_->load() != generation) return;
            self->mainQueue_->asyncAfter(captureStopGraceSeconds, [weak, error, stopped, generation] {
                auto self = weak.lock();
                if (!self || self->choiceGeneration_->load() != generation) return;
                // A replaced pipeline drops the judgement. When there was none at the stop and
                // there is none now, both sides are null and compare equal, so the error is still
                // judged.
                if (self->pipeline() != stopped.lock()) return;
                self->judgeCaptureStop(error);
            });
        });
    }

private:
    static constexpr double captureStopGraceSeconds = 0.6;
    static constexpr double clockSampleSeconds = 10.0;

    // ---- what the session asks of the running pipeline, its activity and its clock
    void installPipelineHooks(SessionStreamingPort& port) {
        std::weak_ptr<X11Streaming> weak = weak_from_this();
        port.beginStreamingActivity = [weak](bool preventDisplaySleep) {
            auto self = weak.lock();
            if (!self || !self->parts_.makeStreamingActivity) return;
            // The activity object is made on first use and then kept: ending it leaves the object
            // in place for the next begin. With no maker, as under the test host, both hooks do
            // nothing.
            if (!self->activity_) self->activity_ = self->parts_.makeStreamingActivity();
            if (self->activity_) self->activity_->begin(preventDisplaySleep);
        };
        port.endStreamingActivity = [weak] {
            auto self = weak.lock();
            if (self && self->activity_) self->activity_->end();
        };
        port.takeTilePerformance = [weak]() -> std::optional<TilePerformanceCounters> {
            auto self = weak.lock();
            auto pipeline = self ? self->pipeline() : nullptr;
            // No value says there is no pipeline, which a caller can tell apart from a running
            // pipeline whose counters are zero.
            if (!pipeline) return std::nullopt;
            return pipeline->takeTilePerformance();
        };
        port.takeTransportInterval = [weak](double now) -> std::optional<ConnectionDiagnostics::TransportInterval> {
            auto self = weak.lock();
            auto pipeline = self ? self->pipeline() : nullptr;
            if (!pipeline) return std::nullopt;
            return pipeline->takeTransportInterval(now);
        };
        port.writeFrameTrace = [weak](const std::function<std::string()>& make) {
            auto self = weak.lock();
            if (auto pipeline = self ? self->pipeline() : nullptr) pipeline->writeFrameTrace(make);
        };
        // False means no pipeline, and `done` is then dropped without being called. True says just
        // that the request was handed over, not that `done` has already run.
        port.reportAppliedKnobs = [weak](std::function<void(const AppliedKnobs&)> done) {
            auto self = weak.lock();
            auto pipeline = self ? self->pipeline() : nullptr;
            if (!pipeline) return false;
            pipeline->reportAppliedKnobs(std::move(done));
            return true;
        };
        port.builtInRefreshRate = [weak]() -> std::optional<double> {
            auto self = weak.lock();
            if (!self) return std::nullopt;
            return builtInRefreshRate(self->parts_.displayServices.platform.get(), self->parts_.displays.get());
        };
        port.sampleVirtualClock = [weak](std::function<void(VirtualDisplayClock::Verdict, int)> done) {
            auto self = weak.lock();
            const DisplayID display = self ? self->displayID_->load() : 0;
            if (display == 0) return done(VirtualDisplayClock::Unknown{"no virtual display"}, 0);
            // The exchange makes this explanation appear once for the life of the port, however
            // often the clock is sampled. It comes after the test for a display, so a refused
            // sample does not use it up.
            if (!std::exchange(self->clockSourceTold_, true))
                Log("app").info("Tarnwick: virtual display clock: its ticks come from a timer at the display mode's "
                                "rate, not from presentation times of the X server, so the check can only see a mode "
                                "off a standard rate");
            sampleVirtualDisplayClock(display, self->parts_.displayServices.platform, self->parts_.displays,
                                      clockSampleSeconds, self->mainQueue_, std::move(done));
        };
    }

    // The app's hooks of one pipeline: the screen lock, the windows of the
    // late-catch report, the main queue and the session's clock probe.
    X11PipelineHooks pipelineHooks(const DisplaySenderSession& session) const {
        // Built anew for each pipeline start, so a pipeline gets the session's clock probe and
        // health id as they stand at that moment.
        X11PipelineHooks hooks;
        hooks.clockProbe = session.receiver.clockProbe;
        hooks.healthSessionID = session.wiring.healthSessionID;
        hooks.healthClockEvent = session.host().neighbours.diagnostics.clockRow;
        hooks.isScreenLocked = parts_.screenLocked;
        auto displays = parts_.displays;
        // Captures the configuration pointer and not `this`, so the pipeline can hold the function
        // without tying itself to the port. An offline display gives no value instead of a
        // rectangle that no longer applies.
        auto bounds = [displays](uint32_t id) -> std::optional<DisplayRect> {
            if (!displays || !displays->isOnline(id)) return std::nullopt;
            return displays->bounds(id);
        };
        hooks.lateCatchDesktop = x11LateCatchDesktop(parts_.xDisplay, std::move(bounds));
        hooks.mainQueue = mainQueue_;
        return hooks;
    }

    // ---- receiver feedback, capture tuning and the stream snapshot
    void installFeedbackHooks(SessionStreamingPort& port) {
        std::weak_ptr<X11Streaming> weak = weak_from_this();
        // The stored configuration is passed by reference, so what a caller changes in it is what
        // runningCaptureRate reports afterwards. A direct display stream has no CaptureStream, so
        // `use` is not called while one runs.
        port.withRunningCapture = [weak](const std::function<void(CaptureStream&, CaptureStreamConfiguration&)>& use) {
            auto self = weak.lock();
            if (self && self->stream_) use(*self->stream_, self->streamConfiguration_);
        };
        port.pipelinePresentFeedback = [weak](const MonitorPresentFeedback& report, double now) {
            auto self = weak.lock();
            if (auto pipeline = self ? self->pipeline() : nullptr) pipeline->applyPresentFeedback(report, now);
            // The pipeline gets each report, but one that counts no shown frame proves nothing
            // about a resumed picture. At least one frame is needed before it can confirm the end
            // of a watch pause.
            if (self && report.frames >= 1) self->watchPictureShown();
        };
        port.setPipelineGenlock = [weak](double phaseNs, double periodNs) {
            auto self = weak.lock();
            if (auto pipeline = self ? self->pipeline() : nullptr) pipeline->setGenlock(phaseNs, periodNs);
        };
        port.addPipelineGenlockSkip = [weak] {
            auto self = weak.lock();
            if (auto pipeline = self ? self->pipeline() : nullptr) pipeline->addGenlockSkip();
        };
        port.snapshotFigures = [weak](StreamSnapshotFigures& figures) {
            auto self = weak.lock();
            auto pipeline = self ? self->pipeline() : nullptr;
            if (pipeline) pipeline->snapshotFigures(figures);
            return pipeline != nullptr;
        };
        port.pipelineHostNowNs = [weak]() -> std::optional<uint64_t> {
            auto self = weak.lock();
            if (!self || !self->pipeline()) return std::nullopt;
            return uptimeNanoseconds();  // the clock of the pipeline's sent-frame log
        };
        port.pipelineSentFramesSince = [weak](uint64_t sinceNs, std::vector<PresentReplayFrame>& frames) {
            auto self = weak.lock();
            if (auto pipeline = self ? self->pipeline() : nullptr) pipeline->sentFramesSince(sinceNs, frames);
        };
        port.runningCaptureRate = [weak]() -> std::optional<std::pair<int, double>> {
            auto self = weak.lock();
            if (!self || !self->stream_) return std::nullopt;
            return std::pair{self->streamConfiguration_.queueDepth, self->streamConfiguration_.minimumFrameInterval};
        };
        port.pipelineKnobValues = [weak]() -> std::map<std::string, std::string> {
            auto self = weak.lock();
            if (!self) return {};
            std::lock_guard lock(self->pipelineLock_);
            // The tile settings stay in place after their pipeline has ended, so the pipeline has
            // to be tested first. Both are read under the same lock, which keeps the values from
            // being paired with another pipeline.
            if (!self->pipeline_) return {};
            return appliedKnobValues(self->pipelineTiles_);
        };
        port.shareableDisplayIDs = [weak] {
            std::set<uint32_t> ids;
            auto self = weak.lock();
            if (!self) return ids;
            try {
                for (const auto& display : self->parts_.captureBackend->shareableDisplays()) ids.insert(display->displayID());
            } catch (const std::exception&) {
                // An error leaves an empty set, not the part gathered before it, so a caller
                // cannot mistake a broken listing for a short one.
                ids.clear();
            }
            return ids;
        };
        // Online here means listed by the capture backend, not reported by the display
        // configuration. A query that throws counts as not online.
        port.displayOnline = [weak](uint32_t displayID) {
            auto self = weak.lock();
            if (!self) return false;
            try {
                for (const auto& display : self->parts_.captureBackend->shareableDisplays())
                    if (display->displayID() == displayID) return true;
            } catch (const std::exception&) {
            }
            return false;
        };
    }

    // The virtual display session is made once and reused for later requests. A failed request
    // sets the shared id to 0, so the display choice does not look for a display from an earlier
    // request. The texts are published only after success because they carry the new display's id.
    std::optional<bool> createDisplay(const MonitorDisplayProfile& profile) {
        auto session = session_.lock();
        if (!session) return std::nullopt;
        if (!display_) display_ = std::make_shared<ReceiverBackedVirtualDisplaySession>(parts_.displayServices);
        ReceiverBackedVirtualDisplaySession::CreateRequest request;
        request.profile = profile;
        request.refreshRate = session->virtualDisplayRefreshHz();
        request.identity = session->freshDisplayIdentity(profile);
        // When the session matches the receiver's rendering, the matched mode size replaces the
        // one that would follow from the profile. Otherwise the override stays empty.
        if (const auto& matching = session->capture.renderMatching)
            request.modeOverride = ModeSize{matching->modeWidth, matching->modeHeight};
        request.mirrorsMainDisplay = session->capture.captureSource.get() == DisplayCaptureSource::desktopMirror;
        const bool made = display_->createDisplay(request);
        *displayID_ = made ? display_->displayID() : 0;
        if (made) publishDisplayTexts(*session);
        return made;
    }

    // The display texts of the made display: its receiver's name and id, and its state.
    void publishDisplayTexts(DisplaySenderSession& session) {
        // Both texts are optional: without a localization store the summary keeps its old value,
        // and the state text is changed only when the host has a summary for this id.
        const DisplayID id = display_->displayID();
        if (auto* texts = session.host().localization) {
            const LocalizationArguments arguments{{"name", displayName(session)}, {"id", std::to_string(id)}};
            session.link.virtualDisplayText.set(
                texts->text("sender.virtual_display_summary", session.capture.language.get(), arguments));
        }
        if (auto summary = session.host().neighbours.systemEvents.displayStateSummary(id))
            session.link.displayStateText.set(*summary);
    }

    // The receiver's own name for its display, as its profile gives it.
    std::string displayName(const DisplaySenderSession& session) const {
        if (display_ && !display_->receiverPanelName().empty()) return display_->receiverPanelName();
        return session.receiverDisplayName();
    }

    // The pointer stays out of the picture while the receiver draws it itself
    // (or draws the large pointer).
    StreamConfiguration configurationFor(const CapturePicture& picture) const {
        // Called for the pipeline's size as well as for the capture stream, so both are derived
        // from the picture by the same rules. Once the session has gone, the cursor counts as not
        // hidden and is drawn into the picture.
        auto session = session_.lock();
        const bool hidesCursor =
            session && (session->pointer.largeCursor.get() || session->pointer.tileCursorOverlay);
        return makeStreamConfiguration(picture, !hidesCursor, false, StreamConfigurationEnvironment::fromProcess(),
                                       x11CaptureCapabilities());
    }

    // The USB link's negotiated speed, read afresh for each pipeline: a cable
    // that came up slower caps the stream below SuperSpeed.
    static StreamLinkSpeed linkSpeed(DisplaySenderSession& session, TransportKind kind) {
        StreamLinkSpeed speed;
        const auto& name = session.link.connectInterfaceName;
        // The speed is filled in only for a USB cable with a known interface and a host that can
        // read speeds. In other cases the returned value keeps its defaults.
        if (kind == TransportKind::usbCable && name && session.host().usbSpeedMbps)
            speed.negotiatedMbps = session.host().usbSpeedMbps(*name);
        return speed;
    }

    bool startPipeline(const CapturePicture& picture, const MonitorDisplayProfile& profile) {
        auto session = session_.lock();
        // These tests come before the old pipeline is stopped, so a call that lacks a session,
        // connection or secure session returns false and leaves a running pipeline alone. Past
        // this point the old one is ended first, and a failure to make the new one leaves none.
        if (!session || !session->link.connection || !session->pairing.secureSession) return false;
        stopPipeline();
        const StreamConfiguration configuration = configurationFor(picture);
        StreamingPipelineSetup setup;
        setup.displayID = picture.displayID;
        setup.displayName = displayName(*session);
        setup.width = static_cast<int>(configuration.width);
        setup.height = static_cast<int>(configuration.height);
        setup.refreshRate = session->virtualDisplayRefreshHz();
        setup.transportKind = session->link.transportKind.get();
        setup.firstFrameDelivered = session->capture.firstFrameDelivered;
        // Kept in a local as well as in the setup, because the setup is moved into the maker while
        // the same values are still needed for pipelineTiles_.
        const StreamTileSettings tiles =
            makeStreamTileSettings(picture, profile, session->streamKnobs(), StreamSwitches::fromProcess(),
                                   setup.transportKind, HomePaths::home(), linkSpeed(*session, setup.transportKind));
        setup.tiles = tiles;
        setup.queue = parts_.pipelineQueue;
        setup.tileQueue = parts_.tileQueue;
        // The standard services and hooks are applied first and the pointer relays after them, so
        // the session's scroll and display time relays are the ones that remain. The function owns
        // copies of what it uses and can run on the pipeline's side without touching the session.
        setup.appServices = [services = x11PipelineServices(pipelineHooks(*session)),
                             scrolls = session->host().neighbours.pointerRelays](VideoPipelineServices& s) {
            if (services) services(s);
            s.scrollEvents = scrolls.scrollRing;
            s.lastScrollEvent = scrolls.lastScrollEvent;
            s.publishDisplayTime = scrolls.publishDisplayTime;
        };
        setup.transport = session->pairing.secureSession->transportPointer();
        setup.connection = session->link.connection;
        std::weak_ptr<DisplaySenderSession> weakSession = session;
        auto mainQueue = mainQueue_;
        // The watch capture generation the picture belongs to.
        const uint64_t watchGeneration = session->watch.watchCaptureGeneration;
        // The port owns the pipeline and the pipeline owns this callback, so a strong pointer back
        // would keep both alive for good. The generation is fixed now: a late first picture of an
        // older pipeline reports its own number and cannot pass for the picture of a newer
        // capture.
        setup.firstPictureSent = [weakSession, mainQueue, weakSelf = weak_from_this(), watchGeneration] {
            mainQueue->async([weakSession, weakSelf, watchGeneration] {
                if (auto s = weakSession.lock()) s->firstEncodedFrameReceived();
                if (auto self = weakSelf.lock()) self->watchPictureSent(watchGeneration);
            });
        };
        setup.settings = session->host().standardDefaults;
        setup.startedAt = mainQueue_->now();
        if (setup.transportKind == TransportKind::usbCable)
            setup.healthTelemetry = session->live.usbTransportHealth->telemetry();
        // Captures the shared hold, not the session, so the pipeline can ask for each frame under
        // the hold's own lock without a trip to the main queue.
        setup.stepAsideHeld = [hold = session->forward.stepAsideHold] {
            std::lock_guard lock(hold->lock);
            return hold->held;
        };
        auto pipeline = parts_.makePipeline ? parts_.makePipeline(std::move(setup)) : makeStreamingPipeline(std::move(setup));
        if (!pipeline) {
            connectionLog().error("capture: the video pipeline could not start");
            return false;
        }
        {
            // The pipeline and its settings are published together under one lock, so a reader on
            // another thread sees both old or both new. From here on, frames on the sample queue
            // reach this pipeline.
            std::lock_guard lock(pipelineLock_);
            pipeline_ = pipeline;
            pipelineTiles_ = tiles;
        }
        // The session's handle: the receiver's refresh requests and the capture
        // watchdog reach this pipeline through it.
        std::weak_ptr<X11Streaming> weak = weak_from_this();
        // The handle names the pipeline it was made for when it asks for a stop. stopPipeline
        // compares that with the running one, so a handle kept from before a restart cannot end
        // the successor.
        session->capture.pipeline = makeSessionPipelineHandle(pipeline, [weak](const StreamingPipeline& which) {
            if (auto self = weak.lock()) self->stopPipeline(&which);
        });
        return true;
    }

    // Chooses the display as the capture source asks and starts its stream. A
    // display not listed yet is waited for off the main queue; the start then
    // counts as made and the first-frame wait begins once the stream starts.
    bool startCapture(const CapturePicture& picture) {
        // Must come before choiceServices below. stopStream raises the generation, which cancels
        // an earlier wait, and the services then record the new number. In the opposite order they
        // would record the old number and cancel themselves at their first pause.
        stopStream();
        startFailure_.reset();
        auto session = session_.lock();
        if (!session) return false;
        picture_ = picture;
        lastPicture_ = picture;
        const bool extended = session->capture.captureSource.get() == DisplayCaptureSource::extendedDesktop;
        const auto services = choiceServices();
        std::shared_ptr<CaptureDisplay> target;
        try {
            const auto displays = parts_.captureBackend->shareableDisplays();
            // An extended desktop must be captured from exactly the display of the picture, so
            // just that id is looked up. Any other source lets the chooser pick from the list.
            target = extended ? listedDisplay(displays, picture.displayID) : chooseCaptureDisplay(displays, services);
        } catch (const std::exception& e) {
            refuseCapture(*session, e);
            return false;
        }
        if (target) return beginStream(target, picture);
        waitForDisplay(services, extended, session->wiring.displaysBeforeOurs);
        return true;
    }

    // The returned functions hold shared objects, weak pointers and copied numbers, and no pointer
    // to the port. They are run on the choice queue and may still be running there when the port
    // has gone.
    CaptureDisplayChoiceServices choiceServices() const {
        CaptureDisplayChoiceServices services;
        auto backend = parts_.captureBackend;
        auto displays = parts_.displays;
        services.shareableDisplays = [backend] { return backend->shareableDisplays(); };
        services.virtualDisplayID = [id = displayID_] { return id->load(); };
        services.mainDisplayID = [displays] { return displays ? displays->mainDisplayID() : DisplayID{0}; };
        services.isOnline = [displays, backend](DisplayID id) {
            const auto online = onlineDisplays(displays, backend);
            return std::find(online.begin(), online.end(), id) != online.end();
        };
        services.onlineDisplayIDs = [displays, backend] { return onlineDisplays(displays, backend); };
        // The wait runs off the main queue; the unmirroring belongs there, and
        // the wait's query after it must see its outcome: it waits until it
        // ran, or until the choice is cancelled.
        services.unmirrorIfNeeded = [mainQueue = mainQueue_, weakSession = session_, generation = choiceGeneration_,
                                     current = choiceGeneration_->load()] {
            const bool ran = runOnQueueAndWait(
                *mainQueue,
                [weakSession] {
                    if (auto session = weakSession.lock()) session->host().neighbours.virtualDisplay.unmirrorIfNeeded();
                },
                [generation, current] { return generation->load() == current; });
            // These callbacks have no result with which to report a cancelled choice, so an
            // exception carries it out through the waiting code to waitForDisplay, which swallows
            // it.
            if (!ran) throw DisplayChoiceCancelled{};
        };
        // The pause is cut into sleeps of 5 ms so a stop is noticed early. With pause(0.5), a
        // cancellation after 0.1 s is seen at about 0.105 s and not at 0.5 s. A pause of 0 seconds
        // still checks and sleeps once.
        services.pause = [generation = choiceGeneration_, current = choiceGeneration_->load()](double seconds) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            do {
                if (generation->load() != current) throw DisplayChoiceCancelled{};
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } while (std::chrono::steady_clock::now() < until);
            // Catches a cancellation during the last slice, so the caller does not go on to
            // another display query for a start that is over.
            if (generation->load() != current) throw DisplayChoiceCancelled{};
        };
        services.log = [](const std::string& line) { connectionLog().info("{}", line); };
        return services;
    }

    void waitForDisplay(const CaptureDisplayChoiceServices& services, bool extended, std::set<DisplayID> baseline) {
        const uint64_t generation = choiceGeneration_->load();
        std::weak_ptr<X11Streaming> weak = weak_from_this();
        // The session arms its first-frame wait when the start returns: hold it
        // until the stream exists.
        mainQueue_->async([weak, generation] {
            auto self = weak.lock();
            // By the time this runs, a newer start may have armed the timer for itself. The
            // generation test keeps this older wait from cancelling that one.
            auto session = self && self->choiceGeneration_->load() == generation ? self->session_.lock() : nullptr;
            if (session && session->capture.firstFrameTimer) session->capture.firstFrameTimer->cancel();
        });
        parts_.choiceQueue->async([weak, services, extended, baseline = std::move(baseline), waits = parts_.waits,
                                   generation, mainQueue = mainQueue_] {
            std::shared_ptr<CaptureDisplay> found;
            std::optional<DisplayID> direct;
            std::exception_ptr error;
            try {
                found = extended ? virtualCaptureDisplay(services, baseline, waits)
                                 : waitForCaptureDisplay(services, waits);
                if (!found && !extended) {
                    // The last resort applies when the source is not the extended desktop: that
                    // mode has a particular virtual display to show, and another screen could not
                    // take its place.
                    direct = directCaptureDisplayID(services);
                    if (direct) {
                        connectionLog().error("capture: no virtual ScreenCaptureKit display; using direct fallback id={}",
                                              *direct);
                        // The backend is asked once more, for it may list the display by now. If
                        // it does, `found` wins and an ordinary stream is used; if not, `found`
                        // stays null and just `direct` goes back to the main queue.
                        found = listedDisplay(services.shareableDisplays(), *direct);
                    }
                }
            } catch (const DisplayChoiceCancelled&) {
                // Nothing is posted for a cancelled choice: the newer start or the stop that
                // cancelled it already decides what happens next. Other errors are carried to the
                // main queue, where the session's status may be set.
                return;
            } catch (...) {
                error = std::current_exception();
            }
            mainQueue->async([weak, found, direct, error, generation] {
                auto self = weak.lock();
                // A choice can succeed just before a stop and still be queued behind it. The
                // second look at the generation drops such a result, so a stopped session does not
                // get a stream.
                if (self && self->choiceGeneration_->load() == generation) self->displayChosen(found, direct, error);
            });
        });
    }

    // `direct`: the display of the last resort, captured through a display
    // stream when the backend does not list it.
    void displayChosen(const std::shared_ptr<CaptureDisplay>& found, std::optional<DisplayID> direct,
                       std::exception_ptr error) {
        // Takes the outcome in a fixed order: an error first, then a listed display, then the
        // direct one. With found null and direct 5, display 5 goes to beginDirectStream; with both
        // set, the listed display is used. picture_ is empty after stopCapture, and the result is
        // then ignored.
        auto session = session_.lock();
        if (!session || !picture_) return;
        bool started = false;
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                refuseCapture(*session, e);
            }
        } else if (found) {
            started = beginStream(found, *picture_);
        } else if (direct) {
            started = beginDirectStream(*direct, *picture_);
        } else {
            connectionLog().error("capture: no display to capture");
        }
        if (started) {
            // Takes back the cancelling done in waitForDisplay: the time allowed for a first frame
            // counts from the stream's start, not from the beginning of the wait.
            if (session->capture.firstFrameTimer) session->capture.firstFrameTimer->arm();
            return;
        }
        endFailedStart(*session);
    }

    // A start that came to nothing ends the session; a soft restart's says
    // which restart failed, and why when that is known.
    void endFailedStart(DisplaySenderSession& session) {
        // Both values are moved out before the session is called, because the session may come
        // back through stopCapture or begin another start. The reason is taken even when no
        // restart is under way, so it cannot turn up in a later failure.
        auto why = std::exchange(startFailure_, std::nullopt);
        if (auto label = std::exchange(restartLabel_, std::nullopt)) return session.captureRestartFailed(*label, why);
        session.teardown(std::nullopt, true, "sender_internal_stop", false, {});
    }

    // The stream was made but its capture did not start: the person is told
    // why, and the start ends as a display choice that failed does.
    void captureDidNotStart(DisplaySenderSession& session, const std::string& error) {
        connectionLog().error("capture: the X11 capture did not start: {}", error);
        // Stored before endFailedStart, which takes it from there. During a soft restart the
        // status is left alone, because captureRestartFailed receives the label and this reason
        // and reports them itself.
        startFailure_ = error;
        if (!restartLabel_) session.setStatus(DisplaySenderStatusState::captureDesktopError(error));
        endFailedStart(session);
    }

    // The running stream stopped on its own: with the screens asleep the
    // session stays and the wake restarts the capture; awake, the session ends.
    void judgeCaptureStop(const std::string& error) {
        auto session = session_.lock();
        // Without an ordinary stream there is nothing to judge: it was stopped in the meantime, or
        // the capture is a direct one.
        if (!session || !stream_) return;
        const auto& displays = parts_.displays;
        // Either sign of sleep is enough: the session's own flag, or the main display's state. A
        // main display id of 0 means there is none to ask.
        const bool asleep = session->capture.macScreensAsleep ||
                            (displays && displays->mainDisplayID() != 0 && displays->isAsleep(displays->mainDisplayID()));
        if (asleep) {
            session->capture.captureStoppedBySleep = true;
            Log("app").info("Tarnwick: capture stopped by screen sleep; session kept, capture restarts on wake");
            return;
        }
        session->setStatus(DisplaySenderStatusState::captureError(error));
        session->teardown(std::nullopt, true, "sender_internal_stop", false, {});
    }

    // The status of a capture start that failed on the display choice; a
    // soft restart's failure names it instead.
    void refuseCapture(DisplaySenderSession& session, const std::exception& error) {
        // Records and reports the reason but does not end the session. That is left to the caller:
        // startCapture returns false, and displayChosen goes on to endFailedStart. For a soft
        // restart only the reason is kept, for the restart's own failure report.
        const std::string text = error.what();
        connectionLog().error("capture: {}", text);
        startFailure_ = text;
        if (restartLabel_) return;
        if (dynamic_cast<const CaptureDisplayMissing*>(&error))
            session.setStatus(DisplaySenderStatusState::noShareableDisplay(text));
        else
            session.setStatus(DisplaySenderStatusState::captureDesktopError(text));
    }

    // Returns true once the start has been requested; whether the capture really runs is learned
    // in the completion below. The two false returns come before stream_ is set, so a refused
    // stream leaves no half-installed one behind.
    bool beginStream(const std::shared_ptr<CaptureDisplay>& target, const CapturePicture& picture) {
        CaptureStreamConfiguration streamConfiguration = configurationFor(picture).forCaptureBackend();
        // The mirrored screen is shown whole at its own shape, whatever the stream's.
        if (auto session = session_.lock())
            streamConfiguration.keepsAspect =
                session->capture.captureSource.get() == DisplayCaptureSource::desktopMirror;
        auto stream = parts_.captureBackend->makeDisplayStream(target, streamConfiguration, weak_from_this());
        if (!stream) return false;
        try {
            // The forwarding object is kept in output_ because stopStream has to hand the same
            // object back to remove it from the stream.
            output_ = std::make_shared<ForwardingOutput>(
                std::static_pointer_cast<CaptureStreamOutput>(shared_from_this()));
            stream->addStreamOutput(output_, CaptureOutputType::screen, parts_.sampleQueue);
        } catch (const std::exception& e) {
            connectionLog().error("capture: the stream refused its output: {}", e.what());
            return false;
        }
        {
            const double now = mainQueue_->now();
            std::lock_guard lock(healthLock_);
            // Created before the capture starts, so the first tick already finds a record. A tick
            // that finds none is not counted.
            health_.emplace(now);
        }
        // Set before startCapture, because the completion recognises its own stream by comparing
        // it with this member.
        stream_ = stream;
        streamConfiguration_ = streamConfiguration;
        setSharedHDRProbeDisplay(target->displayID());
        std::weak_ptr<DisplaySenderSession> weakSession = session_;
        std::weak_ptr<X11Streaming> weak = weak_from_this();
        auto mainQueue = mainQueue_;
        std::weak_ptr<CaptureStream> started = stream;
        stream->startCapture([weak, weakSession, mainQueue, started,
                              display = target->displayID()](std::optional<std::string> error) {
            mainQueue->async([weak, weakSession, started, error, display] {
                auto session = weakSession.lock();
                if (!session) return;
                // A stream stopped meanwhile (a restart after it) says nothing of the one that runs.
                if (auto self = weak.lock();
                    self && (started.owner_before(self->stream_) || self->stream_.owner_before(started)))
                    return;
                if (error) {
                    if (auto self = weak.lock()) self->captureDidNotStart(*session, *error);
                    return;
                }
                // The restart has succeeded, so its label is dropped; a later failure is then
                // handled as that of a running stream and not as a failed restart.
                if (auto self = weak.lock()) self->restartLabel_.reset();
                session->setCaptureDisplay(display, false);
                session->streamingStarted();
            });
        });
        return true;
    }

    // The display-stream capture of a display the backend does not list: whole
    // pictures to the running pipeline, the pointer left out while the
    // receiver draws it. The streaming start follows at once.
    bool beginDirectStream(DisplayID display, const CapturePicture& picture) {
        auto session = session_.lock();
        // Pictures go straight to the pipeline, so one must already be running. The platform is
        // optional, and without it the last resort is not available.
        if (!session || !pipeline() || !parts_.displayStreams) return false;
        const bool overlay = session->pointer.largeCursor.get() || session->pointer.tileCursorOverlay;
        std::weak_ptr<X11Streaming> weak = weak_from_this();
        X11DirectCaptureHooks hooks;
        // The capture asks for the pipeline through this hook instead of holding one, so it
        // follows a replacement and gets null once the pipeline or the port has gone.
        hooks.pipeline = [weak]() -> std::shared_ptr<StreamingPipeline> {
            auto self = weak.lock();
            return self ? self->pipeline() : nullptr;
        };
        hooks.tick = [weak](CaptureFrameStatus status) {
            auto self = weak.lock();
            if (!self) return;
            const double now = self->mainQueue_->now();
            std::lock_guard lock(self->healthLock_);
            if (self->health_) self->health_->record(status, now);
        };
        {
            // The lock is released before the capture starts, since a tick takes the same lock and
            // may arrive while the start is still in progress.
            std::lock_guard lock(healthLock_);
            health_.emplace(mainQueue_->now());
        }
        auto stream = startX11DirectCapture(parts_.displayStreams, display, picture.preset, !overlay,
                                            parts_.sampleQueue, std::move(hooks));
        if (!stream) {
            connectionLog().error("capture: the display stream of display {} did not start", display);
            std::lock_guard lock(healthLock_);
            // No capture runs after this failure, so the record made above is removed again;
            // otherwise captureHealth would describe a stream that does not exist.
            health_.reset();
            return false;
        }
        directStream_ = std::move(stream);
        setSharedHDRProbeDisplay(display);
        connectionLog().info("capture: display stream of display {} started", display);
        session->setCaptureDisplay(display, true);
        session->streamingStarted();
        return true;
    }

    // The rebuild of a soft restart: the session has stopped the capture and
    // its pipeline; both start again for the last picture.
    void restartCapture(const std::string& label) {
        auto session = session_.lock();
        if (!session) return;
        connectionLog().info("capture: restarting the X11 capture ({})", label);
        // Set before the attempt, because the failure paths look at it to decide between a
        // restart's report and an ordinary status. It stays set after a true result, since the
        // start can still fail later in the completion or in the display choice.
        restartLabel_ = label;
        startFailure_.reset();
        // The label is taken only when the attempt failed at once. If a path below has already
        // reported the failure, it has also taken the label, and the session is not told twice.
        if (!startAgain() && std::exchange(restartLabel_, std::nullopt))
            session->captureRestartFailed(label, std::exchange(startFailure_, std::nullopt));
    }

    // The pipeline and the capture again for the last picture.
    bool startAgain() {
        auto session = session_.lock();
        if (!session) return false;
        const auto& profile = session->receiver.activeProfile;
        // The rebuilt picture follows the knobs as they are now.
        if (lastPicture_ && profile) session->decideTilePicture(*lastPicture_, *profile);
        // The order matters: the pipeline comes first, so the capture's first pictures have
        // somewhere to go, and a pipeline that fails keeps the capture from starting. Without a
        // last picture or an active profile nothing is started and the result is false.
        return lastPicture_ && profile && startPipeline(*lastPicture_, *profile) && startCapture(*lastPicture_);
    }

    // Watch on the receiver takes the picture over: the capture stops and the
    // pipeline ends once the packets on the wire went out (at most 2 s). A
    // failed episode's lifecycle is replaced by a fresh one.
    void pauseForWatch(std::function<void(bool)> done) {
        // A lifecycle that has not failed is used again for later pauses. The parts' own switch is
        // preferred to the environment variable, which is read only when a lifecycle is made.
        if (!watch_ || watch_->state() == WatchCaptureLifecycle::State::failed)
            watch_ = WatchCaptureLifecycle::make(
                parts_.watchOnIMac ? parts_.watchOnIMac() : Environment::isOne("TK_WATCH_ON_IMAC"), watchOperations());
        auto watch = watch_;
        watch->pause(std::move(done));
    }

    bool watchHoldsCapture() const { return watch_ && watch_->holdsCapture(); }

    // The first picture of a capture generation went out.
    void watchPictureSent(uint64_t generation) {
        if (!watch_) return;
        // Other states mean no resumed picture is expected, so ordinary first pictures change
        // nothing. Rebuilding counts as well as awaitingPicture, because the fresh pipeline may
        // send its picture before the lifecycle has moved on.
        const auto state = watch_->state();
        if (state != WatchCaptureLifecycle::State::rebuilding && state != WatchCaptureLifecycle::State::awaitingPicture)
            return;
        // A new generation starts unconfirmed, while a repeat for the same one keeps its mark.
        // Generation 3 gives {3, false}; a shown frame turns it into {3, true}, and
        // watchPictureShown ignores the reports that follow.
        if (resumeConfirm_.frameEpoch != generation) resumeConfirm_ = {generation, false};
        watch_->pictureArrived(generation, true);
    }

    // The receiver said its first picture is up while the fresh capture's
    // picture is awaited: the confirmation of the current generation.
    void watchPictureConfirmed() {
        auto session = session_.lock();
        if (!watch_ || !session || watch_->state() != WatchCaptureLifecycle::State::awaitingPicture) return;
        const uint64_t generation = session->watch.watchCaptureGeneration;
        if (resumeConfirm_.frameEpoch == generation) resumeConfirm_.confirmed = true;
        auto watch = watch_;
        watch->receiverConfirmed(generation);
    }

    // The iMac reported at least one shown frame.
    void watchPictureShown() {
        auto session = session_.lock();
        if (!watch_ || !session) return;
        const uint64_t generation = session->watch.watchCaptureGeneration;
        // A report that comes before this generation's picture went out can only speak of older
        // frames, so it does not confirm. An empty frameEpoch is unequal to any number and is
        // refused too. Once confirmed, further reports stop here.
        if (resumeConfirm_.frameEpoch != generation || resumeConfirm_.confirmed) return;
        resumeConfirm_.confirmed = true;
        watch_->receiverConfirmed(generation);
    }

    // The port owns the lifecycle and the lifecycle owns these functions, so they hold the port
    // weakly to avoid a cycle. A stop or drain that finds the port gone reports success, as
    // nothing is left to do; a fresh start reports failure.
    WatchCaptureLifecycle::Operations watchOperations() {
        std::weak_ptr<X11Streaming> weak = weak_from_this();
        WatchCaptureLifecycle::Operations ops;
        // The pause stops what feeds and watches the stream before the capture goes.
        ops.stopProducers = [weak] {
            auto self = weak.lock();
            auto session = self ? self->session_.lock() : nullptr;
            if (!session) return;
            session->cancelRecovery();
            session->stopAuxiliaryProducers();
        };
        ops.stopCapture = [weak](std::function<void(bool)> done) {
            if (auto self = weak.lock()) self->stopStreamForWatch();
            done(true);
        };
        ops.drain = [weak](std::function<void(bool)> done) {
            auto self = weak.lock();
            if (!self) return done(true);
            self->drainForWatch(self->pipeline(), std::move(done));
        };
        // The pipeline is fixed when the targets are taken, whereas the plain drain above looks up
        // whichever one runs when it is called. With targets, a pipeline started in the meantime
        // is not the one that gets drained.
        ops.pauseTargets = [weak]() -> std::optional<WatchCaptureLifecycle::Targets> {
            auto self = weak.lock();
            auto pipeline = self ? self->pipeline() : nullptr;
            WatchCaptureLifecycle::Targets targets;
            targets.stopCapture = [weak](std::function<void(bool)> done) {
                if (auto self = weak.lock()) self->stopStreamForWatch();
                done(true);
            };
            targets.drain = [weak, pipeline](std::function<void(bool)> done) {
                auto self = weak.lock();
                if (!self) return done(true);
                self->drainForWatch(pipeline, std::move(done));
            };
            return targets;
        };
        ops.startFreshCapture = [weak](uint64_t generation, std::function<void(bool)> done) {
            auto self = weak.lock();
            auto session = self ? self->session_.lock() : nullptr;
            if (!session || !session->receiver.activeProfile) return done(false);
            // Comes before startAgain, because startPipeline reads the session's capture
            // generation and ties the new pipeline's first picture to it.
            session->beginWatchCapture(generation);
            self->beginActivity(*session);  // the machine kept awake again for the fresh capture
            done(self->startAgain());
        };
        // The fresh capture's picture went out and the iMac shows it: streaming again.
        ops.restartAuxiliaries = [weak] {
            auto self = weak.lock();
            auto session = self ? self->session_.lock() : nullptr;
            if (!session) return;
            connectionLog().info("[watch] the resumed picture is shown on the iMac (capture generation {})",
                                 session->watch.watchCaptureGeneration);
            session->restartAuxiliaries();
        };
        ops.armResumeDeadline = [weak](uint64_t generation, double seconds) {
            auto self = weak.lock();
            if (!self) return;
            // A delayed call is not withdrawn from the queue but made void by its number. Arming
            // gives 1 and cancelling makes it 2; when the delay ends, 1 != 2 and the call returns.
            // Arming again or stopping the capture voids it in the same way.
            const uint64_t serial = ++self->resumeDeadlineSerial_;
            self->mainQueue_->asyncAfter(seconds, [weak, serial, generation] {
                auto self = weak.lock();
                if (!self || self->resumeDeadlineSerial_ != serial || !self->watch_) return;
                auto watch = self->watch_;
                watch->resumeDeadlineExpired(generation);
            });
        };
        ops.cancelResumeDeadline = [weak] {
            if (auto self = weak.lock()) ++self->resumeDeadlineSerial_;
        };
        ops.disconnect = [weak] {
            auto self = weak.lock();
            if (auto session = self ? self->session_.lock() : nullptr)
                session->teardown(DisplaySenderStatusState::connectionClosed("watch resume timeout"), false,
                                  "watch_resume_timeout", false, {});
        };
        return ops;
    }

    // Waits until the pipeline sent what it holds, then lets it go unless
    // another one took its place meanwhile.
    void drainForWatch(std::shared_ptr<StreamingPipeline> pipeline, std::function<void(bool)> done) {
        // With no pipeline there is nothing to wait for, and `done` runs at once on the caller.
        // Otherwise it runs later, on the main queue.
        if (!pipeline) return done(true);
        std::weak_ptr<X11Streaming> weak = weak_from_this();
        auto mainQueue = mainQueue_;
        pipeline->pauseAndDrain([mainQueue, weak, pipeline, done = std::move(done)]() mutable {
            // The pipeline goes on the main queue, not on its own thread.
            mainQueue->async([weak, pipeline = std::move(pipeline), done = std::move(done)] {
                if (auto self = weak.lock()) {
                    std::lock_guard lock(self->pipelineLock_);
                    // The lambda's own reference keeps the pipeline alive past the reset, so it is
                    // not destroyed under the lock. The lock ends before `done` is called, because
                    // what `done` starts may ask for the pipeline and take the same mutex.
                    if (self->pipeline_ == pipeline) self->pipeline_.reset();
                }
                done(true);
            });
        });
    }

    // The watch episode's stop: while the iMac shows its own picture nothing
    // streams, so the machine may sleep again (the fresh capture takes the
    // activity back).
    void stopStreamForWatch() {
        // The pipeline is left running on purpose: the lifecycle drains it as a separate step, so
        // packets already accepted can still go out.
        stopStream();
        if (activity_) activity_->end();
    }

    void beginActivity(const DisplaySenderSession& session) {
        if (!parts_.makeStreamingActivity) return;
        if (!activity_) activity_ = parts_.makeStreamingActivity();
        if (activity_) activity_->begin(session.capture.preventDisplaySleep.get());
    }

    void stopStream() {
        // Raised even when no stream runs, because a display wait may be under way without one.
        // This is the one place that changes the number, so whatever has to void a wait or a
        // pending stop must pass through here.
        choiceGeneration_->fetch_add(1);
        // The member is emptied before the stream is told to stop, so a start completion that
        // arrives late no longer matches it. The output is removed first, then the capture ends,
        // and its result is not waited for.
        if (auto stream = std::exchange(stream_, nullptr)) {
            if (output_) stream->removeStreamOutput(output_, CaptureOutputType::screen);
            stream->stopCapture([](std::optional<std::string>) {});
        }
        if (auto direct = std::exchange(directStream_, nullptr)) direct->stop();
        std::lock_guard lock(healthLock_);
        health_.reset();
    }

    // Ends the running pipeline, or only `which` when that one is still running.
    void stopPipeline(const StreamingPipeline* which = nullptr) {
        // The pipeline is taken out under the lock and stopped outside it. Stopping under the lock
        // would block the sample queue in pipeline() meanwhile, and would deadlock if the stop
        // came back to this object on the same thread.
        std::shared_ptr<StreamingPipeline> pipeline;
        {
            std::lock_guard lock(pipelineLock_);
            if (which && pipeline_.get() != which) return;
            pipeline = std::exchange(pipeline_, nullptr);
        }
        if (pipeline) pipeline->stop();
    }

    // A soft restart under way ends here too: the next start is a start of its own.
    void stopCapture() {
        // The source of pictures ends before the pipeline that takes them. lastPicture_ is left
        // for a restart. The watch lifecycle is detached from the member before it is told, so a
        // hook it triggers finds no episode in progress.
        stopStream();
        stopPipeline();
        picture_.reset();
        restartLabel_.reset();
        startFailure_.reset();
        ++resumeDeadlineSerial_;
        if (auto watch = std::exchange(watch_, nullptr)) watch->sessionStopped();
    }

    std::shared_ptr<StreamingPipeline> pipeline() const {
        // Hands out a counted copy, so callers use the pipeline without holding the lock and it
        // cannot be destroyed under them. It may have been stopped by then, and null means none is
        // running.
        std::lock_guard lock(pipelineLock_);
        return pipeline_;
    }

    X11StreamingParts parts_;
    std::shared_ptr<DispatchQueue> mainQueue_;
    std::weak_ptr<DisplaySenderSession> session_;
    std::shared_ptr<ReceiverBackedVirtualDisplaySession> display_;
    uint64_t reconfigurationRegistration_ = 0;
    std::shared_ptr<CaptureStream> stream_;
    std::shared_ptr<DirectCapture> directStream_;  // the last resort's display stream
    CaptureStreamConfiguration streamConfiguration_;  // what stream_ runs with
    std::shared_ptr<CaptureStreamOutput> output_;
    // The picture a waiting display choice will start with. stopCapture clears it, which also
    // tells displayChosen that there is no start to finish.
    std::optional<CapturePicture> picture_;
    std::optional<CapturePicture> lastPicture_;  // kept across a soft restart's stop
    std::optional<std::string> restartLabel_;     // the soft restart under way
    std::optional<std::string> startFailure_;     // why the last capture start failed, when it did
    // Read by the display choice off the main queue.
    std::shared_ptr<std::atomic<DisplayID>> displayID_ = std::make_shared<std::atomic<DisplayID>>(0);
    // Shared with the choice's functions, which may still read it on their queue after the port
    // has gone. Atomic, because the main queue raises it while they compare.
    std::shared_ptr<std::atomic<uint64_t>> choiceGeneration_ = std::make_shared<std::atomic<uint64_t>>(0);
    mutable std::mutex pipelineLock_;
    std::shared_ptr<StreamingPipeline> pipeline_;  // guarded by pipelineLock_
    StreamTileSettings pipelineTiles_;             // what pipeline_ started with; guarded by pipelineLock_
    std::mutex healthLock_;
    std::optional<CaptureTickHealth> health_;  // guarded by healthLock_
    std::unique_ptr<StreamingActivity> activity_;  // main queue
    bool clockSourceTold_ = false;                  // main queue: the clock check's limit was logged
    // Watch on iMac's hold on the capture, its resume deadline and the
    // fresh picture it waits to see confirmed. Main queue.
    std::shared_ptr<WatchCaptureLifecycle> watch_;
    uint64_t resumeDeadlineSerial_ = 0;
    struct ResumeConfirm {
        // The capture generation whose first picture went out; empty until a resumed capture has
        // sent one.
        std::optional<uint64_t> frameEpoch;
        bool confirmed = false;
    } resumeConfirm_;
};

}  // namespace

X11StreamingParts X11StreamingParts::system() {
    X11StreamingParts parts;
    parts.displayServices = systemVirtualDisplayServices();
    parts.captureBackend = systemCaptureBackend();
    parts.displayStreams = systemDisplayStreamPlatform();
    parts.displays = X11DisplayConfiguration::connect();
    // Under the test host the machine is neither kept awake nor asked about its lock.
    if (isRunningUnderTestHost()) return parts;
    parts.makeStreamingActivity = [] { return makeLogindStreamingActivity(); };
    parts.screenLocked = makeScreenLockReader({});
    return parts;
}

// The caller must keep the returned binding, since the installed hooks hold it weakly and would
// answer as if no stream existed once it is released. It must also attach the session before the
// hooks can start anything. A clock lacking either of its two functions is replaced as a whole, so
// both come from the same queue.
std::shared_ptr<X11StreamingBinding> installX11Streaming(DisplaySenderSessionHost& host, X11StreamingParts parts) {
    // ---- the display services' clock and settings: the session's, unless the parts bring their own
    if (!parts.displayServices.clock.now || !parts.displayServices.clock.schedule)
        parts.displayServices.clock = Clock::on(host.mainQueue);
    if (!parts.displayServices.defaults) parts.displayServices.defaults = host.standardDefaults;
    auto streaming = std::make_shared<X11Streaming>(std::move(parts), host.mainQueue);
    streaming->install(host);
    return streaming;
}

}  // namespace tarnwick
