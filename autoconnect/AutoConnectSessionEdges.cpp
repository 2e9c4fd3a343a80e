// The followed session's edges, the person's stop, the screens, lock, sleep and wake.

#include <algorithm>
#include <fmt/format.h>

#include "autoconnect/AutoConnect.hpp"

namespace tarnwick {

// Moves from following one session to another, or to none, and clears what belonged to the old
// one. Sessions are told apart by id, not by pointer. sessionWatched_ covers the first call: with
// no session both ids are empty, and without the flag the reset below would be skipped as if
// nothing had changed.
void AutoConnect::watchSession(const std::shared_ptr<AutoConnectSession>& session) {
    const std::string nextID = session ? session->id() : std::string();
    const std::string currentID = watchedSession_ ? watchedSession_->id() : std::string();
    if (sessionWatched_ && nextID == currentID) return;
    sessionWatched_ = true;
    // A lookup belongs to an attempt, which ends here with it; with active left set, the policy
    // would hold off the next automatic connect.
    if (lookup_) policy_.active = false;
    stopLookup(false, false);
    linkRecovery_.attempt = LinkRecovery::None{};
    reconnect_.stop();
    sessionWatch_.reset();
    watchedSession_ = session;
    if (pairingBlock()) {
        pairingBlock_.setIfChanged(std::nullopt);
        reconnect_.clearSecurityBlock();
        linkRecovery_.securityBlocked = false;
    }
    wasLive_ = wasStreaming_ = false;
    if (!session) return;
    // The callbacks hold weak references, because sessionWatch_ belongs to this object and a
    // strong one could keep both alive for good.
    std::weak_ptr<AutoConnect> weak = weak_from_this();
    AutoConnectSession::Watch watch;
    watch.stateChanged = [weak] {
        if (auto self = weak.lock()) self->sessionStateChanged();
    };
    watch.refused = [weak] {
        if (auto self = weak.lock()) self->receiverNotListening();
    };
    watch.pairingBlocked = [weak](const PairingBlock& block) {
        if (auto self = weak.lock()) self->pairingBlocked(block);
    };
    // The id is fixed at registration, so a late report from an earlier session fails isWatched
    // and is ignored.
    watch.connectionEndedBeforePicture = [weak, nextID] {
        if (auto self = weak.lock()) self->connectionEndedBeforePicture(nextID);
    };
    sessionWatch_ = session->watch(std::move(watch));
    // The session may already be live when it is taken on; with both was-flags just cleared, this
    // call sees a running stream as a start.
    sessionStateChanged();
}

bool AutoConnect::isWatched(const std::string& sessionID) const {
    return watchedSession_ && watchedSession_->id() == sessionID;
}

bool AutoConnect::streamingNow() const { return watchedSession_ && watchedSession_->isStreaming(); }

// Finds edges by comparing the session's state with wasLive_ and wasStreaming_, which are updated
// only at the end. Connected, then streaming, then neither runs the start branch on the second
// call and the drop branch on the third; a repeated report runs neither. Losing the stream while
// still connected is no drop.
void AutoConnect::sessionStateChanged() {
    if (!checkMainQueue("sessionStateChanged") || !watchedSession_) return;
    const bool connected = watchedSession_->isConnected();
    const bool streaming = watchedSession_->isStreaming();
    const bool live = connected || streaming;
    if (live) stopLookup(usbAllowed(), false);
    if (connected) wasConnected_ = true;
    if (streaming && !wasStreaming_) {
        if (pairingBlock()) {
            pairingBlock_.setIfChanged(std::nullopt);
            reconnect_.clearSecurityBlock();
            linkRecovery_.securityBlocked = false;
        }
        // The profile saved at the last drop goes back onto the session and is then forgotten, so
        // a start with none saved changes nothing.
        if (profileBeforeReconnect_) watchedSession_->applyCaptureProfile(*profileBeforeReconnect_);
        profileBeforeReconnect_.reset();
        cancel(attemptWatchdog_);
        failuresAfterConnect_ = 0;
        rememberStreamTarget();
        rememberCablePair();
        if (!watchedSession_->reportsPicture() && pictureReturn_.droppedAt) {
            log(fmt::format("picture returned by itself in {:.2f} s (stream start: this iMac app does not report its picture)",
                            parts_.clock.now() - *pictureReturn_.droppedAt));
            pictureReturn_.droppedAt.reset();
        }
        streamInterruptedAt_.reset();
        if (!linkRecovery_.endRecovery().empty()) cancel(retryWork_);
        perform(apply(AutoConnectPolicy::EventKind::sessionUp), "streaming");
    } else if (!live && wasLive_) {
        profileBeforeReconnect_ = watchedSession_->captureProfile();
        cancel(attemptWatchdog_);
        bool neverStreamed = false;
        if (wasStreaming_) {
            streamInterruptedAt_ = parts_.wallClock();
            // Starts once per outage: a second drop before the picture returns keeps the first
            // time. A user stop or a sleep starts no clock.
            if (!policy_.userStopped && !pictureReturn_.asleep && !pictureReturn_.droppedAt)
                pictureReturn_.droppedAt = parts_.clock.now();
        } else {
            neverStreamed = wasConnected_;
        }
        wasConnected_ = false;
        refreshWarmStandby();
        const auto dropped = reconnect_.streamDropped(parts_.wallClock());
        const auto* standby = dropped.empty() ? nullptr : std::get_if<ReconnectStateMachine::Connect>(&dropped.front());
        if (standby) {
            auto actions = apply(AutoConnectPolicy::EventKind::sessionLost);
            // The policy decides whether the standby may be dialled now. failoverTarget_ is set
            // only when it answers connect, and before perform, which carries that connect out; a
            // refused failover leaves no new target behind.
            if (std::any_of(actions.begin(), actions.end(),
                            [](const auto& a) { return a.kind == AutoConnectPolicy::ActionKind::connect; }))
                failoverTarget_ = standby->target;
            perform(actions, "Thunderbolt dropped; USB standby ready");
        } else if (watchedSession_->stoppedForLinkPathChange()) {
            linkInterrupted(LinkRecovery::Interruption::addressChange, "the link's address changed");
        } else if (std::holds_alternative<LinkRecovery::Discovering>(linkRecovery_.attempt)) {
            perform({}, "the session ended during the recovery");
        } else {
            const bool recovering = std::holds_alternative<LinkRecovery::Connecting>(linkRecovery_.attempt);
            if (recovering) linkRecovery_.attempt = LinkRecovery::None{};
            std::vector<AutoConnectPolicy::Action> actions;
            // After a user stop active is already false, so the end that follows counts no failure
            // and schedules nothing.
            if (policy_.active) {
                policy_.active = false;
                actions = policy_.recordFailure();
            }
            perform(actions, recovering ? "the recovery's connection attempt failed" : "session ended");
        }
        // The first two such ends only count; the third (3 > 2) logs and starts the count over. A
        // stream start also zeroes it.
        if (neverStreamed && ++failuresAfterConnect_ > 2) {
            failuresAfterConnect_ = 0;
            log("receiver accepted but never streamed 3 times; continuing cable probing");
        }
    }
    wasLive_ = live;
    wasStreaming_ = streaming;
}

// Pauses the policy and withdraws its pending retry. The pause alone would be lifted by waking or
// unlocking the screens or by a new link, so the block is also noted in reconnect_ and
// linkRecovery_.
void AutoConnect::pairingBlocked(const PairingBlock& block) {
    if (!checkMainQueue("pairingBlocked")) return;
    pairingBlock_.setIfChanged(block);
    reconnect_.noteSecurityBlock(block);
    linkRecovery_.securityBlocked = true;
    cancel(attemptWatchdog_);
    perform(apply(AutoConnectPolicy::EventKind::pause), "pairing needs the user");
}

void AutoConnect::userActedOnPairing(const std::string& sessionID, bool runActions) {
    if (!checkMainQueue("userActedOnPairing") || !isWatched(sessionID)) return;
    actedOnPairing(runActions);
}

void AutoConnect::actedOnPairing(bool runActions) {
    if (!pairingBlock()) return;
    pairingBlock_.setIfChanged(std::nullopt);
    if (watchedSession_ && watchedSession_->hasPairingBlock()) watchedSession_->clearPairingBlock();
    reconnect_.clearSecurityBlock();
    linkRecovery_.securityBlocked = false;
    // Sending enabledChanged with the value unchanged is how the pause is lifted: when enabled is
    // true, the policy clears paused and awaitingStableLink and answers connect if nothing else
    // stands in the way.
    const auto actions = apply(AutoConnectPolicy::EventKind::enabledChanged, policy_.enabled);
    if (runActions) perform(actions, "the user acted on pairing");
}

std::optional<std::string> AutoConnect::watchedSessionID() const {
    if (!watchedSession_) return std::nullopt;
    return watchedSession_->id();
}

void AutoConnect::connectionEndedBeforePicture(const std::string& sessionID) {
    if (!checkMainQueue("connectionEndedBeforePicture") || !isWatched(sessionID)) return;
    const auto& p = policy_;
    const bool up = cableUp();
    if (!up || !p.active || p.userStopped || p.paused || p.screensAsleep || p.screenLocked) return;
    auto yesNo = [](bool value) { return value ? "true" : "false"; };
    log(fmt::format("connection ended before a picture (active {}, paused {}, steady link pending {}, cable up {})",
                    yesNo(p.active), yesNo(p.paused), yesNo(p.awaitingStableLink), yesNo(up)));
    cancel(attemptWatchdog_);
    if (std::holds_alternative<LinkRecovery::Connecting>(linkRecovery_.attempt)) linkRecovery_.attempt = LinkRecovery::None{};
    // This lowers active, so a sessionStateChanged drop arriving before a new attempt counts no
    // second failure for the same end.
    perform(apply(AutoConnectPolicy::EventKind::sessionEnded, false), "connection ended before a picture");
}

void AutoConnect::setIMacUpdating(bool updating) {
    if (!checkMainQueue("setIMacUpdating") || !heldForIMacUpdate_.setIfChanged(updating)) return;
    if (updating) {
        cancel(retryWork_);
        stopLookup(false, false);
        perform(apply(AutoConnectPolicy::EventKind::pause), "Tarnwick Display on the iMac is updating (Update Now)");
        return;
    }
    if (watchedSession_) actedOnPairing(false);
    perform(apply(AutoConnectPolicy::EventKind::enabledChanged, policy_.enabled),
            "the iMac's update is over or has had its time");
}

void AutoConnect::userStoppedSession(const std::string& sessionID) {
    if (!checkMainQueue("userStoppedSession") || !isWatched(sessionID)) return;
    // Without this, the next stream could be logged as a picture that returned by itself.
    pictureReturn_.droppedAt.reset();
    cancel(attemptWatchdog_);
    stopLookup(false, false);
    linkRecovery_.endRecovery();
    reconnect_.stop();
    perform(apply(AutoConnectPolicy::EventKind::sessionEnded, true), "user stopped the session");
}

void AutoConnect::screenLockChanged(bool locked) {
    if (!checkMainQueue("screenLockChanged")) return;
    // apply updates the flags that sayMacState reads below, so the order matters.
    perform(apply(AutoConnectPolicy::EventKind::screenLockedChanged, locked), locked ? "screen locked" : "screen unlocked");
    parts_.sayMacState(policy_.screensAsleep, policy_.screenLocked, cableUp());
}

void AutoConnect::screensSleepChanged(bool asleep) {
    if (!checkMainQueue("screensSleepChanged")) return;
    auto& clock = pictureReturn_;
    if (asleep) {
        // One sleep can arrive twice, from macWillSleep and from the screens; the "or" keeps the
        // first answer if the stream is already gone by the second.
        clock.streamingBeforeSleep = clock.streamingBeforeSleep || streamingNow();
        clock.droppedAt.reset();
        clock.asleep = true;
    } else {
        clock.asleep = false;
        // The clock starts at the wake, so dark time is not measured. Clearing
        // streamingBeforeSleep afterwards keeps the second wake event, here or in macDidWake, from
        // starting it again.
        if (clock.streamingBeforeSleep && !streamingNow()) clock.droppedAt = parts_.clock.now();
        clock.streamingBeforeSleep = false;
    }
    perform(apply(AutoConnectPolicy::EventKind::screensAsleepChanged, asleep), asleep ? "screens slept" : "screens woke");
    parts_.sayMacState(policy_.screensAsleep, policy_.screenLocked, cableUp());
}

void AutoConnect::macWillSleep() {
    if (!checkMainQueue("macWillSleep")) return;
    pictureReturn_.streamingBeforeSleep = pictureReturn_.streamingBeforeSleep || streamingNow();
    pictureReturn_.droppedAt.reset();
    pictureReturn_.asleep = true;
}

void AutoConnect::macDidWake() {
    if (!checkMainQueue("macDidWake")) return;
    const bool streaming = streamingNow();
    pictureReturn_.asleep = false;
    if (!streaming && pictureReturn_.streamingBeforeSleep) pictureReturn_.droppedAt = parts_.clock.now();
    pictureReturn_.streamingBeforeSleep = false;
    if (!streaming) linkInterrupted(LinkRecovery::Interruption::wake, "the Mac woke");
}

void AutoConnect::pictureReturned() {
    // With no clock running, later pictures of the same stream are ignored.
    if (!checkMainQueue("pictureReturned") || !pictureReturn_.droppedAt) return;
    const double seconds = parts_.clock.now() - *pictureReturn_.droppedAt;
    pictureReturn_.droppedAt.reset();
    log(fmt::format("picture returned by itself in {:.2f} s", seconds));
}

}  // namespace tarnwick
