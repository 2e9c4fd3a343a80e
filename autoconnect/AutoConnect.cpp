/*
 * Turns events into policy events through apply, and has perform log and carry out the actions the
 * policy returns. start hooks up the session, cable and standby watches and the first timers, and
 * linkInterrupted feeds a lost link into the same path. Timers and watch callbacks hold only weak
 * references, so none of them keeps the controller alive. The stored cable state, the policy and
 * the recovery attempt are shared by nearly all of these steps.
 */
#include "autoconnect/AutoConnect.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <fmt/format.h>

#include "discovery/CableReceiverDiscovery.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

namespace {

std::string actionText(const AutoConnectPolicy::Action& action) {
    switch (action.kind) {
        case AutoConnectPolicy::ActionKind::scheduleRetry:
            // The delay is cut to whole seconds for the log only: 2.9 reads "retry in 2 s", while
            // perform passes the full value on to scheduleRetry.
            return fmt::format("retry in {} s", static_cast<int64_t>(action.delay));
        case AutoConnectPolicy::ActionKind::connect: return "connect";
        case AutoConnectPolicy::ActionKind::disconnect: return "disconnect";
        case AutoConnectPolicy::ActionKind::cancelRetry: return "cancel retry";
    }
    return "connect";
}

}  // namespace

bool readAutoConnectOnCable(const UserDefaults& defaults) {
    return defaults.storedBool(kAutoConnectOnCableKey).value_or(true);
}

bool directThunderboltDialFromEnvironment(const std::string& value) { return value != "0"; }

// The constructor is private, so make_shared cannot reach it. The object must be owned by a
// shared_ptr before start or arm runs, or weak_from_this is empty and their callbacks do nothing.
std::shared_ptr<AutoConnect> AutoConnect::make(Parts parts) {
    return std::shared_ptr<AutoConnect>(new AutoConnect(std::move(parts)));
}

AutoConnect::AutoConnect(Parts parts) : parts_(std::move(parts)) {
    // The fallback must come before the setting is read, as that read dereferences the pointer.
    if (!parts_.defaults) parts_.defaults = UserDefaults::ephemeral();
    if (!parts_.wallClock) parts_.wallClock = [] { return 0.0; };
    policy_.enabled = readAutoConnectOnCable(*parts_.defaults);
    cableState_.set(startingCableState());
}

CableMonitor::State AutoConnect::startingCableState() {
    CableMonitor::State state;
    state.usbGate = true;
    return state;
}

// The discovery is shared and may outlive this object, so it is stopped here. Pending timers need
// no cancelling, since their weak reference no longer locks.
AutoConnect::~AutoConnect() {
    if (parts_.cableDiscovery) parts_.cableDiscovery->stop();
}

bool AutoConnect::checkMainQueue(const char* what) const {
    if (parts_.onMainQueue()) return true;
    autoConnectLog().fault("[autoconnect] {} called off the main queue: refused", what);
    assert(false && "auto-connect called off the main queue");
    return false;
}

void AutoConnect::log(const std::string& text) const {
    if (parts_.logSink) parts_.logSink(text);
    autoConnectLog().notice("[autoconnect] {}", text);
}

// The full text is the key, so a message with a changed number counts as new. A text logged at 100
// s is dropped at 159 s and logged again at 160 s; dropped calls do not extend the wait.
void AutoConnect::logThrottled(const std::string& text) {
    const double now = parts_.wallClock();
    auto it = guardLastLogged_.find(text);
    if (it != guardLastLogged_.end() && now < it->second + 60) return;
    guardLastLogged_[text] = now;
    log(text);
}

