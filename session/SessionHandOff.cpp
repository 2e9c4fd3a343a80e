/*
 * Reacts to a session's stream starting or stopping and to the lid closing or opening, and keeps
 * the display mode right across both. A mode that cannot be applied yet waits either in the
 * session's wiring, as the mode to restore after the lid, or in the port, as iMac-only pending for
 * a session ID. When streaming starts, the waiting modes are moved along in a fixed order that
 * ends with applyPendingIMacOnly. The window layout keeper and the lid override are optional, so
 * calls to them are guarded.
 */
#include "session/SessionHandOff.hpp"

#include <utility>

#include "discovery/LastConnected.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionWindowLayout.hpp"

namespace tarnwick {

namespace {

const Log& handOffLog() {
    static const Log log("session");
    return log;
}

constexpr const char* kChosenLine = "[imac-only] chosen: on once the iMac streams in Extend";

}  // namespace

// The lid override's closures hold a weak reference to a shared cell with this object's address.
// They check both the cell and the address in it, because the cell still exists while the
// destructor runs.
SessionHandOff::SessionHandOff(DisplaySenderSession& session)
    : session_(session), self_(std::make_shared<SessionHandOff*>(this)) {
    std::weak_ptr<SessionHandOff*> weak = self_;
    SessionLidActions actions;
    actions.currentDisplayMode = [weak] {
        auto self = weak.lock();
        // The answer once the hand-off is gone: Extend here, and off for the input role below.
        return self && *self ? (*self)->currentDisplayMode() : DisplayMode::extend;
    };
    actions.inputControlRole = [weak] {
        auto self = weak.lock();
        return self && *self ? (*self)->session_.pointer.inputControlRole.get() : InputControlRole::off;
    };
    // The lid's own changes of the role are not the person's choice: they are applied, not remembered.
    actions.setInputControlRole = [weak](InputControlRole role) {
        if (auto self = weak.lock(); self && *self) (*self)->session_.applyInputControlRole(role);
    };
    actions.applyLidState = [weak](bool closed, std::optional<DisplayMode> remembered) {
        if (auto self = weak.lock(); self && *self) (*self)->applyLidState(closed, remembered);
    };
    // The port may give no lid override, so later uses check for null.
    lidOverride_ = port().makeLidOverride(std::move(actions));
}

// The address is cleared first, so a call the lid override makes while it is being released finds
// nothing to act on. The window layout keeper is stopped explicitly because it is shared and could
// outlive this object.
SessionHandOff::~SessionHandOff() {
    *self_ = nullptr;
    lidOverride_.reset();
    if (windowLayout_) windowLayout_->stopAll();
}

void SessionHandOff::prepareWindowLayout(const std::string& key, bool allowed) {
    if (!allowed) {
        if (windowLayout_) windowLayout_->stopAll();
        windowLayout_.reset();
        windowLayoutKey_.clear();
        return;
    }
    // The keeper is kept while the key stays the same, so a capture restart for the same receiver
    // display does not lose its state. Another key stops the old keeper before the new one is
    // made.
    if (!windowLayout_ || windowLayoutKey_ != key) {
        if (windowLayout_) windowLayout_->stopAll();
        windowLayout_ = port().makeWindowLayout(key);
        // With no keeper made, the key stays empty and the next call tries again.
        windowLayoutKey_ = windowLayout_ ? key : std::string();
        if (!windowLayout_) return;
        // A new keeper has missed earlier lid events, so it is told the present state before it
        // loads its snapshot.
        windowLayout_->lidChanged(lidReportsClosed());
    }
    windowLayout_->reloadSnapshot();
}

void SessionHandOff::windowLayoutDisplayReady(uint32_t display) {
    // Zero means there is no virtual display.
    if (!windowLayout_ || display == 0) return;
    // The arrangement is ready only once the display joined the desktop: the
    // join tells the keeper then (windowLayoutArrangementApplied).
    windowLayout_->displayAppeared(display);
}

void SessionHandOff::windowLayoutArrangementApplied() {
    if (windowLayout_) windowLayout_->arrangementApplied();
}

void SessionHandOff::windowLayoutLeaving() {
    if (windowLayout_) windowLayout_->displayLeaving();
}

void SessionHandOff::windowLayoutGone() {
    if (windowLayout_) windowLayout_->awaitDisplayReturn(true);
}

void SessionHandOff::windowLayoutWillSleep() {
    if (windowLayout_) windowLayout_->takeSnapshot();
}

void SessionHandOff::windowLayoutDisplaysChanged() {
    if (windowLayout_) windowLayout_->displaysChanged();
}

void SessionHandOff::endLidOverride() {
    if (lidOverride_) lidOverride_->end();
}

bool SessionHandOff::lidOverrideActive() const { return lidOverride_ && lidOverride_->isActive(); }

// Without an active override the role is not kept here, as no lid opening is going to put it back.
void SessionHandOff::rememberRoleForLid(InputControlRole role) {
    if (lidOverride_ && lidOverride_->isActive()) lidOverride_->rememberRole(role);
}

std::optional<InputControlRole> SessionHandOff::roleRememberedForLid() const {
    return lidOverride_ ? lidOverride_->previousRole() : std::nullopt;
}

// Joins three sources under one subscription: the lid counter, the capture source and the
// iMac-only controller. The returned closure owns the set, so clearing it ends all three together.
Subscription SessionHandOff::watchDisplayMode(std::function<void()> changed) {
    auto set = std::make_shared<SubscriptionSet>();
    auto tell = [changed](const auto&) { changed(); };
    set->add(lidChanges_.subscribe(tell));
    set->add(session_.capture.captureSource.subscribe(tell));
    set->add(port().watchIMacOnly(changed));
    return Subscription([set] { set->clear(); });
}

void SessionHandOff::forgetModeAfterLid() {
    // Watchers are told only if a mode was really remembered; with none the display mode has not
    // changed.
    if (std::exchange(session_.wiring.modeToRestoreAfterLid, std::nullopt)) tellDisplayModeChanged();
}

// The number itself has no meaning. Raising it gives the watchers a new value for each change.
void SessionHandOff::tellDisplayModeChanged() { lidChanges_.set(lidChanges_.get() + 1); }

const SessionHandOffPort& SessionHandOff::port() const { return session_.host().neighbours.services.handOff; }

// Without a lid override the lid counts as open, so the modes that wait for an open lid are not
// held back.
bool SessionHandOff::lidReportsClosed() const { return lidOverride_ && lidOverride_->lidClosed(); }

// An empty ID matches no session, so "nobody has iMac-only" is never taken for this one.
bool SessionHandOff::servesThisSession(const std::optional<std::string>& sessionID) const {
    return sessionID && *sessionID == session_.wiring.id;
}

void SessionHandOff::markPending() {
    port().setIMacOnlyPendingFor(session_.wiring.id);
    handOffLog().info("{}", kChosenLine);
}

void SessionHandOff::streamingDidChange(bool wasStreaming) {
    auto& link = session_.link;
    const bool streaming = link.isStreaming.get();
    // Runs before the early return, so the injection state is refreshed even when the flag was set
    // to the value it had.
    session_.host().neighbours.input.updateInjectionState(link.isConnected.get(), streaming);
    if (streaming == wasStreaming) return;

    LastConnected::Session record;
    record.pairingRecordID = session_.wiring.pairingRecordID;
    record.transportKind = link.transportKind.get();
    if (const auto& profile = session_.receiver.activeProfile) {
        record.hasProfile = true;
        if (profile->capability) record.profileModel = profile->capability->model;
        record.panelWidth = profile->panelWidth;
        record.panelHeight = profile->panelHeight;
    }
    // Recorded at the start and at the end of a stream, so the stored time covers both.
    LastConnected::record(record, wallClockSeconds(), *session_.host().defaults);

    const SessionHandOffPort& p = port();
    // A stop during a capture restart is marked as such, so the lid override and the drive
    // listener can tell a short gap from a real end.
    const bool restarting =
        !streaming && (session_.capture.captureRestarts.inProgress || session_.capture.softRestartUnderway);
    if (lidOverride_) lidOverride_->sessionStreamingChanged(streaming, restarting);
    if (windowLayout_) windowLayout_->streamingChanged(streaming);
    if (streaming) {
        // The order matters: the first two calls can leave iMac-only pending for this session, and
        // the third applies whatever is pending. Run earlier, it would find nothing to do.
        resumeModeAfterLid();
        reapplyRestoredIMacOnly();
        applyPendingIMacOnly(pendingTries);
        session_.startLinkPathMonitor();
    } else {
        // Iron rule of ownership: iMac-only is turned off only if it belongs to this session, so
        // another session's stays on.
        if (servesThisSession(p.iMacOnlySessionID())) p.turnIMacOnlyOff("the stream stopped");
        // While the status is vpnBlocked the path monitor is kept running although the stream has
        // stopped.
        if (link.statusState.kind != DisplaySenderStatusState::Case::vpnBlocked) link.linkPathMonitor.reset();
    }
    if (link.onStreamingChanged) link.onStreamingChanged();
    p.driveStreamingChanged({session_.wiring.pairingRecordID, streaming, link.transportKind.get(), link.receiverIP.get(),
                             link.localInterfaceIP.get(), restarting});
}

// Called when a stream starts and when the lid opens, since either can be the last condition to be
// met. Each early return leaves the remembered mode in place for the next call.
void SessionHandOff::resumeModeAfterLid() {
    const SessionHandOffPort& p = port();
    if (lidReportsClosed()) return;
    if (!p.iMacOnlyMayResumeAfterLid()) return;
    auto& remembered = session_.wiring.modeToRestoreAfterLid;
    // An unknown answer waits just like "offline": only a definite true goes on.
    if (!session_.link.isStreaming.get() || !remembered) return;
    // The lid is open but the built-in panel is not back yet: kept for the next call.
    if (p.builtInDisplayOnline() != std::optional<bool>(true)) return;
    // Cleared before it is applied, so a second call cannot apply it again. A remembered Extend
    // needs no further step.
    const DisplayMode mode = *std::exchange(remembered, std::nullopt);
    tellDisplayModeChanged();
    const uint32_t displayID = session_.host().neighbours.streaming.virtualDisplayID();
    if (mode == DisplayMode::mirror) {
        if (displayID != 0) p.scheduleMirrorRecovery(displayID);
    } else if (mode == DisplayMode::imacOnly) {
        // iMac-only needs an extended desktop and an existing virtual display. If either is
        // missing it is marked pending, and on a stream start applyPendingIMacOnly picks it up
        // right after.
        if (session_.capture.captureSource.get() == DisplayCaptureSource::extendedDesktop && displayID != 0)
            p.turnIMacOnlyOn(displayID, session_.wiring.id);
        else
            markPending();
    }
}

void SessionHandOff::reapplyRestoredIMacOnly() {
    // The flag is used up by the first stream start, so later restarts do not bring the restored
    // choice back.
    if (!std::exchange(session_.wiring.restoredIMacOnly, false)) return;
    markPending();
}

// Checks now and then again every 0.5 s while tries remain. From 40 tries the last check comes
// about 20 s after the first. A closed lid, a stopped stream or a pending ID that is no longer
// this session's ends the chain early.
void SessionHandOff::applyPendingIMacOnly(int tries) {
    const SessionHandOffPort& p = port();
    if (lidReportsClosed()) return;
    if (!servesThisSession(p.iMacOnlyPendingFor()) || !session_.link.isStreaming.get()) return;
    const uint32_t displayID = session_.host().neighbours.streaming.virtualDisplayID();
    if (session_.capture.captureSource.get() == DisplayCaptureSource::extendedDesktop && displayID != 0) {
        if (servesThisSession(p.iMacOnlyPendingFor())) p.turnIMacOnlyOn(displayID, session_.wiring.id);
        return;
    }
    if (tries <= 0) return;
    // The scheduled retry holds a weak reference, so it neither keeps the hand-off alive nor
    // touches it after its end.
    std::weak_ptr<SessionHandOff*> weak = self_;
    session_.host().mainQueue->asyncAfter(pendingRetryDelay, [weak, tries] {
        if (auto self = weak.lock(); self && *self) (*self)->applyPendingIMacOnly(tries - 1);
    });
}

DisplayMode SessionHandOff::currentDisplayMode() const {
    const SessionHandOffPort& p = port();
    // Waiting counts as iMac-only too: a pending or remembered choice is reported before it takes
    // effect. Without this the mode would read as Extend until the display is ready.
    if (lidOverrideActive() || session_.wiring.modeToRestoreAfterLid == DisplayMode::imacOnly ||
        servesThisSession(p.iMacOnlySessionID()) || servesThisSession(p.iMacOnlyPendingFor()))
        return DisplayMode::imacOnly;
    return session_.capture.captureSource.get() == DisplayCaptureSource::extendedDesktop ? DisplayMode::extend
                                                                                          : DisplayMode::mirror;
}

void SessionHandOff::applyLidState(bool lidClosed, std::optional<DisplayMode> previousMode) {
    const SessionHandOffPort& p = port();
    if (windowLayout_) windowLayout_->lidChanged(lidClosed);
    // Stored before resumeModeAfterLid, which reads it. An empty value replaces an older
    // remembered mode.
    session_.wiring.modeToRestoreAfterLid = previousMode;
    if (!lidClosed) {
        resumeModeAfterLid();
    } else if (previousMode == DisplayMode::imacOnly) {
        // The pending mark is dropped as the remembered mode now carries the choice;
        // resumeModeAfterLid brings it back after the lid opens.
        p.setIMacOnlyPendingFor(std::nullopt);
        if (p.iMacOnlyIsOn()) {
            // The suspension comes before the switch-off, so iMac-only is already marked as held
            // for the lid when it goes off.
            p.suspendIMacOnlyForLid();
            p.turnIMacOnlyOff("lid closed");
        }
    }
    // Told in both directions, after the wiring and iMac-only have changed, so watchers can read
    // the new mode.
    tellDisplayModeChanged();
}

}  // namespace tarnwick
