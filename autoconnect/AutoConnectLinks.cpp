// Cable link changes: debounce, flaps, the steady-link wait, the 1 s cable tick
// and the idle restart.

#include <algorithm>
#include <fmt/format.h>

#include "autoconnect/AutoConnect.hpp"

namespace tarnwick {

namespace {

// A drop must be strictly shorter than this to count as a flap: 9.9 s can be one, 10.0 s cannot.
constexpr double kFlapSeconds = 10;
constexpr double kIdleSeconds = 5;

// False for an empty list as well. The callers use the answer to see whether the policy's own
// actions already start a connection, or whether they must ask for recovery or take a recovery
// state back.
bool holdsConnect(const std::vector<AutoConnectPolicy::Action>& actions) {
    return std::any_of(actions.begin(), actions.end(),
                       [](const auto& a) { return a.kind == AutoConnectPolicy::ActionKind::connect; });
}

}  // namespace

// Re-arms itself before doing the work, so the chain of ticks does not depend on what the later
// steps do. The tick also notices changes that arrive without a cable event, such as a new answer
// from usbAllowed.
void AutoConnect::cableTick() {
    if (!checkMainQueue("cableTick")) return;
    arm(tickWork_, 1.0, [](AutoConnect& self) { self.cableTick(); });
    restartIfIdle();
    // Holds the start of the outage: it is set only while empty, so later ticks with the link
    // still down keep the first time.
    if (cableState().thunderboltUp()) thunderboltLostAt_.reset();
    else if (!thunderboltLostAt_) thunderboltLostAt_ = parts_.clock.now();
    const bool allowed = usbAllowed();
    // The cable state itself is the same here, but cableStateChanged also decides by usbAllowed,
    // so it has to run again. The new value is stored first, which limits this to one run per
    // change.
    if (allowed != lastUSBAllowed_) {
        lastUSBAllowed_ = allowed;
        cableStateChanged(cableState());
    }
    probeThunderboltBridge();
    trackThunderboltHealth();
}

// Feeds one snapshot per tick to the tracker and publishes what it concludes. The tracker's fields
// are read only after update, so they belong to this snapshot. With no snapshot source, a default
// snapshot is used.
void AutoConnect::trackThunderboltHealth() {
    const auto snapshot = parts_.thunderboltSnapshot ? parts_.thunderboltSnapshot() : ThunderboltSnapshot{};
    const double now = parts_.wallClock();
    const auto health = thunderboltTracker_.update(snapshot, now);
    if (!snapshot.hasPeerLink)
        if (auto report = thunderboltTracker_.modeHold.portsToReport(now))
            log(ThunderboltModeHold::describeNotHolding(*report));
    // The time a bridge has been dead is published in coarse steps, so the value stays the same
    // between thresholds: 12 s gives 0, 45 s gives 20, 400 s gives 320. A start time ahead of the
    // wall clock, possible after the clock is set back, gives 0.
    int repair = 0;
    if (const auto dead = thunderboltTracker_.deadBridgeSince; dead && now >= *dead) {
        const double seconds = now - *dead;
        repair = seconds >= 320 ? 320 : seconds >= 20 ? 20 : 0;
    }
    cableRepairSeconds_.setIfChanged(repair);
    // Set before the health is handed on, because thunderboltHealthChanged names this port in its
    // log line.
    quietThunderboltPort_.setIfChanged(thunderboltTracker_.quietPort);
    if (!thunderboltHealth_.setIfChanged(health)) return;
    thunderboltHealthChanged(health);
}

// Runs on a change of health, not on each tick. Only absent and ok clear the logged flag, so going
// from adapterNotResponding to linkedWithoutIP and back logs the fault and tries the USB move
// once, not twice.
void AutoConnect::thunderboltHealthChanged(ThunderboltHealth::State health) {
    using ThunderboltHealth::State;
    if (watchHoldsSession()) return;
    switch (health) {
        case State::absent:
        case State::ok: loggedAdapterFault_ = false; return;
        case State::linkedWithoutIP:
            log("a Thunderbolt peer is linked but its network link is dead; the iMac helper owns the repair");
            return;
        case State::adapterNotResponding: break;
    }
    if (loggedAdapterFault_) return;
    loggedAdapterFault_ = true;
    log("the Thunderbolt adapter" +
        (quietThunderboltPort() ? " in USB-C port " + std::to_string(*quietThunderboltPort()) : std::string()) +
        " is in Thunderbolt mode but answers no device");
    if (watchedSession_ && watchedSession_->transportKind() == TransportKind::usbCable && watchedSession_->isStreaming())
        log("the USB cable carries the picture");
    moveToUSBCableIfPresent();
}

// Asks for recovery only if the session runs over the bridge, Thunderbolt is not up and some USB
// interface has an address. The first non-empty list is enough, since recovery is told only the
// reason and not an address.
void AutoConnect::moveToUSBCableIfPresent() {
    if (!watchedSession_) return logThrottled("moveToUSBCableIfPresent returned: watchedSession == nil");
    if (watchedSession_->transportKind() != TransportKind::thunderboltBridge)
        return logThrottled("moveToUSBCableIfPresent returned: session.transportKind != .thunderboltBridge");
    if (cableState().thunderboltUp()) return;
    for (const auto& [index, list] : currentUSBAddresses()) {
        if (list.empty()) continue;
        linkInterrupted(LinkRecovery::Interruption::cable, "the Thunderbolt adapter answers no device");
        return;
    }
    logThrottled("moveToUSBCableIfPresent returned: currentUSBAddresses has no addresses");
}

void AutoConnect::standbyLinkChanged() {
    if (!checkMainQueue("standbyLinkChanged")) return;
    if (!parts_.usbEnabled()) return;
    // Discovery is tied to a set of interfaces, so a changed set restarts it before the state is
    // judged.
    if (discoveryActive_ && cableInterfaceIndices() != discoveryIndices_) startCableDiscovery();
    cableStateChanged(parts_.monitor ? parts_.monitor->state : cableState());
}

// Takes in every state report and decides whether the link as a whole went up or down. The
// comparisons need the previous report, so lastBridgeState_ is replaced only after both have been
// made. Short changes are held back by linkWork_, and applyLinkChange acts on those that last.
void AutoConnect::cableStateChanged(const CableMonitor::State& state) {
    if (!checkMainQueue("cableStateChanged")) return;
    // Any change of the bridge restarts its ten quiet seconds and drops a first answer. Raising
    // the generation makes a running probe's callback return early, before it clears the in-flight
    // flag, so the flag has to be cleared here.
    if (!lastBridgeState_ || lastBridgeState_->bridgeActive != state.bridgeActive ||
        lastBridgeState_->bridgeIPs != state.bridgeIPs || lastBridgeState_->peers != state.peers) {
        handBack_ = {parts_.clock.now(), std::nullopt};
        bridgeProbeInFlight_ = false;
        ++bridgeProbeGeneration_;
        bridgeProbeTarget_.reset();
    }
    cableState_.setIfChanged(state);
    if (state.thunderboltUp()) thunderboltLostAt_.reset();
    else if (!thunderboltLostAt_) thunderboltLostAt_ = parts_.clock.now();
    refreshWarmStandby();
    const bool up = cableUp();
    parts_.sayMacState(policy_.screensAsleep, policy_.screenLocked, up);
    bool bridgeChanged = false;
    const std::string local = watchedSession_ ? watchedSession_->localInterfaceIP() : std::string();
    if (lastBridgeState_) {
        if (lastBridgeState_->bridgeActive != state.bridgeActive) {
            bridgeChanged = true;
        } else if (lastBridgeState_->bridgeIPs != state.bridgeIPs && !local.empty()) {
            bridgeChanged = std::find(state.bridgeIPs.begin(), state.bridgeIPs.end(), local) == state.bridgeIPs.end();
        }
    }
    lastBridgeState_ = state;
    // Peers are remembered only while the link is reported up, so those seen during the wait after
    // a return cannot overwrite the earlier ones. The first down report fixes both the time and
    // the peers of the drop; further down reports leave them alone, and applyLinkChange compares
    // against them.
    if (state.thunderboltUp() && up) {
        if (reportedLinkUp_) peersWhileUp_ = state.peers;
    } else if (!up) {
        if (!linkDownAt_) {
            linkDownAt_ = parts_.wallClock();
            peersBeforeDrop_ = peersWhileUp_;
        }
    } else {
        if (wasStreaming_ && watchedSession_ && watchedSession_->transportKind() == TransportKind::thunderboltBridge &&
            !watchHoldsSession())
            linkInterrupted(LinkRecovery::Interruption::cable, "the Thunderbolt link dropped; the USB cable is up");
        if (reportedLinkUp_) peersWhileUp_.clear();
    }
    // Each report restarts the wait. A drop that is over after 1.5 s never reaches
    // applyLinkChange: the state again equals the reported one, the timer is gone and the noted
    // drop time is cleared.
    cancel(linkWork_);
    if (up == reportedLinkUp_) {
        if (up) linkDownAt_.reset();
        if (!up) return;
        const auto nap = parts_.lastNapRequest ? parts_.lastNapRequest() : std::nullopt;
        // -1 stands for no nap request. It and a negative age after a clock change both fail the
        // range check, so only ages from 0 to 90 s count as recent.
        const double sinceNap = nap ? parts_.wallClock() - *nap : -1;
        const bool napRecent = nap && sinceNap >= 0 && sinceNap <= 90;
        // A USB session that is streaming is moved back at once only after a recent nap request.
        // Otherwise it stays until probeThunderboltBridge has confirmed the bridge.
        if (!watchHoldsSession() && !policy_.retryPending && state.thunderboltUp() && watchedSession_ &&
            watchedSession_->transportKind() == TransportKind::usbCable && (!watchedSession_->isStreaming() || napRecent)) {
            failoverTarget_.reset();
            linkInterrupted(LinkRecovery::Interruption::cable,
                            napRecent ? "the Thunderbolt link returned after the nap this Mac asked for"
                                      : "the Thunderbolt link returned");
            return;
        }
        if (bridgeChanged && watchedSession_ && watchedSession_->transportKind() == TransportKind::thunderboltBridge)
            linkInterrupted(LinkRecovery::Interruption::bridgeReset, "the Thunderbolt bridge changed");
        return;
    }
    // A return over USB alone is applied without delay. Otherwise a return must last 1 s and a
    // drop 2 s.
    if (up && usbAllowed() && !currentUSBAddresses().empty() && !state.thunderboltUp()) return applyLinkChange(up);
    arm(linkWork_, up ? 1.0 : 2.0, [up](AutoConnect& self) { self.applyLinkChange(up); });
}

void AutoConnect::applyLinkChange(bool up) {
    // The cable may have changed again since the timer was armed, so the direction is checked
    // against the present state, and a repeated one is ignored.
    if (cableUp() != up || up == reportedLinkUp_) return;
    reportedLinkUp_ = up;
    const auto peers = cableState().thunderboltUp() ? cableState().peers : std::vector<std::string>{};
    const std::string description = cableState().description();
    if (!up) {
        // Ends a steady-link wait from an earlier return; without this, its seconds would run on
        // across the new drop.
        cancel(stableWork_);
        parts_.restorePrimaryDisplay();
        const auto actions = apply(AutoConnectPolicy::EventKind::linkChanged, false);
        // The drop is taken in even with nothing of ours to stop: a quick
        // return now counts as a flap.
        if (actions.empty()) log("cable disconnected (" + description + "); nothing of auto-connect's to stop");
        perform(actions, "cable disconnected (" + description + ")");
        return;
    }
    const auto downAt = linkDownAt_;
    linkDownAt_.reset();
    const double dropped = downAt ? parts_.wallClock() - *downAt : 0;
    // The same Mac must be back quickly: 4.2 s with an equal, non-empty peer list is a flap. Other
    // peers, or none as with USB alone, make it a fresh connection, and so does a missing drop
    // time.
    const bool flap = downAt && dropped < kFlapSeconds && peers == peersBeforeDrop_ && !peers.empty();
    peersWhileUp_ = peers;
    if (!flap) {
        failuresAfterConnect_ = 0;
        auto actions = apply(AutoConnectPolicy::EventKind::linkChanged, true);
        const bool connects = holdsConnect(actions);
        // Taken in as up even where a session of its own already runs on it.
        if (actions.empty()) log("cable connected (" + description + "); nothing of auto-connect's to start");
        perform(actions, "cable connected (" + description + ")");
        // The policy may have no connect to offer, for example when a session already runs, so
        // recovery is told about the interruption instead.
        if (!connects) linkInterrupted(LinkRecovery::Interruption::cable, "the cable came back");
        return;
    }
    // Something was running or had just been interrupted, so the flap does not have to wait for a
    // steady link.
    if (wasStreaming_ || wasConnected_ || streamInterruptedAt_) {
        log(fmt::format("stream/session interrupted by link flap ({:.1f} s); reconnecting immediately", dropped));
        failuresAfterConnect_ = 0;
        auto actions = apply(AutoConnectPolicy::EventKind::linkChanged, true);
        const bool connects = holdsConnect(actions);
        perform(actions, "reconnecting after link flap");
        if (!connects) linkInterrupted(LinkRecovery::Interruption::cable, "the cable came back after a flap");
        return;
    }
    // Nothing was running before the flap. The connect is left to linkSteady, after 3 s if the
    // saved pair wakes on connect and 90 s if not.
    const double wait = savedPairWakesOnConnect() ? 3 : 90;
    apply(AutoConnectPolicy::EventKind::linkBackUnsteady);
    perform({}, fmt::format("cable link back after {:.1f} s, same Mac ({})", dropped, description));
    log(fmt::format("waiting for {} s of steady link before reconnecting (the receiver was probably asleep)",
                    static_cast<int64_t>(wait)));
    scheduleSteadyLinkCheck(wait);
}

void AutoConnect::scheduleSteadyLinkCheck(double seconds) {
    arm(stableWork_, seconds, [seconds](AutoConnect& self) { self.steadyLinkElapsed(seconds); });
}

void AutoConnect::steadyLinkElapsed(double seconds) {
    // Both checks are needed: during the 2 s wait after a drop, cableUp is already false while
    // reportedLinkUp_ is still true.
    if (!cableUp() || !reportedLinkUp_) return;
    perform(apply(AutoConnectPolicy::EventKind::linkSteady),
            fmt::format("cable link steady for {} s", static_cast<int64_t>(seconds)));
}

// Tests, while the picture streams over USB, whether the bridge can take it back. One probe runs
// at a time, at least 2 s after the last one began and no sooner than 10 s after the bridge last
// changed.
void AutoConnect::probeThunderboltBridge() {
    if (bridgeProbeInFlight_ || !parts_.bridgeProber || !cableState().thunderboltUp()) return;
    const double now = parts_.clock.now();
    if (now - handBack_.changedAt < 10 || now - lastBridgeProbeAt_ < 2) return;
    const auto session = watchedSession_;
    if (!session || session->transportKind() != TransportKind::usbCable || !session->isStreaming()) return;
    if (policy_.userStopped || policy_.paused || policy_.screensAsleep || policy_.screenLocked) return;
    const auto lookup = makeLookup(*session);
    const auto bridge = bridgeAddressesByIndex();
    // With no USB addresses passed in, only bridge interfaces can match, and 0 seconds keeps
    // chooseTarget from its fallback. A miss therefore goes on to the remembered Thunderbolt pair.
    auto target = lookup.chooseTarget(lookupPeers_, bridge, {}, {}, false, 0);
    if (!target) target = lookup.directThunderboltTarget(lookupPeers_, bridge, {});
    if (!target || target->transport != TransportKind::thunderboltBridge) return;
    // Both answers must come from the same target, so a new one discards the first answer.
    if (target != bridgeProbeCandidate_) {
        handBack_.firstAnswer.reset();
        bridgeProbeCandidate_ = target;
    }
    lastBridgeProbeAt_ = now;
    bridgeProbeInFlight_ = true;
    const uint64_t generation = ++bridgeProbeGeneration_;
    // The callback may outlive this object, hence the weak pointer. The generation lets it
    // recognise a result that a later bridge change has made stale.
    std::weak_ptr<AutoConnect> weak = weak_from_this();
    const std::string sessionID = session->id();
    parts_.bridgeProber(target->receiver, target->local, 54321,
                        [weak, generation, sessionID, t = *target](bool answered) {
                            auto self = weak.lock();
                            if (!self || self->bridgeProbeGeneration_ != generation) return;
                            self->bridgeProbeInFlight_ = false;
                            self->bridgeProbeAnswered(answered, sessionID, t);
                        });
}

// Needs two good answers at least 2 s apart. With the bridge changed at 100 and a first answer at
// 110, one at 111.5 changes nothing and one at 112 confirms. A failure in between starts the count
// again. The session is checked once more because it may have ended or moved during the probe.
void AutoConnect::bridgeProbeAnswered(bool answered, const std::string& sessionID,
                                      const AutoConnectLookup::Target& target) {
    const double now = parts_.clock.now();
    if (!answered || now - handBack_.changedAt < 10) {
        handBack_.firstAnswer.reset();
        return;
    }
    if (!handBack_.firstAnswer) {
        handBack_.firstAnswer = now;
        return;
    }
    if (now - *handBack_.firstAnswer < 2 || !cableState().thunderboltUp() || !watchedSession_ ||
        watchedSession_->id() != sessionID || watchedSession_->transportKind() != TransportKind::usbCable ||
        !watchedSession_->isStreaming())
        return;
    bridgeProbeTarget_ = target;
    apply(AutoConnectPolicy::EventKind::linkConfirmed);
    linkInterrupted(LinkRecovery::Interruption::cable, "the Thunderbolt bridge answered twice after ten quiet seconds");
}

void AutoConnect::restartIfIdle() {
    const auto& p = policy_;
    const bool live = watchedSession_ && (watchedSession_->isConnected() || watchedSession_->isStreaming());
    // One false condition clears the count, so the idle time must be unbroken. Pending work counts
    // as busy, since it will act by itself.
    const bool idle = !attemptWatchdog_.pending && !retryWork_.pending && !stableWork_.pending && !linkWork_.pending &&
                      p.enabled && cableUp() && !p.userStopped && !p.paused && !p.screensAsleep && !p.screenLocked &&
                      !live && !lookup_ && !pairingBlock();
    if (!idle) {
        idleSamples_ = 0;
        idleSince_.reset();
        return;
    }
    idleSamples_ += 1;
    const double now = parts_.clock.now();
    if (!idleSince_) idleSince_ = now;
    // The first sample counts as zero, so with ticks 1 s apart the sixth one restarts. If ticks
    // come late, the elapsed time decides and fewer samples are enough.
    if (std::max<double>(idleSamples_ - 1, now - *idleSince_) < kIdleSeconds) return;
    idleSamples_ = 0;
    idleSince_.reset();
    const char* recovery = std::holds_alternative<LinkRecovery::None>(linkRecovery_.attempt)           ? "none"
                           : std::holds_alternative<LinkRecovery::Discovering>(linkRecovery_.attempt) ? "discovering"
                                                                                                      : "connecting";
    log(fmt::format("auto-connect was idle with the cable up for {} s: starting over (recovery {})",
                    static_cast<int64_t>(kIdleSeconds), recovery));
    // Cleared only after its name was read for the log. A security block ends here with no attempt
    // set; otherwise Discovering is in place before the policy is asked and is withdrawn if no
    // connect follows.
    linkRecovery_.attempt = LinkRecovery::None{};
    if (linkRecovery_.securityBlocked) return;
    linkRecovery_.attempt = LinkRecovery::Discovering{};
    auto actions = apply(AutoConnectPolicy::EventKind::startOver);
    if (!holdsConnect(actions)) linkRecovery_.attempt = LinkRecovery::None{};
    perform(actions, "idle with the cable up");
}

}  // namespace tarnwick