// Arming again replaces the earlier block: if the first arm took generation 1 and the second 2,
// the first block finds 2 when it fires and returns. The weak reference must be locked before slot
// is read, because slot points into this object.
void AutoConnect::arm(Work& work, double seconds, std::function<void(AutoConnect&)> block) {
    const uint64_t generation = ++work.generation;
    work.pending = true;
    std::weak_ptr<AutoConnect> weak = weak_from_this();
    Work* slot = &work;  // a field of this object, reached only while it lives
    parts_.clock.schedule(seconds, [weak, slot, generation, block = std::move(block)] {
        auto self = weak.lock();
        if (!self || slot->generation != generation || !slot->pending) return;
        // Cleared before the block runs, so the block can arm the same work again without its new
        // pending mark being wiped.
        slot->pending = false;
        block(*self);
    });
}

// The scheduled block still fires; the raised generation makes it return without acting.
void AutoConnect::cancel(Work& work) {
    ++work.generation;
    work.pending = false;
}

// Only asks the policy. Nothing is carried out until the caller passes the result to perform.
std::vector<AutoConnectPolicy::Action> AutoConnect::apply(AutoConnectPolicy::EventKind kind, bool value) {
    return policy_.handle({kind, value});
}

bool AutoConnect::preparing() const {
    const auto& p = policy_;
    return p.active && p.enabled && p.linkUp && !p.userStopped && !p.paused && !p.awaitingStableLink &&
           !p.screensAsleep && !p.screenLocked;
}

void AutoConnect::perform(const std::vector<AutoConnectPolicy::Action>& actions, const std::string& reason) {
    if (!checkMainQueue("perform")) return;
    // A lookup auto-connect started itself ends as soon as the policy no longer allows
    // preparation; one the person asked for is spared.
    if (lookup_ && !userRequestedLookup_ && !preparing()) {
        std::string blockers;
        for (const auto& b : policy_.blockers()) blockers += (blockers.empty() ? "" : ", ") + b;
        stopLookup(false, false);
        // The recovery was waiting for this lookup's result. Left in Discovering, it would keep
        // isBusy true with nothing under way.
        if (std::holds_alternative<LinkRecovery::Discovering>(linkRecovery_.attempt)) {
            linkRecovery_.attempt = LinkRecovery::None{};
            log("lookup cancelled without a connect during the recovery (preparation not allowed: " + blockers +
                "); the recovery's attempt ended");
        }
        policy_.active = false;
    }
    // Done before the empty-list return, so a batch without actions still updates the flag. With
    // the setting off the value is true whatever userStopped says.
    if (const bool waiting = policy_.enabled ? policy_.userStopped : true; waiting != waitingForUser_.get())
        waitingForUser_.set(waiting);
    if (actions.empty()) return;
    std::string listed;
    for (const auto& a : actions) listed += (listed.empty() ? "" : ", ") + actionText(a);
    log(reason + ": " + listed);
    for (const auto& a : actions) {
        switch (a.kind) {
            case AutoConnectPolicy::ActionKind::scheduleRetry: scheduleRetry(a.delay); break;
            case AutoConnectPolicy::ActionKind::connect: attempt(); break;
            case AutoConnectPolicy::ActionKind::disconnect: disconnect(); break;
            case AutoConnectPolicy::ActionKind::cancelRetry: cancel(retryWork_); break;
        }
    }
}

