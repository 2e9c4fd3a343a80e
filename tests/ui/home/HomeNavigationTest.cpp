/*
 * Checks how the home window decides what to show. homeDestination turns a selection, the session
 * facts and the navigator's remembered pages into a destination; applyHomeEntry goes the other
 * way, from a destination to a selection, and updates the navigator as it does so. HomeNavigator
 * carries the state between calls: pages, disclosed rows, the pending selection and the times
 * sessions stopped being live. Each test builds its own objects, but inside a test the later
 * checks rest on what earlier calls left behind.
 */
#include "ui/home/HomeNavigation.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace tarnwick {
namespace {

using D = HomeDestination;
using S = HomeSelection;

TEST(HomeNavigationTest, DestinationOfEachSelection) {
    HomeNavigator nav;
    // Session 2 gets a remembered page and session 4 none, so the two active sessions show both
    // the recalled page and the display default.
    nav.setPage(2, HomePage::sound);
    const std::vector<HomeSessionFacts> sessions{
        {.id = 1, .active = false, .hasReceiver = true, .readyOnCable = false},
        {.id = 2, .active = true, .hasReceiver = true, .readyOnCable = false},
        {.id = 3, .active = false, .hasReceiver = true, .readyOnCable = true},
        {.id = 4, .active = true, .hasReceiver = true, .readyOnCable = false},
    };
    nav.setPage(3, HomePage::camera);  // ready on the cable shows the display page regardless
    // Only a bare session selection is resolved by the facts. Session 1 is inactive, yet onPage(1,
    // drive) passes through unchanged, while session(1) becomes status(1). Id 9 is in no list
    // entry, which is how an iMac that is gone looks here.
    struct Case {
        const char* what;
        std::optional<S> selection;
        D expected;
    } cases[] = {
        {"nothing selected", std::nullopt, D::empty()},
        {"this Mac", S::thisMac(), D::thisMac()},
        {"an iMac that is gone", S::session(9), D::empty()},
        {"a page of an iMac that is gone", S::onPage(9, HomePage::drive), D::empty()},
        {"a page, unchanged", S::onPage(1, HomePage::drive), D::onPage(1, HomePage::drive)},
        {"inactive: its status page", S::session(1), D::status(1)},
        {"active: its last page", S::session(2), D::onPage(2, HomePage::sound)},
        {"inactive but ready on the cable", S::session(3), D::onPage(3, HomePage::display)},
        {"active, never opened: display", S::session(4), D::onPage(4, HomePage::display)},
    };
    for (const auto& c : cases) EXPECT_EQ(homeDestination(c.selection, sessions, nav), c.expected) << c.what;
    // The selection that gave status(1) in the table gives empty once the list no longer holds
    // session 1.
    EXPECT_EQ(homeDestination(S::session(1), {}, nav), D::empty());
}

TEST(HomeNavigationTest, ReadyOnCableNeedsEveryCondition) {
    const ReadyOnCableFacts all{true, true, true, true};
    EXPECT_TRUE(isReadyOnCable(all));
    // Clears one condition per round through a member pointer. A field added to the struct needs
    // an entry in this list too, or its effect goes untested.
    for (bool ReadyOnCableFacts::*field : {&ReadyOnCableFacts::idle, &ReadyOnCableFacts::hasReceiver,
                                           &ReadyOnCableFacts::waitingForUser, &ReadyOnCableFacts::cableUsable}) {
        ReadyOnCableFacts f = all;
        f.*field = false;
        EXPECT_FALSE(isReadyOnCable(f));
    }
}

TEST(HomeNavigationTest, NavigatorRemembersPagesAndRows) {
    HomeNavigator nav;
    EXPECT_EQ(nav.pageFor(5), HomePage::display);
    // The second argument is the answer for a row with no stored value, so the same row reads true
    // and then false here.
    EXPECT_TRUE(nav.isDisclosed(5, true));
    EXPECT_FALSE(nav.isDisclosed(5, false));
    // One call to open changes three things: the page remembered for 5, its row's disclosure and
    // the pending selection.
    nav.open(HomePage::connection, 5);
    EXPECT_EQ(nav.pageFor(5), HomePage::connection);
    // With false as the fallback, true can only come from a stored value.
    EXPECT_TRUE(nav.isDisclosed(5, false));
    EXPECT_EQ(nav.pending.get(), S::onPage(5, HomePage::connection));
    // The argument lists the ids to keep. Session 5 is not among them, so it loses its page, and
    // the pending selection that names it is cleared as well.
    nav.forgetAllBut({6});
    EXPECT_EQ(nav.pageFor(5), HomePage::display);
    EXPECT_EQ(nav.pending.get(), std::nullopt);
}

TEST(HomeNavigationTest, FollowKeepsAManualCollapseUntilTheValueChanges) {
    HomeNavigator nav;
    // follow writes only when its value differs from the last one followed. After follow(true) and
    // a manual collapse, another follow(true) leaves the row closed; follow(false) counts as a
    // change, so the next follow(true) opens it again.
    struct Step {
        const char* what;
        std::optional<bool> userSets;  // a manual toggle before following
        bool follows;
        bool expected;
    } steps[] = {
        {"first follow opens", std::nullopt, true, true},
        {"manual collapse survives the same value", false, true, false},
        {"the value changes: follows", std::nullopt, false, false},
        {"changes back: opens again", std::nullopt, true, true},
        {"manual collapse again", false, true, false},
    };
    for (const auto& s : steps) {
        if (s.userSets) nav.setDisclosed(1, *s.userSets);
        nav.follow(1, s.follows);
        // The fallback is the opposite of the expected value, so a row with nothing stored fails
        // the check.
        EXPECT_EQ(nav.isDisclosed(1, !s.expected), s.expected) << s.what;
    }
    // A row the person set before any follow keeps its value.
    nav.setDisclosed(2, false);
    nav.follow(2, true);
    EXPECT_FALSE(nav.isDisclosed(2, true));
}

// A session must have been live before an end is stamped: the first false at 10 leaves nothing.
// Live at 11 and not live at 12 stamps 12, and going live again at 13 removes the stamp.
TEST(HomeNavigationTest, NoteLiveStampsOnlyALeaving) {
    HomeNavigator nav;
    nav.noteLive(1, false, 10);
    EXPECT_FALSE(nav.leftLiveAt.contains(1));
    nav.noteLive(1, true, 11);
    nav.noteLive(1, false, 12);
    EXPECT_EQ(nav.leftLiveAt.at(1), 12);
    nav.noteLive(1, true, 13);
    EXPECT_FALSE(nav.leftLiveAt.contains(1));
}

// A stream that ends while its iMac's status page, or its display page, is
// shown is reported once within the second; a page shown later, or another
// page, reports nothing.
TEST(HomeNavigationTest, ArrivingFromLiveIsReportedOnceWithinTheSecond) {
    struct Case {
        const char* what;
        D shown;
        double endedToShown;  // seconds from the stream's end to the page's evaluation
        bool arrived;
    } cases[] = {
        {"status page at once", D::status(1), 0.0, true},
        {"status page within the second", D::status(1), 1.0, true},
        {"status page later", D::status(1), 1.5, false},
        {"display page", D::onPage(1, HomePage::display), 0.2, true},
        {"sound page", D::onPage(1, HomePage::sound), 0.2, false},
        {"another iMac's status page", D::status(2), 0.2, false},
    };
    for (const auto& c : cases) {
        // The navigator keeps the stamp and whether it was reported, so each case needs a fresh
        // one.
        HomeNavigator nav;
        const D live = D::onPage(1, HomePage::display);
        // Session 1 has to be seen live first, otherwise the next call has no ending to note.
        EXPECT_FALSE(homeArrivedFromLive(live, {{1, true}, {2, false}}, nav, 100)) << c.what;
        // The end is noted on a page of another kind, then the page is shown.
        EXPECT_FALSE(homeArrivedFromLive(D::thisMac(), {{1, false}, {2, false}}, nav, 100)) << c.what;
        // The limit is inclusive: shown at 101 the end of 100 still counts, at 101.5 it does not.
        EXPECT_EQ(homeArrivedFromLive(c.shown, {{1, false}, {2, false}}, nav, 100 + c.endedToShown), c.arrived)
            << c.what;
        // Asked again at the same time, so the second answer cannot be false merely because the
        // second ran out.
        EXPECT_FALSE(homeArrivedFromLive(c.shown, {{1, false}, {2, false}}, nav, 100 + c.endedToShown))
            << c.what << ": once";
    }
}

TEST(HomeNavigationTest, ApplyingAnEntry) {
    HomeNavigator nav;
    EXPECT_EQ(applyHomeEntry(D::onPage(3, HomePage::sound), nav), S::onPage(3, HomePage::sound));
    EXPECT_EQ(nav.pageFor(3), HomePage::sound);
    EXPECT_TRUE(nav.isDisclosed(3, false));
    // A status entry returns a bare session selection, so a later homeDestination call decides
    // afresh between the status page and a remembered page.
    EXPECT_EQ(applyHomeEntry(D::status(4), nav), S::session(4));
    EXPECT_EQ(applyHomeEntry(D::thisMac(), nav), S::thisMac());
    EXPECT_EQ(applyHomeEntry(D::empty(), nav), std::nullopt);
}

TEST(HomeNavigationTest, SessionNumbersAreNeverReused) {
    struct Thing {
        int n = 0;
    };
    HomeSessionIds<Thing> ids;
    auto a = std::make_shared<Thing>();
    const HomeSessionId first = ids.idFor(a);
    EXPECT_EQ(ids.idFor(a), first);
    EXPECT_EQ(ids.sessionFor(first), a);
    // The test held the only owning pointer outside the table, so the object can expire here only
    // if the table does not own it.
    a.reset();
    ids.dropExpired();
    // A successor, even one at the same address, is a new session.
    for (int i = 0; i < 8; ++i) {
        // Each b dies at the end of its round, which frees its memory for the next allocation and
        // makes a repeated address likely.
        auto b = std::make_shared<Thing>();
        EXPECT_NE(ids.idFor(b), first);
    }
    EXPECT_EQ(ids.sessionFor(first), nullptr);
}

}  // namespace
}  // namespace tarnwick
