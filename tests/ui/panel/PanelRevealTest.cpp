// The panel's unfold and fold on a manual time line: a first value stays
// still, a fold keeps showing its value until it completes, overtaken folds
// keep the value, reduce motion fades, a streamed window jumps.

#include <gtest/gtest.h>

#include <string>

#include "ui/panel/PanelReveal.hpp"

namespace tarnwick {
namespace {

using M = TWKitMotionMode;
using Unfold = PanelUnfold<std::string>;

// A panel built with its value already present has no change to play, so height and opacity are
// exactly 1 at each sampled time. The part with a 435 ms delay also rests at full opacity and zero
// offset at time 0, which shows that the delay counts only once a change has started.
TEST(PanelRevealTest, AFirstValueShowsOpenWithoutMoving) {
    Unfold unfold(kPanelSectionPlan, std::string("card"));
    for (double now : {0.0, 16.0, 500.0}) {
        const auto clock = unfold.clockAt(now);
        EXPECT_EQ(panelRevealHeight(unfold.plan(), clock), 1) << now;
        EXPECT_EQ(panelRevealOpacity(unfold.plan(), clock), 1) << now;
        EXPECT_EQ(panelPartReveal(clock, 435, 6), (PanelPartPose{1, 0})) << now;
    }
}

// The fold starts at 1000 and is due 380 ms later, so the two sides of the edge are sampled: at
// 1379 the value is still there, at 1380 it is gone.
TEST(PanelRevealTest, AFoldKeepsShowingTheValueFor380MsThenEmpties) {
    Unfold unfold(kPanelSectionPlan, std::string("card"));
    unfold.setValue(std::nullopt, 1000, M::full);
    // Heights are given as ranges because the curve's exact values are not the point. The row at
    // 1190, half way, accepts anything from 0 to 1, while 1379 must be within 0.05 of closed.
    struct Case {
        double at;
        bool shows;
        double heightAbove, heightBelow;
    } cases[] = {{1000, true, 0.999, 1.001}, {1190, true, 0.0, 1.0}, {1379, true, 0.0, 0.05}, {1380, false, -0.001, 0.001}};
    for (const auto& c : cases) {
        // Time is moved on before anything is read, so that a completion due at this very moment
        // has already been applied when shown() is checked.
        unfold.advance(c.at);
        EXPECT_EQ(unfold.shown().has_value(), c.shows) << c.at;
        if (c.shows) {
            EXPECT_EQ(*unfold.shown(), "card") << c.at;
        }
        const double h = panelRevealHeight(unfold.plan(), unfold.clockAt(c.at));
        EXPECT_GE(h, c.heightAbove) << c.at;
        EXPECT_LE(h, c.heightBelow) << c.at;
    }
}

// The plain plan folds in 300 ms. The first fold's due time, 300, falls inside the second fold,
// which runs from 200 to 500, so a completion that did not check whether it had been overtaken
// would clear the value 200 ms early.
TEST(PanelRevealTest, AnOvertakenFoldKeepsTheValueAndTheLastOneClearsIt) {
    Unfold unfold(kPanelPlainPlan, std::string("card"));
    unfold.setValue(std::nullopt, 0, M::full);           // first fold, due at 300
    unfold.setValue(std::string("card"), 100, M::full);  // unfold
    unfold.setValue(std::nullopt, 200, M::full);         // second fold, due at 500
    unfold.advance(300);
    ASSERT_TRUE(unfold.shown().has_value()) << "the first fold's completion dropped the value";
    EXPECT_EQ(*unfold.shown(), "card");
    unfold.advance(500);
    EXPECT_FALSE(unfold.shown().has_value()) << "the second fold's completion keeps the value";
}

// Reduced motion fades in place: the height is 1 from the first moment and only the opacity runs,
// from 0 to 1 over 240 ms. At 120 ms the symmetric curve stands at 0.5.
TEST(PanelRevealTest, ReducedFadesOnInOutAtFullHeightAndStillJumps) {
    Unfold unfold(kPanelSectionPlan, std::nullopt);
    unfold.setValue(std::string("card"), 0, M::reduced);
    const auto plan = unfold.plan();
    EXPECT_EQ(panelRevealHeight(plan, unfold.clockAt(0)), 1);
    EXPECT_EQ(panelRevealOpacity(plan, unfold.clockAt(0)), 0);
    EXPECT_NEAR(panelRevealOpacity(plan, unfold.clockAt(120)), 0.5, 1e-3) << "inOut is half way at half time";
    EXPECT_EQ(panelRevealOpacity(plan, unfold.clockAt(240)), 1);
    EXPECT_EQ(panelPartReveal(unfold.clockAt(50), 0, 6), (PanelPartPose{1, 0})) << "parts do not move";

    // Still mode has no time line to wait for. Value and height are right straight after setValue,
    // without a call to advance in between.
    Unfold still(kPanelSectionPlan, std::string("card"));
    still.setValue(std::nullopt, 0, M::still);
    EXPECT_FALSE(still.shown().has_value()) << "a still fold drops the value at once";
    EXPECT_EQ(panelRevealHeight(still.plan(), still.clockAt(0)), 0);
    still.setValue(std::string("card"), 10, M::still);
    EXPECT_EQ(panelRevealHeight(still.plan(), still.clockAt(10)), 1);
}

TEST(PanelRevealTest, PartsStaggerAndAStillFrameDrawsItsMoment) {
    // A frame handed to clockAt replaces the running time. The 99999 passed below is ignored and
    // the clock reads 200, in full motion, as if the unfold had begun at 0.
    const PanelRevealFrame frame{200, false};
    Unfold unfold(kPanelSectionPlan, std::string("card"));
    const auto clock = unfold.clockAt(99999, frame);
    EXPECT_EQ(clock, (PanelRevealClock{200, 0, false, M::full}));
    EXPECT_EQ(panelPartReveal(clock, 435, 6), (PanelPartPose{0, 6})) << "a part delayed past the frame has not begun";
    // A part delayed by 50 ms is 150 ms into its own motion at 200. Its offset is tied to its
    // opacity, so an opacity of 0.75 would leave 6 * 0.25 = 1.5 still to travel.
    const auto early = panelPartReveal(clock, 50, 6);
    EXPECT_GT(early.opacity, 0.5);
    EXPECT_LT(early.opacity, 1);
    EXPECT_NEAR(early.offset, 6 * (1 - early.opacity), 1e-9);
    const double h = panelRevealHeight(kPanelSectionPlan, clock);
    EXPECT_GT(h, 0);
    EXPECT_LT(h, 1);
}

// A fraction below zero is cut to a height of 0, since 120 * -0.2 would otherwise give -24, but
// one above 1 passes through so that the spring's overshoot can be seen.
TEST(PanelRevealTest, FractionHeightAndSpring) {
    EXPECT_EQ(panelFractionHeight(120, -0.2), 0);
    EXPECT_EQ(panelFractionHeight(120, 0.5), 60);
    EXPECT_EQ(panelFractionHeight(100, 1.1), 100 * 1.1) << "an overshooting spring is used unchanged";
    // The 500 given here does not end the spring. It is still moving at 600 and lands on exactly 1
    // at 740.
    const TWKitTiming spring{TWKitCurve::spring, 500};
    double peak = 0;
    for (double t = 0; t < 740; t += 5) peak = std::max(peak, panelTimingProgress(spring, t));
    EXPECT_GT(peak, 1) << "the spring overshoots";
    EXPECT_LT(panelTimingProgress(spring, 739), 1.1);
    EXPECT_NE(panelTimingProgress(spring, 600), 1) << "a short spring still runs 740 ms";
    EXPECT_EQ(panelTimingProgress(spring, 740), 1);
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The spacing fills leading, ascent and descent up to 16 and never goes negative: 0 + 11 + 3 needs
// 2, a leading of 1 leaves 1, and 13 + 4 = 17 is already too tall and gets 0.
TEST(PanelRevealTest, TwelvePointLinesSitSixteenApart) {
    struct Case {
        double leading, ascent, descent, spacing;
    } cases[] = {{0, 11, 3, 2}, {1, 11, 3, 1}, {0, 13, 4, 0}, {0, 12, 4, 0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(panelLineSpacing(c.leading, c.ascent, c.descent), c.spacing) << c.ascent + c.descent;
}

// The first flag picks 200 or 160 ms on the same curve. The second flag overrides it, and the
// empty result means no animation at all rather than one of zero length.
TEST(PanelRevealTest, TheRowContentMovesOverItsPhasesTimeExceptOnAStreamedWindow) {
    EXPECT_EQ(panelRowAnimation(true, false), (TWKitTiming{TWKitCurve::inOut, 200}));
    EXPECT_EQ(panelRowAnimation(false, false), (TWKitTiming{TWKitCurve::inOut, 160}));
    EXPECT_EQ(panelRowAnimation(true, true), std::nullopt);
    EXPECT_EQ(panelRowAnimation(false, true), std::nullopt);
}

// In full motion the opacity climbs from 0 to 1 and holds there, as the sample at 400 shows. The
// other two modes are already opaque at time 0, so the new content is never drawn faded.
TEST(PanelRevealTest, AModeChangeCrossfadesOver180MsOnlyInFullMotion) {
    struct Case {
        TWKitMotionMode mode;
        double at, opacity;
    } cases[] = {{M::full, 0, 0}, {M::full, 90, 0.5}, {M::full, 180, 1}, {M::full, 400, 1},
                 {M::reduced, 0, 1}, {M::still, 0, 1}};
    for (const auto& c : cases)
        EXPECT_NEAR(panelModeCrossfade(c.at, c.mode), c.opacity, 1e-6) << static_cast<int>(c.mode) << " " << c.at;
}

}  // namespace
}  // namespace tarnwick
