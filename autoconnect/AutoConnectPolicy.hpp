#pragma once
// The decision core of auto-connect: a handful of flags and two counters. Each
// event in gives an ordered list of actions out (connect, disconnect, schedule
// a retry, cancel it); no I/O, no timers, no clocks. The controller keeps one
// value and carries the actions out in order, on the main queue.

#include <string>
#include <vector>

namespace tarnwick {

struct AutoConnectPolicy {
    enum class ActionKind { scheduleRetry, connect, disconnect, cancelRetry };
    struct Action {
        ActionKind kind = ActionKind::connect;
        double delay = 0;  // scheduleRetry only
        bool operator==(const Action& other) const {
            return kind == other.kind && (kind != ActionKind::scheduleRetry || delay == other.delay);
        }
        static Action scheduleRetry(double seconds) { return {ActionKind::scheduleRetry, seconds}; }
        static Action connect() { return {ActionKind::connect, 0}; }
        static Action disconnect() { return {ActionKind::disconnect, 0}; }
        static Action cancelRetry() { return {ActionKind::cancelRetry, 0}; }
    };

    enum class EventKind {
        enabledChanged, linkChanged, sessionEnded, screensAsleepChanged, screenLockedChanged,
        connectNow, linkConfirmed, linkBackUnsteady, linkSteady, restart, sessionUp, sessionLost,
        noStream, retryDue, pause, refused, attemptDropped, startOver
    };
    struct Event {
        EventKind kind;
        bool value = false;  // the payload of the five events that carry one
    };

    bool enabled = false;
    bool linkUp = false;
    bool userStopped = false;
    bool paused = false;
    bool awaitingStableLink = false;
    bool active = false;
    bool retryPending = false;
    int failures = 0;
    bool screensAsleep = false;
    bool screenLocked = false;
    int refusals = 0;

    bool operator==(const AutoConnectPolicy&) const = default;

    std::vector<Action> handle(Event event);
    // The failure step: counts a failure and schedules the back-off retry when allowed.
    std::vector<Action> recordFailure();
    static double retryDelay(int failures);
    // Why nothing is being attempted, in a fixed order.
    std::vector<std::string> blockers() const;

private:
    std::vector<Action> cancelIfPending();
    // Sets `active` and answers [connect] when every condition holds.
    std::vector<Action> connectIf(bool guard);
    std::vector<Action> onLinkChanged(bool up);
    std::vector<Action> onScreensAsleep(bool asleep);
    std::vector<Action> onScreenLocked(bool locked);
    std::vector<Action> onRefused();
};

std::string toString(AutoConnectPolicy::ActionKind kind);
std::string toString(const AutoConnectPolicy::Action& action);

}  // namespace tarnwick
