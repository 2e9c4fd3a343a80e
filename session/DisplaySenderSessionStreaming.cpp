// The streaming start on the session: from the receiver's first display
// profile to a capture waiting for its first frame, and the first-frame wait.

#include <fmt/core.h>

#include "display/SenderExtendedDesktop.hpp"
#include "links/ConnectionPaths.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/FirstFrameTimeout.hpp"
#include "session/PairProbeExchange.hpp"
#include "session/SessionHandOff.hpp"
#include "session/SessionWindowLayout.hpp"
#include "session/SessionServices.hpp"
#include "session/StreamingStart.hpp"

namespace tarnwick {

namespace {
using ConnectionDiagnostics::connectionLog;
const Log& tilesLog() {
    static const Log instance("tiles");
    return instance;
}

// The connection a wait began with is still the session's: none before and
// none after is the same; an object gone or replaced is not.
bool stillTheConnection(bool hadConnection, const std::weak_ptr<StreamConnection>& before,
                        const std::shared_ptr<StreamConnection>& now) {
    return hadConnection ? now != nullptr && now == before.lock() : now == nullptr;
}

std::string routeLabelFor(const CapturePicture& picture) {
    if (picture.rawNV12) return "NV12 RAW";
    if (picture.tiles) return "Lossless tiles";
    return picture.codec == fourCC('h', 'v', 'c', '1') ? "HEVC" : "H.264";
}
}  // namespace

// How long the start of a first session gives discovery to name the iMac, so
// that its display identity is pinned under its service rather than its address.
constexpr double kFirstSessionDiscoveryWait = 2.5;

void DisplaySenderSession::beginStreamingSession(const MonitorDisplayProfile& profile,
                                                 std::function<void(std::optional<bool>)> created) {
    const bool firstSession =
        host_.defaults && !hasIdentityPin(profile) && !host_.neighbours.discovery.matchingReceiver();
    if (!firstSession) return created(createReceiverDisplay(profile));
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    std::weak_ptr<StreamConnection> before = link.connection;
    const bool hadConnection = link.connection != nullptr;
    waitForDiscoveredReceiver(kFirstSessionDiscoveryWait, [weak, before, hadConnection, profile,
                                                           created = std::move(created)](double waited) {
        auto self = weak.lock();
        if (!self) return;
        const bool found = self->host_.neighbours.discovery.matchingReceiver().has_value();
        systemLog().info("Tarnwick: first session with this iMac: Bonjour {} after {:.1f} s",
                         found ? "found it" : "hasn't found it", waited);
        if (!stillTheConnection(hadConnection, before, self->link.connection)) return created(std::nullopt);
        created(self->createReceiverDisplay(profile));
    });
}

std::optional<bool> DisplaySenderSession::createReceiverDisplay(const MonitorDisplayProfile& profile) {
    auto& port = host_.neighbours.streaming;
    // What the capture could share before our display: the display choice looks past them.
    wiring.displaysBeforeOurs = capture.captureSource.get() == DisplayCaptureSource::extendedDesktop
                                    ? port.shareableDisplayIDs()
                                    : std::set<uint32_t>();
    // Every name this iMac was seen under is tied to one display identity.
    if (host_.defaults) prepareWindowLayout(profile, pinReceiverDisplayIdentity(profile));
    // Render matching, in Extend only: the display is made for the stream's size.
    capture.renderMatching.reset();
    if (capture.matchRenderToStream.get() && capture.captureSource.get() == DisplayCaptureSource::extendedDesktop) {
        capture.renderMatching = renderMatchingFor(capture.capturePreset.get());
        systemLog().info("{}", renderMatchingLine(*capture.renderMatching));
    }
    return port.createReceiverDisplay(profile);
}

void DisplaySenderSession::startStreaming(const MonitorDisplayProfile& profile) {
    auto& port = host_.neighbours.streaming;
    auto shared = std::make_shared<StreamingStartSteps>();
    auto& steps = *shared;
    steps.preset = capture.capturePreset.get();
    steps.source = capture.captureSource.get();
    steps.beginStreamingActivity = [this, &port](bool) { port.beginStreamingActivity(capture.preventDisplaySleep.get()); };
    // The steps after this one run only from its answer, which comes while the session lives.
    steps.beginStreamingSession = [this](const MonitorDisplayProfile& p, std::function<void(std::optional<bool>)> created) {
        beginStreamingSession(p, std::move(created));
    };
    steps.afterDisplayCreated = [this, &port](std::function<void()> next) {
        auto& display = host_.neighbours.virtualDisplay;
        // Not left in a mirror set where it should extend.
        display.unmirrorIfNeeded();
        capture.sessionVDRefresh = virtualDisplayRefreshHz();
        const uint32_t id = port.virtualDisplayID();
        services->handOff().windowLayoutDisplayReady(id);
        // The mirror waits for the display to come online: a newer connection
        // that took the session meanwhile owns what follows.
        std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
        std::weak_ptr<StreamConnection> before = link.connection;
        const bool hadConnection = link.connection != nullptr;
        display.enableMirrorModeIfNeeded(id, [weak, before, hadConnection, id, next = std::move(next)] {
            auto self = weak.lock();
            if (!self || !stillTheConnection(hadConnection, before, self->link.connection)) return;
            // The display's state as the mirror left it.
            if (auto summary = self->host_.neighbours.systemEvents.displayStateSummary(id))
                self->link.displayStateText.set(*summary);
            next();
        });
    };
    steps.resetFirstFrame = [this] {
        capture.firstFrameDelivered = false;
        capture.firstPictureAt.set(std::nullopt);
        capture.refusedForScreenRecording = false;
        if (capture.firstFrameTimer) capture.firstFrameTimer->reset();
    };
    steps.startCapturePipeline = [this](const MonitorDisplayProfile& p) { return startCapturePipeline(p); };
    steps.takeRefusedForScreenRecording = [this] { return std::exchange(capture.refusedForScreenRecording, false); };
    steps.suspendAutoReconnect = [this](const std::string& reason) {
        host_.neighbours.automation.suspendAutomaticReconnection(reason);
        host_.neighbours.automation.userStoppedSession(wiring.id);
    };
    steps.runRequestedCableTest = [this](const MonitorDisplayProfile& p) { return runRequestedCableTest(p); };
    steps.afterCaptureStarted = [this, &port, profile] {
        const uint32_t id = port.virtualDisplayID();
        const bool presented = pairProbe().gate().picturePresented;
        // On the extended desktop the display joins after the iMac's first
        // picture; the mirror gets its placement attempts.
        if (capture.captureSource.get() == DisplayCaptureSource::extendedDesktop)
            host_.neighbours.virtualDisplay.waitForFirstPicture(id, profile, presented);
        else if (id != 0)
            host_.neighbours.services.handOff.scheduleMirrorRecovery(id);
        if (presented) startPairProbe();
    };
    steps.armFirstFrameTimeout = [this] { armFirstFrameTimeout(); };
    steps.restartVirtualClockGuard = [this] { restartVirtualClockGuard(); };
    steps.setStatus = [this](const DisplaySenderStatusState& status) { setStatus(status); };
    steps.teardown = [this](std::optional<DisplaySenderStatusState> status, bool save, const std::string& reason) {
        teardown(std::move(status), save, reason, false, {});
    };
    steps.logError = [](const std::string& line) { connectionLog().error("{}", line); };
    runStreamingStart(profile, std::move(shared));
}

// Windows are kept for an extended desktop only, with the setting on.
void DisplaySenderSession::prepareWindowLayout(const MonitorDisplayProfile& profile, const std::string& identity) {
    const bool allowed = wiring.windowLayoutAllowed &&
                         capture.captureSource.get() == DisplayCaptureSource::extendedDesktop &&
                         host_.standardDefaults && host_.standardDefaults->storedBool(kRestoreWindowsKey) == true;
    const std::string key = virtualDisplayIdentityText(identity, profile.panelWidth, profile.panelHeight);
    services->handOff().prepareWindowLayout(key, allowed);
    wiring.windowLayoutReceiverKey = services->handOff().hasWindowLayout() ? std::optional<std::string>(key)
                                                                           : std::nullopt;
}

bool DisplaySenderSession::preflightScreenRecording() {
    if (host_.neighbours.streaming.screenRecordingGranted()) return true;
    capture.refusedForScreenRecording = true;
    setStatus(DisplaySenderStatusState::captureDesktopError(text("sender.error.screen_recording_permission")));
    connectionLog().error("capture: screen recording permission missing; automatic reconnect suspended");
    return false;
}

CapturePicture DisplaySenderSession::makeCapturePicture(const MonitorDisplayProfile& profile) const {
    CapturePicture picture;
    picture.preset = capture.capturePreset.get();
    picture.tiles = profileOffersTiles(profile);
    picture.displayID = host_.neighbours.streaming.virtualDisplayID();
    picture.codec = picture.preset >= DisplayCapturePreset::crisp2160p60 ? fourCC('h', 'v', 'c', '1')
                                                                           : fourCC('a', 'v', 'c', '1');
    picture.routeLabel = routeLabelFor(picture);
    return picture;
}

StreamKnobs DisplaySenderSession::streamKnobs() const {
    const auto& port = host_.neighbours.autoConfig;
    StreamKnobs knobs;
    knobs.deepColour = port.effectiveText("deepColour");
    knobs.scrollCopy = port.effectiveFlag("scrollCopy");
    knobs.tileBands = port.effectiveNumber("tileBands");
    knobs.cursorLane = port.effectiveText("cursorLane");
    knobs.sidewaysCopiesDecided = port.decidedText("sidewaysCopies");
    return knobs;
}

void DisplaySenderSession::decideTilePicture(CapturePicture& picture, const MonitorDisplayProfile& profile) {
    const StreamSwitches switches = StreamSwitches::fromProcess();
    const StreamKnobs knobs = streamKnobs();
    picture.deep = resolveDeepColour(picture.tiles, profile, switches, knobs);
    if (picture.tiles)
        tilesLog().info("[tiles] deep colour: {} (receiver tileDeep {})", deepColourName(picture.deep),
                        profile.tileDeep.value_or(0));
    picture.scrollCopy = resolveScrollCopy(picture.tiles, profile, switches, knobs);
    if (picture.tiles)
        tilesLog().info("[tiles] scroll copy: {} (receiver tileCopy {})", scrollCopyName(picture.scrollCopy),
                        profile.tileCopy.value_or(0));
    pointer.tileCursorOverlay = resolveCursorOverlay(picture.tiles, profile, switches);
    pointer.lastCursorImageHash.reset();
}

bool DisplaySenderSession::startCapturePipeline(const MonitorDisplayProfile& profile) {
    if (!preflightScreenRecording()) return false;
    // Not a watch episode's rebuild: nothing waits and captured sound goes out.
    watch.watchDeferredStarts.reset();
    watch.watchAudioFence = false;
    sound.receiverAudioF32 = profile.audioF32.value_or(0) >= 1;
    CapturePicture picture = makeCapturePicture(profile);
    decideTilePicture(picture, profile);
    if (!picture.tiles) {
        StreamingStartSteps refusal;
        refusal.logError = [](const std::string& line) { connectionLog().error("{}", line); };
        refusal.setStatus = [this](const DisplaySenderStatusState& status) { setStatus(status); };
        refuseWithoutTiles(profile, refusal);
        return false;
    }
    capture.activeRoute.emplace(picture.tiles || picture.rawNV12 ? std::nullopt : std::optional(picture.codec),
                                picture.routeLabel);
    auto& port = host_.neighbours.streaming;
    if (!port.startPipeline(picture, profile)) return false;
    connectionLog().info("capture: pipeline started preset={} source={} codec={} rawNV12={} tiles={}", toString(picture.preset),
                         toString(capture.captureSource.get()), picture.routeLabel, picture.rawNV12, picture.tiles);
    if (!port.startCaptureStream(picture)) return false;
    services->startAudioRelay();
    return true;
}

void DisplaySenderSession::armFirstFrameTimeout() {
    if (capture.firstFrameDelivered) return;
    if (!capture.firstFrameTimer) {
        std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
        capture.firstFrameTimer = FirstFrameTimer::make(Clock::on(host_.mainQueue), [weak] {
            if (auto self = weak.lock()) self->firstFrameTimedOut();
        });
    }
    capture.firstFrameTimer->arm();
}

void DisplaySenderSession::firstFrameTimedOut() {
    if (!link.isStreaming.get() || capture.firstFrameDelivered) return;
    const FirstFrameTimeoutOutcome outcome = firstFrameTimeoutOutcome(
        capture.capturePreset.get(), capture.captureSource.get(), link.isConnected.get(),
        host_.neighbours.streaming.sentFrames());
    connectionLog().error("{}", outcome.logLine);
    setStatus(outcome.status);
    host_.neighbours.automation.suspendAutomaticReconnection("capture produced no frames");
    teardown(std::nullopt, false, "sender_user_stop", false, {});
}

void DisplaySenderSession::firstEncodedFrameReceived() {
    // The pipeline tells of its first picture from its own queue: one that
    // comes after the link has ended names nothing that streams.
    if (!link.isStreaming.get()) return;
    // Each capture's first picture starts the garden's clock again: a soft
    // restart (a switch of the display mode, a wake, a stalled capture)
    // ended it with the capture it stopped.
    if (!capture.firstPictureAt.get()) host_.neighbours.garden.sessionStarted(wiring.id);
    link.reach = LinkReach::pictured;
    capture.firstPictureAt.set(uptimeSeconds());
    if (!capture.firstFrameDelivered) {
        capture.firstFrameDelivered = true;
        if (capture.firstFrameTimer) capture.firstFrameTimer->cancel();
        connectionLog().info("capture: first encoded frame received");
    } else if (link.statusState.kind != DisplaySenderStatusState::Case::captureActive) {
        return;  // a restarted capture leaves a status that says something else as it is
    }
    // The first picture of each capture names what streams now: a live
    // switch of the display mode restarts the capture with its new source.
    const DisplayCapturePreset preset = capture.capturePreset.get();
    const std::string codec = capture.activeRoute ? capture.activeRoute->second
                              : preset <= DisplayCapturePreset::smooth1800p60 ? "H.264"
                                                                              : "HEVC";
    const auto active =
        DisplaySenderStatusState::captureActive(titleAndDetail(preset).detail, codec, capture.captureSource.get());
    if (!(active == link.statusState)) setStatus(active);
}

}  // namespace tarnwick
