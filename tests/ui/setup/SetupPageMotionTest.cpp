// The parts' arrival, leave and going poses, the success and waiting
// effects' clocks, and the walk page's feedback predicates, on plain numbers.

#include "ui/setup/SetupPageMotion.hpp"

#include <gtest/gtest.h>

#include "kit/KitTokens.hpp"
#include "ui/setup/SetupMotionTiming.hpp"
#include "ui/setup/SetupPageFeedback.hpp"

namespace tarnwick {
namespace {

using Mode = TWKitMotionMode;

// These are the values the poses and predicates start from. The index set is compared as a whole,
// so one changed index or flag in it fails the test; the empty keys and false flags describe a
// page on which nothing is playing.
TEST(SetupPageMotionTest, RestIsAPageOfFivePartsWithLineAndExtra) {
    const SetupPageMotion rest = SetupPageMotion::rest();
    EXPECT_EQ(rest.indices, (SetupPartIndices{0, 1, 2, 3, 4, 4, 5, true, true, false}));
    EXPECT_FALSE(rest.active || rest.settled || rest.leaving || rest.artLeaving || rest.extraPops);
    EXPECT_TRUE(rest.key.empty() && rest.artKey.empty() && rest.layoutKey.empty());
}

// The expected values come from the same easing and spring helpers, so the table pins delays,
// distances, end times and the choice of curve per mode, not the shape of the curves. The stagger
// is 55 ms an index: index 2 starts at 110, index 9 at 495, and higher indices are held to 9, so
// index 12 at 595 is also 100 ms in.
TEST(SetupPageMotionTest, ArrivalPoseByIndexRoleAndMode) {
    struct Case {
        const char* what;
        double ms;
        int index;
        ArriveRole role;
        Mode mode;
        double opacity, y, scale;
    };
    // The distance a part still has to go 100 ms after its own start, out of 10 points. Positive y
    // is below the resting place.
    const double partY = 10 * (1 - SetupWalkMotion::spring(0, 100));
    // One spring value drives both the drawing's rise and its growth, so y is 8 * (1 - s) while
    // scale is 0.9 + 0.1 * s. Its 860 is also the time from which the drawing must be at rest.
    const double drawS = springProgress(860, 100, 0.65, 0.25);
    const Case cases[] = {
        {"a part starts hidden 10 below", 0, 0, ArriveRole::part, Mode::full, 0, 10, 1},
        {"a part 100 ms in", 100, 0, ArriveRole::part, Mode::full, easedProgress(TWKitCurve::out, 100, 220), partY, 1},
        {"index 2 waits 110 ms", 110, 2, ArriveRole::part, Mode::full, 0, 10, 1},
        {"index 12 starts with index 9 at 495", 595, 12, ArriveRole::part, Mode::full,
         easedProgress(TWKitCurve::out, 100, 220), partY, 1},
        {"index 9 at 595", 595, 9, ArriveRole::part, Mode::full, easedProgress(TWKitCurve::out, 100, 220), partY, 1},
        {"a negative index is index 0", 100, -3, ArriveRole::part, Mode::full, easedProgress(TWKitCurve::out, 100, 220),
         partY, 1},
        {"the drawing grows from 0.9, 8 below", 0, 0, ArriveRole::drawing, Mode::full, 0, 8, 0.9},
        {"the drawing 100 ms in", 100, 0, ArriveRole::drawing, Mode::full, easedProgress(TWKitCurve::out, 100, 220),
         8 * (1 - drawS), 0.9 + 0.1 * drawS},
        {"the drawing at rest from 860", 860, 0, ArriveRole::drawing, Mode::full, 1, 0, 1},
        {"a part at rest from 740", 740, 0, ArriveRole::part, Mode::full, 1, 0, 1},
        {"reduced: no stagger, a fade", 100, 9, ArriveRole::part, Mode::reduced, easedProgress(TWKitCurve::inOut, 100, 200),
         0, 1},
        {"reduced: done at 200", 200, 5, ArriveRole::drawing, Mode::reduced, 1, 0, 1},
        {"still: at rest at once", 0, 3, ArriveRole::drawing, Mode::still, 1, 0, 1},
    };
    for (const auto& c : cases) {
        const MotionPose p = setupArriveFrame(c.ms, c.index, c.role, c.mode);
        EXPECT_NEAR(p.opacity, c.opacity, 1e-9) << c.what;
        EXPECT_NEAR(p.y, c.y, 1e-9) << c.what;
        EXPECT_NEAR(p.scale, c.scale, 1e-9) << c.what;
    }
    // The spring passes its target before it settles, so at 300 ms the part is above its place.
    // Code that uses y must accept negative values during an arrival.
    EXPECT_LT(setupArriveFrame(300, 0, ArriveRole::part, Mode::full).y, 0) << "the part overshoots";
}

// Leaving parts follow each other by 18 ms an index, held at index 6: index 2 starts at 36 ms,
// index 6 at 108, and index 9 at 108 too. Each fade then takes 140 ms and ends 6 points up;
// reduced motion drops both the stagger and the rise.
TEST(SetupPageMotionTest, LeavingStaggersUpToIndexSixAndNeverComesBack) {
    struct Case {
        int index;
        Mode mode;
        double startMs;  // when the fade begins
        double rise;
    };
    const Case cases[] = {{0, Mode::full, 0, 6}, {2, Mode::full, 36, 6}, {6, Mode::full, 108, 6},
                          {9, Mode::full, 108, 6}, {9, Mode::reduced, 0, 0}};
    for (const auto& c : cases) {
        SetupPartMotion m;
        // Appearing without playing puts the arrival at its end, so the poses below show the leave
        // alone.
        m.appear(false, c.mode, 0);
        m.setLeaving(true, c.index, c.mode, 1000);
        EXPECT_DOUBLE_EQ(m.pose(1000 + c.startMs, c.index, ArriveRole::part, c.mode).opacity, 1) << c.index;
        // Halfway through the 140 ms fade only the open range between 0 and 1 is checked, which
        // leaves the curve free to change.
        const MotionPose half = m.pose(1000 + c.startMs + 70, c.index, ArriveRole::part, c.mode);
        EXPECT_GT(half.opacity, 0) << c.index;
        EXPECT_LT(half.opacity, 1) << c.index;
        const MotionPose gone = m.pose(1000 + c.startMs + 140, c.index, ArriveRole::part, c.mode);
        EXPECT_DOUBLE_EQ(gone.opacity, 0) << c.index;
        EXPECT_DOUBLE_EQ(gone.y, -c.rise) << c.index;
        EXPECT_TRUE(m.hidden());
        // Taking the leave back has no effect, even 500 ms later. This is the difference from
        // setGone, which can be undone.
        m.setLeaving(false, c.index, c.mode, 2000);
        EXPECT_DOUBLE_EQ(m.pose(2500, c.index, ArriveRole::part, c.mode).opacity, 0) << "a part that left stays hidden";
    }
    SetupPartMotion still;
    still.appear(true, Mode::still, 0);
    still.setLeaving(true, 3, Mode::still, 10);
    // The pose is read at the very instant the leave is set, and index 3 would otherwise wait 54
    // ms, so a zero here rules out both the stagger and the fade.
    EXPECT_DOUBLE_EQ(still.pose(10, 3, ArriveRole::part, Mode::still).opacity, 0) << "a streamed window hides at once";
}

TEST(SetupPageMotionTest, AGoingPartFadesAloneAndReturnsAtOnce) {
    SetupPartMotion m;
    m.appear(false, Mode::full, 0);
    m.setGone(true, Mode::full, 100);
    // At 170 the fade is 70 ms old. With the leaving stagger, index 5 would wait 90 ms and still
    // be fully opaque, so an opacity below 1 on the next line is what shows that the index is
    // ignored.
    EXPECT_GT(m.pose(170, 5, ArriveRole::part, Mode::full).opacity, 0) << "no stagger, mid fade";
    EXPECT_LT(m.pose(170, 5, ArriveRole::part, Mode::full).opacity, 1);
    EXPECT_DOUBLE_EQ(m.pose(240, 5, ArriveRole::part, Mode::full).opacity, 0);
    // Going has a fade but coming back has none: at the same instant the pose is the identity and
    // the part no longer counts as moving.
    m.setGone(false, Mode::full, 300);
    EXPECT_EQ(m.pose(300, 5, ArriveRole::part, Mode::full), MotionPose::identity()) << "back at once";
    EXPECT_FALSE(m.moving(300));
}

TEST(SetupPageMotionTest, ArrivalClockPlaysOnceFromItsFirstAppearance) {
    SetupPartMotion m;
    m.appear(true, Mode::full, 1000);
    m.appear(true, Mode::full, 1200);  // a second appearance does not restart it
    EXPECT_DOUBLE_EQ(m.arrivalMs(1100), 100);
    // The latest start, 495 ms, plus the longest run, 860 ms, makes 1355 ms, so one millisecond
    // earlier the clock must still report motion. Stopping sooner would freeze a late drawing
    // short of its place.
    EXPECT_TRUE(m.moving(1000 + 1354));
    // After 4000 ms the clock is held at its end value instead of running on, and that is also the
    // value a clock has when it does not play or the mode is still.
    EXPECT_DOUBLE_EQ(m.arrivalMs(5000), kSetupArrivalMs);
    EXPECT_FALSE(m.moving(5000));
    SetupPartMotion resting;
    resting.appear(false, Mode::full, 1000);
    EXPECT_DOUBLE_EQ(resting.arrivalMs(1000), kSetupArrivalMs) << "not playing: at rest";
    SetupPartMotion streamed;
    streamed.appear(true, Mode::still, 1000);
    EXPECT_DOUBLE_EQ(streamed.arrivalMs(1000), kSetupArrivalMs);
}

// The clock gives its starting value plus the elapsed time minus the delay, so it is negative
// while waiting: with a delay of 300 it reads -300 at first and 0 after 300 ms. The frame function
// takes that negative time and answers with the hidden start pose.
TEST(SetupPageMotionTest, SuccessArrivalWaitsItsDelayThenGrowsWithARing) {
    SetupSuccessClock clock(300, 0);
    clock.appear(true, Mode::full, 1000);
    struct Case {
        double at;  // after the view showed up
        double opacity, scale;
        bool ring;
    };
    // A -1 means the value is not checked in that row. The ring rows bracket its life: absent at
    // 119 ms after the delay, present from 121 to 719, gone at 720, while the pose itself is at
    // rest by 880.
    const Case cases[] = {{0, 0, 0.78, false}, {299, 0, 0.78, false}, {300 + 119, -1, -1, false},
                          {300 + 121, -1, -1, true}, {300 + 719, -1, -1, true}, {300 + 720, -1, -1, false},
                          {300 + 880, 1, 1, false}, {5000, 1, 1, false}};
    for (const auto& c : cases) {
        const MotionPose p = setupSuccessFrame(clock.successMs(1000 + c.at), Mode::full);
        if (c.opacity >= 0) {
            EXPECT_NEAR(p.opacity, c.opacity, 1e-9) << c.at;
        }
        if (c.scale >= 0) {
            EXPECT_NEAR(p.scale, c.scale, 1e-9) << c.at;
        }
        EXPECT_EQ(p.ring.opacity > 0, c.ring) << c.at;
    }
    // 1180 is the 300 ms delay plus the 880 ms run, the first moment at which the clock may stop
    // asking for frames.
    EXPECT_FALSE(clock.moving(1000 + 1180));
    // Reduced: a fade over 240 ms, no ring, no scale.
    const MotionPose reduced = setupSuccessFrame(120, Mode::reduced);
    EXPECT_NEAR(reduced.opacity, easedProgress(TWKitCurve::inOut, 120, 240), 1e-9);
    EXPECT_DOUBLE_EQ(reduced.scale, 1);
    // In full motion the ring is showing at 400 ms, so its absence here comes from the mode and
    // not from the time.
    EXPECT_DOUBLE_EQ(setupSuccessFrame(400, Mode::reduced).ring.opacity, 0);
    EXPECT_EQ(setupSuccessFrame(-50, Mode::still), MotionPose::identity());
    // Not playing, or on a streamed window: the end.
    SetupSuccessClock idle(160, 0);
    idle.appear(false, Mode::full, 0);
    EXPECT_DOUBLE_EQ(idle.successMs(0), 0 - 160) << "a clock that does not play stays where it was put";
    SetupSuccessClock finished(160, 1040);
    finished.appear(true, Mode::full, 0);
    // Started at 1040 with a delay of 160, the clock is already at 1040 - 160 = 880, the end,
    // although it was told to play.
    EXPECT_DOUBLE_EQ(finished.successMs(0), 880);
    SetupSuccessClock still(160, 0);
    still.appear(true, Mode::still, 0);
    EXPECT_DOUBLE_EQ(still.successMs(0), 880);
}

// After 1600 ms at zero the lift rises for 1700 ms and falls for 1700 ms, a cycle of 3400. The row
// at 1600 + 17000 is exactly five cycles on, so it is back at 0, and 1700 ms later it is at 1
// again.
TEST(SetupPageMotionTest, WaitingLiftRisesAfterItsDelayAndSwingsForever) {
    struct Case {
        double ms, lift;
    };
    const Case cases[] = {{0, 0},    {1600, 0}, {1600 + 850, 0.5}, {3300, 1}, {3300 + 850, 0.5},
                          {5000, 0}, {6700, 1}, {1600 + 17000, 0}, {1600 + 17000 + 1700, 1}};
    for (const auto& c : cases) EXPECT_NEAR(setupWaitingLift(c.ms), c.lift, 1e-6) << c.ms;
}

TEST(SetupPageFeedbackTest, WaitingFailureSwapAndSuccessByStep) {
    using Cable = SetupAssistant::CableStep;
    using Pair = SetupAssistant::PairPage::Case;
    auto state = [](int step) {
        SetupPageState s;
        s.step = step;
        return s;
    };
    struct Case {
        const char* what;
        SetupPageState s;
        bool waiting, failure, swaps, success;
    };
    std::vector<Case> cases;
    // The state is taken by value, so each case keeps its own copy and later edits to the shared
    // variable don't reach it. Those edits do add up until the next call to state(), so the order
    // of the lines below matters.
    auto add = [&](const char* what, SetupPageState s, bool w, bool f, bool sw, bool su) {
        cases.push_back({what, std::move(s), w, f, sw, su});
    };
    auto s = state(1);
    s.screenRecording = SetupScreenRecordingPage::stillOff;
    add("recording still off", s, false, true, false, false);
    s.screenRecording = SetupScreenRecordingPage::on;
    add("recording on", s, false, false, false, true);
    s = state(3);
    add("looking for the iMac", s, true, false, true, false);
    s.imacName = "Den";
    add("iMac found", s, false, false, true, true);
    s = state(4);
    add("cable waiting", s, true, false, true, false);
    s.cableStep = Cable::connected;
    s.cableConnected = true;
    add("cable connected", s, false, false, true, true);
    // The cable is still connected in this state, yet a held answer turns success back into
    // waiting.
    s.cableAnswerHeld = true;
    add("cable answer held", s, true, false, true, false);
    s.cableAnswerHeld = false;
    // An issue outranks the connection: the step and the connected flag are unchanged, but failure
    // replaces success.
    s.cableIssue = true;
    add("cable with an issue", s, false, true, true, false);
    s.cableIssue = false;
    s.cableStep = Cable::localNetworkDenied;
    add("local network denied", s, false, true, true, false);
    s = state(4);
    // Offering a code keeps the page waiting but turns the status swap off, unlike the plain cable
    // wait above.
    s.cableCodeOffered = true;
    add("cable code", s, true, false, false, false);
    s = state(5);
    s.pairPage.kind = Pair::code;
    add("code, mandatory", s, false, false, false, false);
    // The policy alone decides whether the code page swaps its status. It stays optional for the
    // connecting and paired cases that follow.
    s.policy = PairingPolicy::optional;
    add("code, optional", s, false, false, true, false);
    s.pairPage.kind = Pair::connecting;
    add("pair connecting", s, true, false, true, false);
    s.pairPage.kind = Pair::paired;
    add("paired", s, false, false, true, true);
    s = state(6);
    s.picture = SetupPictureState::connecting;
    add("picture connecting", s, true, false, false, false);
    s.picture = SetupPictureState::failed;
    add("picture failed", s, false, true, false, false);
    add("welcome", state(0), false, false, false, false);
    add("ready", state(7), false, false, false, false);
    for (const auto& c : cases) {
        EXPECT_EQ(setupWaitingShown(c.s), c.waiting) << c.what;
        EXPECT_EQ(setupFailureShown(c.s), c.failure) << c.what;
        EXPECT_EQ(setupStatusSwaps(c.s), c.swaps) << c.what;
        EXPECT_EQ(setupPageShowsSuccess(c.s), c.success) << c.what;
    }
}

// The count goes up only when a failure appears after none was shown. The repeated true at the
// third and sixth calls adds nothing, and a false keeps the total, so the run ends at 2.
TEST(SetupPageFeedbackTest, EachNewFailureCountsOnce) {
    SetupFailureCount count;
    const bool shown[] = {false, true, true, false, true, true, false};
    const int expected[] = {0, 1, 1, 1, 2, 2, 2};
    for (size_t i = 0; i < std::size(shown); ++i) EXPECT_EQ(count.observe(shown[i]), expected[i]) << i;
}

}  // namespace
}  // namespace tarnwick
