/*
 * Turns one event at a time into flag changes and the actions that follow. handle dispatches,
 * giving the link, screen and refusal events handlers of their own, and each connect except the
 * one for connectNow comes out of connectIf, whose callers spell out the conditions. active and
 * retryPending are raised as the action is returned, on the assumption that the caller carries it
 * out. A timer set for scheduleRetry has to come back as retryDue, or retryPending can stay set
 * and hold off the connects that test it.
 */
#include "autoconnect/AutoConnectPolicy.hpp"

#include <fmt/format.h>

namespace tarnwick {

using Action = AutoConnectPolicy::Action;
using EventKind = AutoConnectPolicy::EventKind;

// The wait stops growing at 30 s from the fifth failure on; zero or a negative count gives no
// wait.
double AutoConnectPolicy::retryDelay(int failures) {
    if (failures <= 0) return 0;
    switch (failures) {
        case 1: return 2;
        case 2: return 4;
        case 3: return 8;
        case 4: return 15;
        default: return 30;
    }
}

// The count goes up even when no retry may be scheduled. With failures at 2, the call makes it 3
// and asks for 8 s. Sleeping or locked screens are not tested here; retryDue tests them when the
// timer fires.
std::vector<Action> AutoConnectPolicy::recordFailure() {
    failures += 1;
    if (enabled && linkUp && !userStopped && !paused && !retryPending) {
        retryPending = true;
        return {Action::scheduleRetry(retryDelay(failures))};
    }
    return {};
}

std::vector<Action> AutoConnectPolicy::cancelIfPending() {
    if (!retryPending) return {};
    retryPending = false;
    return {Action::cancelRetry()};
}

std::vector<Action> AutoConnectPolicy::connectIf(bool guard) {
    if (!guard) return {};
    active = true;
    return {Action::connect()};
}

std::vector<Action> AutoConnectPolicy::onLinkChanged(bool up) {
    // A repeated report changes nothing, so the resets below run only on a real down-to-up edge.
    // That edge forgives a user stop, a pause and both counters; going down keeps them.
    if (up == linkUp) return {};
    linkUp = up;
    if (!up) {
        auto actions = cancelIfPending();
        if (active) actions.push_back(Action::disconnect());
        active = false;
        return actions;
    }
    userStopped = paused = awaitingStableLink = false;
    failures = refusals = 0;
    return connectIf(enabled && !active && !retryPending && !screensAsleep && !screenLocked);
}

std::vector<Action> AutoConnectPolicy::onScreensAsleep(bool asleep) {
    if (asleep) {
        if (screensAsleep) return {};
        screensAsleep = true;
        return cancelIfPending();
    }
    // Waking the screens also lifts a pause, even if no sleep was recorded. A retry still pending
    // holds the connect back here and can make it when it comes due.
    if (!screensAsleep && !paused) return {};
    screensAsleep = paused = false;
    failures = 0;
    return connectIf(enabled && linkUp && !userStopped && !awaitingStableLink && !active && !retryPending &&
                     !screenLocked);
}

std::vector<Action> AutoConnectPolicy::onScreenLocked(bool locked) {
    if (locked) {
        if (screenLocked) return {};
        screenLocked = true;
        return cancelIfPending();
    }
    if (!screenLocked && !paused) return {};
    screenLocked = paused = false;
    failures = 0;
    return connectIf(enabled && linkUp && !userStopped && !awaitingStableLink && !active && !retryPending &&
                     !screensAsleep);
}

std::vector<Action> AutoConnectPolicy::onRefused() {
    if (!active) return {};
    active = false;
    refusals += 1;
    // The first 30 refusals in a row ask for a retry after 1 s and leave failures alone. From the
    // 31st on they count as failures, so with failures at 0 the waits become 2 s, then 4 s.
    if (refusals >= 31) return recordFailure();
    if (enabled && linkUp && !userStopped && !paused && !retryPending) {
        retryPending = true;
        return {Action::scheduleRetry(1)};
    }
    return {};
}

std::vector<Action> AutoConnectPolicy::handle(Event event) {
    const bool b = event.value;
    switch (event.kind) {
        case EventKind::enabledChanged:
            enabled = b;
            if (!b) return cancelIfPending();
            paused = awaitingStableLink = false;
            return connectIf(linkUp && !userStopped && !active && !retryPending && !screensAsleep && !screenLocked);
        case EventKind::linkChanged:
            return onLinkChanged(b);
        case EventKind::sessionEnded:
            // True means the person stopped it: within this class userStopped then holds until the
            // link comes up anew or a session comes up. Toggling enabled does not clear it.
            if (b) {
                active = false;
                userStopped = true;
                return cancelIfPending();
            }
            if (!active) return {};
            active = false;
            return recordFailure();
        case EventKind::screensAsleepChanged:
            return onScreensAsleep(b);
        case EventKind::screenLockedChanged:
            return onScreenLocked(b);
        case EventKind::connectNow:
            // Bypasses the guards, even enabled and userStopped, and leaves those flags as they
            // are. No cancelRetry is returned; a retryDue arriving during the attempt finds active
            // set and connects nothing.
            failures = refusals = 0;
            active = true;
            retryPending = false;
            return {Action::connect()};
        case EventKind::linkConfirmed:
            linkUp = true;
            awaitingStableLink = false;
            return {};
        case EventKind::linkBackUnsteady:
            // Up but held: the connect waits for linkSteady, which answers only while
            // awaitingStableLink is set.
            if (!linkUp) linkUp = awaitingStableLink = true;
            return {};
        case EventKind::linkSteady:
            if (!(linkUp && awaitingStableLink)) return {};
            awaitingStableLink = false;
            return connectIf(enabled && !userStopped && !paused && !active && !retryPending && !screensAsleep &&
                             !screenLocked);
        case EventKind::restart: {
            active = retryPending = false;
            failures = refusals = 0;
            // The cancel comes first, whether or not a retry was pending, so an old timer does not
            // run on into the new attempt.
            std::vector<Action> actions{Action::cancelRetry()};
            for (const auto& a : connectIf(enabled && linkUp && !userStopped && !paused && !awaitingStableLink &&
                                           !screensAsleep && !screenLocked))
                actions.push_back(a);
            return actions;
        }
        case EventKind::sessionUp:
            failures = refusals = 0;
            userStopped = paused = awaitingStableLink = false;
            active = true;
            return cancelIfPending();
        case EventKind::sessionLost: {
            if (!active) return {};
            active = false;
            auto actions = connectIf(enabled && linkUp && !userStopped && !paused && !awaitingStableLink &&
                                     !retryPending && !screensAsleep && !screenLocked);
            // An empty list means the immediate reconnect was not allowed, so the loss counts as a
            // failure and may still earn a delayed retry.
            return actions.empty() ? recordFailure() : actions;
        }
        case EventKind::noStream: {
            if (!active) return {};
            active = false;
            std::vector<Action> actions{Action::disconnect()};
            for (const auto& a : recordFailure()) actions.push_back(a);
            return actions;
        }
        case EventKind::retryDue:
            retryPending = false;
            return connectIf(enabled && linkUp && !userStopped && !paused && !awaitingStableLink && !active &&
                             !screensAsleep && !screenLocked);
        case EventKind::pause:
            active = false;
            paused = true;
            return cancelIfPending();
        case EventKind::refused:
            return onRefused();
        case EventKind::attemptDropped:
            // Neither counter moves and no retry is scheduled, unlike an attempt that failed.
            active = false;
            return {};
        case EventKind::startOver:
            active = retryPending = awaitingStableLink = false;
            return connectIf(enabled && linkUp && !userStopped && !paused && !screensAsleep && !screenLocked);
    }
    return {};
}

std::vector<std::string> AutoConnectPolicy::blockers() const {
    std::vector<std::string> out;
    if (!active) out.emplace_back("not active");
    if (!enabled) out.emplace_back("disabled");
    if (!linkUp) out.emplace_back("link down");
    if (userStopped) out.emplace_back("user stopped");
    if (paused) out.emplace_back("paused");
    if (awaitingStableLink) out.emplace_back("awaiting a steady link");
    if (screensAsleep) out.emplace_back("screens asleep");
    if (screenLocked) out.emplace_back("screen locked");
    return out;
}

std::string toString(AutoConnectPolicy::ActionKind kind) {
    switch (kind) {
        case AutoConnectPolicy::ActionKind::scheduleRetry: return "scheduleRetry";
        case AutoConnectPolicy::ActionKind::connect: return "connect";
        case AutoConnectPolicy::ActionKind::disconnect: return "disconnect";
        case AutoConnectPolicy::ActionKind::cancelRetry: return "cancelRetry";
    }
    return "connect";
}

std::string toString(const AutoConnectPolicy::Action& action) {
    if (action.kind == AutoConnectPolicy::ActionKind::scheduleRetry) return fmt::format("scheduleRetry({:g})", action.delay);
    return toString(action.kind);
}

}  // namespace tarnwick
