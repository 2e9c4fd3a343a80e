// The one teardown through which every link ends, the goodbye to the receiver
// within 2 s, and the user's stop.
#include <algorithm>
#include <atomic>

#include "links/ConnectionPaths.hpp"
#include "pipeline/VideoPipelinePort.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/DispatchTimer.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionHandOff.hpp"
#include "session/SessionServices.hpp"

namespace tarnwick {

namespace {
using ConnectionDiagnostics::connectionLog;
constexpr double kIMacOnlyRetryFirst = 5.0, kIMacOnlyRetryLongest = 60.0;
constexpr double kIMacOnlyLogInterval = 60.0;
}  // namespace

void DisplaySenderSession::stopByUser(bool saveArrangement, std::function<void()> completion) {
    auto& n = host_.neighbours;
    if (n.builtIn.iMacOnlyInForce() && !n.builtIn.turnIMacOnlyOff("Stop")) return;
    n.automation.suspendAutomaticReconnection("the user stopped the session");
    n.automation.userStoppedSession(wiring.id);
    teardown(DisplaySenderStatusState::stopped(), saveArrangement, "sender_user_stop", false, std::move(completion));
}

void DisplaySenderSession::teardown(std::optional<DisplaySenderStatusState> status, bool saveArrangement,
                                    const std::string& reason, bool endsEarlyAttempt, std::function<void()> completion) {
    auto& n = host_.neighbours;
    cancelKeyringWork();  // an answer still to come belongs to the attempt that ends here
    stopInputOffMain();
    // A watch on the iMac for this session ends with it (no end record, no capture given back).
    if (Environment::isOne("TK_WATCH_ON_IMAC")) n.watchCapture.sessionStopped();
    n.input.endWatchRelay();
    n.input.endDesktopVisit();
    n.input.endPromptRelay();
    n.drive.forgetAttachedDisks(wiring.pairingRecordID);
    capture.captureOwner += 1;
    holdForIMacOnly(reason);
    if (!status && !hasLiveWork()) {
        if (completion) completion();
        return;
    }
    n.input.trackpadPictureStopped();
    cancelWork(link.linkRecoveryWorkItem);
    const bool streaming = link.isStreaming.get();
    const bool earlyAttempt = link.earlyAttemptPolicyStarted && !streaming && endsEarlyAttempt;
    link.earlyAttemptPolicyStarted = false;
    connectionLog().info("connect: teardown reason={} connected={} streaming={}", reason, link.isConnected.get(), streaming);
    link.teardownCount += 1;
    const bool hadCompletion = static_cast<bool>(completion);
    // Only a display the join placed this link has a place worth keeping.
    if (saveArrangement && n.virtualDisplay.arrangementRecordingArmed()) n.virtualDisplay.saveArrangement();
    stopLinkWork();
    releaseConnection(status, reason, std::move(completion));
    resetLinkFields(status);
    if (earlyAttempt && !hadCompletion && link.onEarlyConnectionEnded) link.onEarlyConnectionEnded();
}

// With iMac-only in force the built-in display comes back first. When it does
// not, the link is released all the same; only the built-in display hold and
// the recovery marker stay, and the restore is tried again.
// The retries back off from 5 s to once a minute, and the failure is logged at
// most once a minute; a restore that works starts the next hold afresh.
bool DisplaySenderSession::holdForIMacOnly(const std::string& reason) {
    auto& builtIn = host_.neighbours.builtIn;
    auto& retry = link.iMacOnlyRestore;
    if (!builtIn.iMacOnlyInForce() || builtIn.turnIMacOnlyOff(reason)) {
        cancelWork(link.iMacOnlyRestoreRetry);
        retry = SessionIMacOnlyRestore{};
        return false;
    }
    const double now = host_.mainQueue->now();
    if (!retry.loggedAt || now - *retry.loggedAt >= kIMacOnlyLogInterval) {
        retry.loggedAt = now;
        connectionLog().error("connect: the built-in display could not be restored; keeping iMac-only and trying again");
    }
    if (!link.iMacOnlyRestoreRetry) {
        const double delay = std::min(kIMacOnlyRetryFirst * static_cast<double>(1u << std::min(retry.attempts, 4)),
                                      kIMacOnlyRetryLongest);
        retry.attempts += 1;
        link.iMacOnlyRestoreRetry = scheduleOnMain(delay, [](DisplaySenderSession& self) {
            self.link.iMacOnlyRestoreRetry.reset();
            self.retryIMacOnlyRestore();
        });
    }
    return true;
}

void DisplaySenderSession::retryIMacOnlyRestore() { holdForIMacOnly("retry"); }

// Steps that stop the per-link machinery before the connection goes.
void DisplaySenderSession::stopLinkWork() {
    auto& n = host_.neighbours;
    n.sound.invalidateCamera();
    // The session's own lid override ends; its window layout keeper hears the display leave.
    services->handOff().endLidOverride();
    services->handOff().windowLayoutLeaving();
    n.diagnostics.sessionEnded(wiring.healthSessionID);
    if (capture.pipeline) capture.pipeline->setMotionObserver({});
    capture.captureRestarts.newestTicket += 1;
    capture.captureRestarts.inProgress = false;
    cancelWork(link.connectDeadline);
    cancelWork(link.applySettingsWork);
    services->stopLinkTimers();  // the heartbeat, the display-tone and brightness-follow timers
    link.silence->stop();
    n.garden.sessionEnded(wiring.id);
    link.timers.firstFrame.reset();
    n.virtualDisplay.resetJoin();
    services->stopSoundRelay();
    link.timers.fps.reset();
    link.timers.captureHealth.reset();
    stopCapturePipeline();
    n.input.releaseHeldInput();
}

void DisplaySenderSession::releaseConnection(const std::optional<DisplaySenderStatusState>& status,
                                             const std::string& reason, std::function<void()> completion) {
    auto kept = std::move(link.connection);
    link.connection.reset();
    link.isDialling.setIfChanged(false);
    if (kept) kept->setStateUpdateHandler({});
    host_.neighbours.input.updateInjectionState(link.isConnected.get(), link.isStreaming.get());
    link.policyRecoveryTimer.reset();
    cancelWork(link.recoveryProbeDeadline);
    if (auto probe = std::exchange(link.recoveryProbe, nullptr)) probe->cancel();
    link.isUsingFallbackSocket = false;
    live.usbTransportHealth->reset();
    auto& transport = pairing.secureSession->transport();
    if (kept && pairing.enrolmentIdentityPublicKey) {
        const bool stopped = status && status->kind == DisplaySenderStatusState::Case::stopped;
        if (transport.cancelPairing(stopped ? 0 : 2, *kept)) pairing.secureSession->clearInner();
    }
    pairing.enrolmentIdentityPublicKey.reset();
    sendTeardownAndClose(reason, kept, std::move(completion));
    transport.close();
    pairing.pairingIdentity.reset();
    pairing.pairingPin.reset();
    pairing.pairingConfirmed.set(false);
    pairing.pairingCode.set(std::nullopt);
    if (reason == "sender_user_stop") pairing.pairAgainExpectedKey.reset();
}

void DisplaySenderSession::resetLinkFields(const std::optional<DisplaySenderStatusState>& status) {
    link.firstHello.clear();
    link.firstProfile.reset();
    link.clearProfilesDropped = 0;
    link.inboundPackets.clear();
    pairing.secureSession->clearInner();
    onMain([](DisplaySenderSession& self) {
        self.host_.neighbours.virtualDisplay.destroyDisplay();
        if (self.services) self.services->handOff().windowLayoutGone();
    });
    resetReceiverState();
    link.isConnected.set(false);
    host_.neighbours.input.updateInjectionState(false, link.isStreaming.get());
    setStreaming(false);
    stopStreamingSupervision();
    capture.firstPictureAt.set(std::nullopt);
    link.isCableTesting.set(false);
    link.dialledForCableTest = false;
    resetPairProbe();
    capture.sessionVDRefresh.reset();
    if (status) setStatus(*status);
    live.liveMetrics->senderFPS.set(0);
    live.liveMetrics->reset();
    live.liveMetrics->updateTransportDiagnostics(std::nullopt);
    capture.framesSentAtLastTick = 0;
    capture.firstFrameDelivered = false;
    capture.softRestartUnderway = false;
    wiring.displaysBeforeOurs.clear();
    pointer.pointer = PointerFollow{};
    pointer.lastSentLocalPointer.reset();
    capture.activeRoute.reset();
    receiver.receiverOpenedPermissions.set({});
    receiver.iMacCameraState.set(std::nullopt);
    receiver.receiverCondition.set(0);
    resetLinkTexts();
}

// The texts that describe a link go back to their waiting forms.
void DisplaySenderSession::resetLinkTexts() {
    link.receiverPanelText.set(text("sender.waiting_receiver_profile"));
    link.virtualDisplayText.set(text("sender.virtual_display_not_created"));
    link.captureDisplayText.set(text("sender.capture_display.na"));
    if (std::exchange(capture.capturedDisplayID, 0) != 0) connectionLog().info("capture: {}", link.captureDisplayText.get());
    link.displayStateText.set(text("sender.display_state.na"));
    link.streamResolutionText.set(
        streamSummaryText(capture.language.get(), capture.captureSource.get(), capture.capturePreset.get()));
}

// Says goodbye with the reason, then closes: at once when the write completes,
// and 2 s later whatever became of it. The completion runs on the main queue
// once the connection is closed.
void DisplaySenderSession::sendTeardownAndClose(const std::string& reason, std::shared_ptr<StreamConnection> connection,
                                                std::function<void()> completion) {
    if (!connection) {
        if (completion) completion();
        return;
    }
    auto main = host_.mainQueue;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto finish = [connection, completion, main, finished] {
        connection->cancel();
        if (!finished->exchange(true) && completion) main->async(completion);
    };
    bool written = false;
    try {
        const Bytes packet = makeMonitorPacket(MonitorPacketType::teardown, MonitorTeardown{reason}.toJson());
        pairing.secureSession->transport().sendPacket(packet, [&](ByteView bytes) {
            written = true;
            connection->send(Bytes(bytes.begin(), bytes.end()), false,
                             SendCompletion::contentProcessed([finish](std::optional<ConnectionError>) { finish(); }));
        });
    } catch (const std::exception&) {
        // A sealing failure closes at once.
    }
    if (!written) finish();
    main->asyncAfter(kTeardownCloseDelay, [connection] { connection->cancel(); });
}

void DisplaySenderSession::stopCapturePipeline() {
    stopCursorUpdates();
    if (host_.neighbours.capture.hasCapture()) host_.neighbours.capture.stopCapture();
    if (auto pipeline = std::exchange(capture.pipeline, nullptr)) pipeline->stop();
    host_.neighbours.input.updateInjectionState(link.isConnected.get(), link.isStreaming.get());
}

}  // namespace tarnwick
