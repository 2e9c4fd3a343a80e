/*
 * Pins how a disclosure group opens and closes, and how a page fades out before the next one
 * shows. The motion object follows a value through update, writes the result into the navigator it
 * is built on, and then tells for a given time how open the group is and whether its rows are
 * folded. The fade object is given the wanted destination and returns the one to draw, so it has
 * to be asked again once the fade's end has come. Times are plain millisecond arguments, so no
 * test waits.
 */
#include "ui/home/HomeGroupMotion.hpp"

#include <gtest/gtest.h>

#include "ui/home/HomePageLeave.hpp"

namespace tarnwick {
namespace {

using M = TWKitMotionMode;

// The navigator is declared first because the motion is built from it, and members are built in
// the order they are declared. 7 is the group's id, which the tests also pass to isDisclosed and
// setDisclosed.
struct Group {
    HomeNavigator navigator;
    HomeGroupMotion motion{navigator, 7};
};

TEST(HomeGroupMotionTest, OpensOnTheOutCurveAndUnfoldsTheRowsAfter17Ms) {
    Group g;
    g.motion.update(false, M::full, 0);  // shown closed, no motion
    EXPECT_FALSE(g.motion.expanded());
    EXPECT_EQ(g.motion.openness(0), 0);

    g.motion.update(true, M::full, 1000);
    // The second argument is the opposite of the expected answer, here and in the closing test, so
    // a result that merely echoed it would fail.
    EXPECT_TRUE(g.navigator.isDisclosed(7, false));
    ASSERT_TRUE(g.motion.animation().has_value());
    EXPECT_EQ(*g.motion.animation(), KitAnimation::timing({TWKitCurve::out, 440}));
    EXPECT_TRUE(g.motion.rowsHidden(1000));
    EXPECT_TRUE(g.motion.rowsHidden(1016));
    EXPECT_FALSE(g.motion.rowsHidden(1017));
    // 200 of 440 ms is about 45 percent of the time but more than half of the way, because the out
    // curve is fastest at its start.
    EXPECT_GT(g.motion.openness(1200), 0.5);
    EXPECT_LT(g.motion.openness(1200), 1);
    EXPECT_EQ(g.motion.openness(1440), 1);
    EXPECT_FALSE(g.motion.isMoving(1440));
}

TEST(HomeGroupMotionTest, ClosesAfter80MsOnTheSoftCurveWithRowsFoldedUntil460Ms) {
    Group g;
    g.motion.update(true, M::full, 0);
    EXPECT_EQ(g.motion.openness(0), 1);
    g.motion.update(false, M::full, 100);
    EXPECT_FALSE(g.navigator.isDisclosed(7, true));
    EXPECT_EQ(*g.motion.animation(), KitAnimation::timing({TWKitCurve::soft, 380}, 80));
    EXPECT_EQ(g.motion.openness(179), 1);  // still waiting out the delay
    EXPECT_LT(g.motion.openness(300), 1);
    // 100 + 80 of delay + 380 of motion = 560, the same moment as 100 + 460 for the rows, so the
    // rows are let go just as the group is fully closed.
    EXPECT_EQ(g.motion.openness(560), 0);
    EXPECT_TRUE(g.motion.rowsHidden(100));
    EXPECT_TRUE(g.motion.rowsHidden(559));
    EXPECT_FALSE(g.motion.rowsHidden(560));
}

TEST(HomeGroupMotionTest, OnlyTheLatestChangeActs) {
    Group g;
    g.motion.update(false, M::full, 0);
    g.motion.update(true, M::full, 10);
    g.motion.update(false, M::full, 15);  // before the open's 17 ms
    // The open at 10 would have unfolded the rows at 10 + 17 = 27. The close at 15 replaced it and
    // holds them until 15 + 460 = 475.
    EXPECT_TRUE(g.motion.rowsHidden(27));  // the open's timer does nothing
    EXPECT_TRUE(g.motion.rowsHidden(474));
    EXPECT_FALSE(g.motion.rowsHidden(475));
    EXPECT_FALSE(g.motion.expanded());
}

TEST(HomeGroupMotionTest, ReducedJumpsWithRowTimersAndStreamedIsAtOnce) {
    Group reduced;
    reduced.motion.update(false, M::reduced, 0);
    reduced.motion.update(true, M::reduced, 50);
    EXPECT_FALSE(reduced.motion.animation().has_value());
    EXPECT_EQ(reduced.motion.openness(50), 1);
    EXPECT_TRUE(reduced.motion.rowsHidden(60));
    // Reduced motion drops the curve but keeps the row timer: 50 + 17 = 67.
    EXPECT_FALSE(reduced.motion.rowsHidden(67));

    Group streamed;
    streamed.motion.update(true, M::still, 0);
    streamed.motion.update(false, M::still, 50);
    EXPECT_FALSE(streamed.motion.animation().has_value());
    EXPECT_EQ(streamed.motion.openness(50), 0);
    EXPECT_FALSE(streamed.motion.rowsHidden(50));
    EXPECT_FALSE(streamed.motion.isMoving(50));
}

TEST(HomeGroupMotionTest, AManualCloseHoldsUntilTheFollowedValueChanges) {
    Group g;
    g.motion.update(true, M::full, 0);
    g.motion.toggle(M::full, 10);  // the triangle
    EXPECT_FALSE(g.motion.expanded());
    EXPECT_EQ(*g.motion.animation(), KitAnimation::timing({TWKitCurve::out, 240}));
    g.motion.update(true, M::full, 500);  // same value: stays closed
    EXPECT_FALSE(g.motion.expanded());
    // The followed value has to change before it acts again: false at 600 meets a group that is
    // already closed, and true at 700 is then a change that opens it.
    g.motion.update(false, M::full, 600);
    g.motion.update(true, M::full, 700);
    EXPECT_TRUE(g.motion.expanded());
    // Reopened elsewhere (history, a request): shown at once.
    g.navigator.setDisclosed(7, false);
    // The followed value is still true, so this update brings no change of its own and takes over
    // the navigator's state without motion.
    g.motion.update(true, M::full, 800);
    EXPECT_EQ(g.motion.openness(800), 0);
}

HomeDestination page(HomeSessionId id, HomePage p) { return HomeDestination::onPage(id, p); }

TEST(HomePageLeaveTest, ASessionPageFadesUpwardsBeforeTheNextShows) {
    HomePageLeave leave;
    const auto keyboard = page(1, HomePage::keyboard), sound = page(1, HomePage::sound);
    EXPECT_EQ(leave.evaluate(keyboard, true, 0), keyboard);
    EXPECT_EQ(leave.evaluate(sound, true, 100), keyboard);  // the old page stays while it fades
    // The fade lasts 90 ms from the change: 100 + 90 = 190.
    EXPECT_EQ(leave.fadeEnd(), 190);
    EXPECT_EQ(leave.opacity(100), 1);
    EXPECT_GT(leave.opacity(150), 0);
    EXPECT_LT(leave.opacity(150), 1);
    EXPECT_LT(leave.offset(150), 0);
    EXPECT_EQ(leave.offset(190), -6);
    // Another change during the fade keeps the fading page.
    EXPECT_EQ(leave.evaluate(page(1, HomePage::camera), true, 150), keyboard);
    // The end itself counts as finished, and the newest wish, camera, is shown; sound is skipped.
    // The call also resets the fade, which is why offset(190) was -6 before it and is 0 after it.
    EXPECT_EQ(leave.evaluate(page(1, HomePage::camera), true, 190), page(1, HomePage::camera));
    EXPECT_EQ(leave.opacity(190), 1);
    EXPECT_EQ(leave.offset(190), 0);
}

TEST(HomePageLeaveTest, StatusEmptyAndStillWindowsNeverFade) {
    const HomeDestination status = HomeDestination::status(1), empty = HomeDestination::empty();
    const HomeDestination display = page(1, HomePage::display), thisMac = HomeDestination::thisMac();
    struct Case {
        HomeDestination from, to;
        bool mayAnimate;
        bool fades;
    } cases[] = {
        {display, status, true, false}, {status, display, true, false}, {empty, display, true, false},
        {display, empty, true, false},  {display, display, true, false}, {display, thisMac, false, false},
        {display, thisMac, true, true}, {thisMac, page(2, HomePage::display), true, true},
    };
    for (const auto& c : cases) {
        HomePageLeave leave;
        leave.evaluate(c.from, c.mayAnimate, 0);
        EXPECT_EQ(leave.evaluate(c.to, c.mayAnimate, 10), c.fades ? c.from : c.to);
        EXPECT_EQ(leave.fadeEnd().has_value(), c.fades);
    }
    // The same page of two sessions must have different keys, and a status destination has a key
    // without a page.
    EXPECT_NE(homePageKey(page(1, HomePage::display)), homePageKey(page(2, HomePage::display)));
    EXPECT_EQ(homePageKey(HomeDestination::status(3)).page, std::nullopt);
}

}  // namespace
}  // namespace tarnwick
