// The decision core of auto-connect: each event's rule as a table of cases.

#include <gtest/gtest.h>

#include "autoconnect/AutoConnectPolicy.hpp"

namespace tarnwick {
namespace {

using P = AutoConnectPolicy;
using A = AutoConnectPolicy::Action;
using E = AutoConnectPolicy::EventKind;

// The state in which a connect is allowed: enabled, link up and nothing holding it back. Cases
// copy it and change one flag, so a withheld connect points to that flag.
P ready() {
    P p;
    p.enabled = true;
    p.linkUp = true;
    return p;
}

// A dial is under way and a retry is waiting, which is what lets a case show whether its event
// cancels the retry.
P activeWithRetry() {
    P p = ready();
    p.active = true;
    p.retryPending = true;
    return p;
}

TEST(AutoConnectPolicy, EventRules) {
    struct Case {
        const char* name;
        P before;
        P::Event event;
        std::vector<A> actions;
    };
    // The link is down by default, so this policy needs only the switch on to be one link-up away
    // from connecting.
    P idleDown;
    idleDown.enabled = true;
    P stopped = ready();
    stopped.userStopped = true;
    P paused = ready();
    paused.paused = true;
    P notActive = ready();
    P locked = ready();
    locked.screenLocked = true;
    P asleep = ready();
    asleep.screensAsleep = true;
    P active = ready();
    active.active = true;
    // Copied from the active policy after its flag was set, so it differs from it in the link
    // alone.
    P linkDownActive = active;
    linkDownActive.linkUp = false;
    P unsteady = ready();
    unsteady.awaitingStableLink = true;
    // The second member of an event is the new value of the flag, or for sessionEnded whether the
    // person ended the session. Cancelling a retry and connecting are judged apart: a restart
    // while the screen is locked still cancels the retry, but gives no connect.
    const std::vector<Case> cases = {
        {"link up with the guard", idleDown, {E::linkChanged, true}, {A::connect()}},
        {"link up when already up", stopped, {E::linkChanged, true}, {}},
        {"link down while active with a retry", activeWithRetry(), {E::linkChanged, false},
         {A::cancelRetry(), A::disconnect()}},
        {"disabling never disconnects", active, {E::enabledChanged, false}, {}},
        {"enabling resumes a pause", paused, {E::enabledChanged, true}, {A::connect()}},
        {"pause gives no disconnect", active, {E::pause}, {}},
        {"restart without a retry", notActive, {E::restart}, {A::cancelRetry(), A::connect()}},
        {"restart while locked", locked, {E::restart}, {A::cancelRetry()}},
        {"no stream with the link down", linkDownActive, {E::noStream}, {A::disconnect()}},
        {"no stream with the link up", active, {E::noStream}, {A::disconnect(), A::scheduleRetry(2)}},
        {"screens wake when not asleep", notActive, {E::screensAsleepChanged, false}, {}},
        {"screens wake", asleep, {E::screensAsleepChanged, false}, {A::connect()}},
        {"unlock", locked, {E::screenLockedChanged, false}, {A::connect()}},
        {"lock with a retry", activeWithRetry(), {E::screenLockedChanged, true}, {A::cancelRetry()}},
        {"session ended by itself while idle", notActive, {E::sessionEnded, false}, {}},
        {"session ended by itself", active, {E::sessionEnded, false}, {A::scheduleRetry(2)}},
        {"session ended by the person", activeWithRetry(), {E::sessionEnded, true}, {A::cancelRetry()}},
        {"session lost reconnects", active, {E::sessionLost}, {A::connect()}},
        {"steady link", unsteady, {E::linkSteady}, {A::connect()}},
        {"steady link without waiting", notActive, {E::linkSteady}, {}},
        {"retry due", notActive, {E::retryDue}, {A::connect()}},
        {"retry due while unsteady", unsteady, {E::retryDue}, {}},
        {"start over", active, {E::startOver}, {A::connect()}},
        {"connect now ignores the guard", locked, {E::connectNow}, {A::connect()}},
    };
    for (const auto& c : cases) {
        // handle() changes the policy, so each case works on a copy. Comparing vectors also checks
        // the order, for example cancelRetry before disconnect.
        P p = c.before;
        EXPECT_EQ(p.handle(c.event), c.actions) << c.name;
    }
}

TEST(AutoConnectPolicy, LinkUpWhileUpChangesNothing) {
    P p = ready();
    // Both flags are set so that a repeated link-up which cleared either would show in the
    // comparison of the whole policy.
    p.userStopped = p.paused = true;
    const P before = p;
    EXPECT_TRUE(p.handle({E::linkChanged, true}).empty());
    EXPECT_EQ(p, before);
}

TEST(AutoConnectPolicy, RefusalsRetryEverySecondThenBackOff) {
    P p = ready();
    for (int i = 1; i <= 30; ++i) {
        p.active = true;
        // Thirty refusals in a row are each answered with a 1 s retry. The retryDue that follows
        // uses up the pending retry before the next refusal arrives.
        ASSERT_EQ(p.handle({E::refused}), std::vector<A>{A::scheduleRetry(1)}) << i;
        EXPECT_EQ(p.handle({E::retryDue}), std::vector<A>{A::connect()});
    }
    // Refusals have a count of their own; thirty of them leave the failure count, and so its
    // back-off, untouched.
    EXPECT_EQ(p.failures, 0);
    // Refusal 31 waits 2 s, 32 waits 4 s, 33 waits 8 s, 34 waits 15 s, and from 35 on the delay
    // stays at 30 s.
    const double expected[] = {2, 4, 8, 15, 30, 30};
    for (double delay : expected) {
        ASSERT_EQ(p.handle({E::refused}), std::vector<A>{A::scheduleRetry(delay)}) << p.refusals;
        EXPECT_EQ(p.handle({E::retryDue}), std::vector<A>{A::connect()});
    }
}

TEST(AutoConnectPolicy, FailureWithARetryPendingCountsButSchedulesNothing) {
    P p = activeWithRetry();
    // The waiting retry already covers this failure, so a second one must not be scheduled. The
    // count still rises, and a later back-off starts from it.
    EXPECT_TRUE(p.recordFailure().empty());
    EXPECT_EQ(p.failures, 1);
}

TEST(AutoConnectPolicy, BackOffTable) {
    // Zero and negative counts give no delay, and anything from five failures up stays at 30 s, so
    // the lookup has to clamp at both ends.
    const std::vector<std::pair<int, double>> table = {{-1, 0}, {0, 0}, {1, 2}, {2, 4}, {3, 8}, {4, 15}, {5, 30}, {9, 30}};
    for (auto [failures, delay] : table) EXPECT_EQ(P::retryDelay(failures), delay) << failures;
}

TEST(AutoConnectPolicy, Blockers) {
    P initial;
    initial.enabled = true;
    EXPECT_EQ(initial.blockers(), (std::vector<std::string>{"not active", "link down"}));
    // enabled is left at its default, which is off, so "disabled" appears without being set. Text
    // and order are both compared.
    P all;
    all.userStopped = all.paused = all.awaitingStableLink = all.screensAsleep = all.screenLocked = true;
    EXPECT_EQ(all.blockers(), (std::vector<std::string>{"not active", "disabled", "link down", "user stopped", "paused",
                                                        "awaiting a steady link", "screens asleep", "screen locked"}));
}

}  // namespace
}  // namespace tarnwick