void AutoConnect::start() {
    if (!checkMainQueue("start")) return;
    if (parts_.testHost && !parts_.injectedAttempt) {
        log("a test copy of the app never auto-connects: not started (no cable, link or Bonjour watch)");
        return;
    }
    if (started_) return;
    started_ = true;
    std::weak_ptr<AutoConnect> weak = weak_from_this();
    sessionsWatch_ = parts_.service.watchSessions([weak] {
        if (auto self = weak.lock()) self->watchSession(self->parts_.service.firstSession());
    });
    if (parts_.monitor) {
        // The handler is set before the monitor starts, so a change reported during its start is
        // not lost.
        parts_.monitor->onChange = [weak](const CableMonitor::State& state) {
            if (auto self = weak.lock()) self->cableMonitorChanged(state);
        };
        parts_.monitor->start();
        cableState_.setIfChanged(parts_.monitor->state);
        // The state found at the start counts as the first change.
        arm(guideWork_, 5.0, [](AutoConnect& self) { self.cableSettled_.setIfChanged(true); });
    }
    if (parts_.watchStandbyLink)
        standbyLinkWatch_ = parts_.watchStandbyLink([weak] {
            if (auto self = weak.lock()) self->standbyLinkChanged();
        });
    arm(tickWork_, 1.0, [](AutoConnect& self) { self.cableTick(); });
    log("watching the cable (" + cableState().description() + "); auto-connect " + (policy_.enabled ? "on" : "off"));
    watchSession(parts_.service.firstSession());
    // The screens as they are now; what the policy answers is not acted on.
    apply(AutoConnectPolicy::EventKind::screensAsleepChanged, parts_.screensAreAsleep && parts_.screensAreAsleep());
    apply(AutoConnectPolicy::EventKind::screenLockedChanged, parts_.screenIsLocked && parts_.screenIsLocked());
    if (policy_.screensAsleep || policy_.screenLocked)
        log(std::string("starting with the screens ") + (policy_.screensAsleep ? "asleep" : "awake") +
            (policy_.screenLocked ? ", locked" : ""));
    lastUSBAllowed_ = usbAllowed();
    // Called directly rather than through cableMonitorChanged, which would mark the cable
    // unsettled and restart the timer armed above.
    cableStateChanged(cableState());
    parts_.sayMacState(policy_.screensAsleep, policy_.screenLocked, cableUp());
}

// Each change restarts the wait: changes at 0 s and 4 s leave the cable settled at 9 s.
void AutoConnect::cableMonitorChanged(const CableMonitor::State& state) {
    if (!checkMainQueue("cableMonitorChanged")) return;
    cableSettled_.setIfChanged(false);
    arm(guideWork_, 5.0, [](AutoConnect& self) { self.cableSettled_.setIfChanged(true); });
    cableStateChanged(state);
}

void AutoConnect::refresh() {
    if (!checkMainQueue("refresh")) return;
    if (parts_.monitor) parts_.monitor->refresh();
    cableStateChanged(parts_.monitor ? parts_.monitor->state : cableState());
}

void AutoConnect::setEnabled(bool enabled) {
    if (!checkMainQueue("setEnabled")) return;
    perform(apply(AutoConnectPolicy::EventKind::enabledChanged, enabled), enabled ? "setting on" : "setting off");
    if (enabled) {
        if (wasStreaming_) rememberStreamTarget();
        return;
    }
    // perform spares a lookup the person asked for, so switching the setting off must stop it
    // here. The recovery is cleared too, so that isBusy does not go on counting it.
    stopLookup(false, false);
    linkRecovery_.attempt = LinkRecovery::None{};
}

bool AutoConnect::cableUp() const {
    const auto s = cableState();
    const bool linked = s.thunderboltUp() || (s.usbAllowed() && !s.usbIPs.empty());
    if (linked) return true;
    for (const auto& [index, list] : currentUSBAddresses())
        if (!list.empty()) return true;
    return false;
}

// The first rule that applies wins: the Thunderbolt-only preference forbids USB, then a manual
// lookup with an unhealthy Thunderbolt link permits it. After Thunderbolt is lost with the USB
// setting off, USB opens once 3 s have passed, unless Thunderbolt is back: lost at 100.0, it is
// refused at 102.9 and allowed at 103.0.
bool AutoConnect::usbAllowed() const {
    if (parts_.service.prefersThunderboltOnly()) return false;
    if (manualUSBLookup_ && currentThunderboltHealth() != ThunderboltHealth::State::ok) return true;
    if (thunderboltLostAt_) {
        if (parts_.usbEnabled()) return true;
        if (cableState().thunderboltUp()) return false;
        const auto ms = static_cast<int64_t>((parts_.clock.now() - *thunderboltLostAt_) * 1000);
        return ms >= 3000;
    }
    return parts_.usbEnabled();
}

ThunderboltHealth::State AutoConnect::currentThunderboltHealth() const {
    using State = ThunderboltHealth::State;
    if (!cableState().peers.empty()) return cableState().thunderboltUp() ? State::ok : State::linkedWithoutIP;
    // Without peers a stored ok is out of date and becomes absent; other stored values, such as a
    // fault already found, are kept.
    return thunderboltHealth() == State::ok ? State::absent : thunderboltHealth();
}

bool AutoConnect::watchHoldsSession() const { return watchedSession_ && watchedSession_->watchOnIMacActive(); }

Subscription AutoConnect::watchPublished(std::function<void()> changed) {
    auto set = std::make_shared<SubscriptionSet>();
    // A generic lambda, because the published values have different types. The token's closure
    // shares the set, which keeps the subscriptions held until they are cleared.
    auto tell = [changed](const auto&) { changed(); };
    set->add(waitingForUser_.subscribe(tell));
    set->add(cableWakeState.subscribe(tell));
    set->add(iMacBusy.subscribe(tell));
    set->add(iMacAdvisesReplug.subscribe(tell));
    set->add(cableState_.subscribe(tell));
    set->add(cableSettled_.subscribe(tell));
    set->add(cableRepairSeconds_.subscribe(tell));
    set->add(thunderboltHealth_.subscribe(tell));
    set->add(quietThunderboltPort_.subscribe(tell));
    set->add(heldForIMacUpdate_.subscribe(tell));
    set->add(pairingBlock_.subscribe(tell));
    return Subscription([set] { set->clear(); });
}

NudgeHold::Probe AutoConnect::nudgeRecoveryProbe() const { return {isBusy(), !cableState().usbIPs.empty()}; }

bool AutoConnect::isBusy() const {
    return lookup_.has_value() || attemptWatchdog_.pending || retryWork_.pending ||
           !std::holds_alternative<LinkRecovery::None>(linkRecovery_.attempt);
}

void AutoConnect::linkInterrupted(LinkRecovery::Interruption interruption, const std::string& reason) {
    if (watchHoldsSession() || (watchedSession_ && watchedSession_->watchHoldsReconnect())) return;
    // Indexed by the enum's numeric value, so the names must stay in the order of
    // LinkRecovery::Interruption.
    static const char* names[] = {"cable", "wake", "bridgeReset", "addressChange"};
    const char* name = names[static_cast<int>(interruption)];
    const auto actions = linkRecovery_.noteInterruption(interruption);
    // Only a leading Discover action begins new work here. Any other answer leaves the running
    // recovery to finish, so a second interruption does not start a second dial.
    const bool discover = !actions.empty() && std::holds_alternative<LinkRecovery::Discover>(actions.front());
    if (!discover) {
        log(fmt::format("link interruption ({}) folded into the recovery that is already running", name));
        return;
    }
    log(fmt::format("link interrupted ({}): {}", name, reason));
    if (watchedSession_ && (watchedSession_->isConnected() || watchedSession_->isStreaming())) {
        watchedSession_->teardown();
        sessionStateChanged();
        // Handling the teardown may already have moved the recovery on to connecting; restarting
        // the policy as well would dial twice.
        if (std::holds_alternative<LinkRecovery::Connecting>(linkRecovery_.attempt)) return;
    }
    auto restart = apply(AutoConnectPolicy::EventKind::restart);
    const bool connects = std::any_of(restart.begin(), restart.end(), [](const auto& a) {
        return a.kind == AutoConnectPolicy::ActionKind::connect;
    });
    // If the policy does not answer with a connect, no dial will finish this recovery, so it is
    // ended before perform runs. perform is still called, to carry out the other actions and
    // update waitingForUser_.
    if (!connects) linkRecovery_.attempt = LinkRecovery::None{};
    perform(restart, reason);
}

}  // namespace tarnwick
