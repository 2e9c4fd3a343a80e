// The trackpad page's state and motion on a manual clock: stages and
// drawings, each change's moment with its length and swap point, the jump
// between settled layouts, the carry of a motion cut short, the ghost button
// held back while the device arrives, and stale steps doing nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "tests/ui/setup/ManualAfterQueue.hpp"
#include "ui/setup/SetupTrackpadPage.hpp"

using namespace tarnwick;

namespace {

using Device = PointerHomeNudge::Device;
using Method = PointerHomeNudge::ConnectionMethod;
using Stage = SetupTrackpadState::Stage;
using Moment = SetupTrackpadMoment;
using Mode = TWKitMotionMode;

using ManualClock = tarnwick::testing::ManualAfterQueue;

// Checks the page's state and its motion as plain values, without any widget. A test builds a
// motion in one state, gives it another, runs the zero-delay turn that starts the moment's time,
// then steps the clock and reads the moment, the poses and the number of height releases. The turn
// has to follow setState, since lengths and swap points count from it; changes that jump schedule
// nothing and need no turn. Steps left over from a motion that was replaced still come due, and
// the tests run past them to see that they change nothing.
SetupTrackpadState waiting() { return {}; }
// The local flag makes the stage connected as long as no other machine drives the device and it is
// not kept. The name has no part in the stage.
SetupTrackpadState connected() {
    SetupTrackpadState s;
    s.localBluetooth = true;
    s.productName = "Magic Trackpad";
    return s;
}
SetupTrackpadState kept() {
    SetupTrackpadState s;
    s.kept = true;
    return s;
}

// The clock and the counter are declared before the motion because the motion's callbacks reach
// them through this. The callbacks are given by position: time, delayed steps, mode, then the
// release of the held window height, which is counted here.
struct Page {
    ManualClock clock;
    Mode mode = Mode::full;
    int releases = 0;
    std::shared_ptr<SetupTrackpadPageMotion> motion;
    explicit Page(SetupTrackpadState state, Mode m = Mode::full) : mode(m) {
        motion = SetupTrackpadPageMotion::make(state, {[this] { return clock.now; },
                                                       [this](double s, std::function<void()> b) { clock.after(s, std::move(b)); },
                                                       [this] { return mode; }, [this] { ++releases; }, nullptr});
    }
    // Lets the first turn start the moment's clock.
    void settleTurn() { clock.advanceMs(0); }
};

TEST(SetupTrackpadState, StagesAndDrawingsFollowTheDeviceAndTheChoice) {
    struct Case {
        Device device;
        Method method;
        bool remote, local, keptIt;
        Stage stage;
        const char* art;
    };
    // The order of precedence shows in the rows: kept wins over everything, even a device driven
    // from elsewhere; next, remote driving keeps the stage waiting although the device is also
    // local; only then does the local flag count. The drawing depends on device and method while
    // waiting, and on the stage alone afterwards.
    const Case cases[] = {
        {Device::trackpad, Method::cable, false, false, false, Stage::waiting, ""},
        {Device::trackpad, Method::bluetooth, false, false, false, Stage::waiting, "bt"},
        {Device::mouse, Method::bluetooth, false, false, false, Stage::waiting, "mouse"},
        {Device::trackpad, Method::cable, true, true, false, Stage::waiting, ""},  // the iMac still drives
        {Device::trackpad, Method::bluetooth, false, true, false, Stage::connected, "ok"},
        {Device::mouse, Method::cable, false, true, false, Stage::connected, "ok"},
        {Device::mouse, Method::cable, false, true, true, Stage::kept, "stay"},
        {Device::trackpad, Method::bluetooth, true, false, true, Stage::kept, "stay"},
    };
    for (const auto& c : cases) {
        SetupTrackpadState s;
        s.device = c.device;
        s.method = c.method;
        s.remoteDriving = c.remote;
        s.localBluetooth = c.local;
        s.kept = c.keptIt;
        EXPECT_EQ(s.stage(), c.stage) << c.art;
        EXPECT_EQ(s.artKind(), c.art);
    }
}

// Each change: its moment, when it ends, and when (if ever) the old contents swap out.
TEST(SetupTrackpadPageMotion, EachChangePlaysItsMomentForItsLength) {
    struct Case {
        const char* name;
        SetupTrackpadState from, to;
        Mode mode;
        std::optional<Moment> moment;
        double endsMs;
        double swapMs;  // 0: switched from the start
    };
    // An arrival has no swap point, so its contents count as switched from the start. Keeping and
    // going back first let the old contents leave, 200 ms in full motion and 120 ms when reduced.
    const Case cases[] = {
        {"arrives", waiting(), connected(), Mode::full, Moment::connects, 740, 0},
        {"arrives reduced", waiting(), connected(), Mode::reduced, Moment::connects, 240, 0},
        {"kept", waiting(), kept(), Mode::full, Moment::contents, 480, 200},
        {"kept reduced", waiting(), kept(), Mode::reduced, Moment::contents, 240, 120},
        {"back", kept(), waiting(), Mode::full, Moment::contents, 480, 200},
        {"back reduced", kept(), waiting(), Mode::reduced, Moment::contents, 240, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(c.from, c.mode);
        page.motion->setState(c.to);
        page.settleTurn();
        EXPECT_EQ(page.motion->moment(), c.moment);
        EXPECT_EQ(page.motion->shown(), c.to);
        EXPECT_EQ(page.motion->previous(), c.from) << "the old layout stays drawn while it leaves";
        if (c.swapMs > 0) {
            // Steps to the last millisecond before the swap, 199 or 119, and then over it, so a
            // swap that is early or late by a millisecond fails.
            page.clock.advanceMs(c.swapMs - 1);
            EXPECT_FALSE(page.motion->switched());
            EXPECT_EQ(page.releases, 0) << "the new height waits for the swap";
            EXPECT_TRUE(page.motion->poses().beforeSwap());
            page.clock.advanceMs(1);
            EXPECT_TRUE(page.motion->switched());
            EXPECT_EQ(page.releases, 1) << "the swap lets the window take its height";
        } else {
            // Without a swap there is nothing to wait for, and the height was already let go once
            // by the time the first turn has run.
            EXPECT_TRUE(page.motion->switched());
            EXPECT_EQ(page.releases, 1);
        }
        // advanceTo takes a time counted from the clock's zero, where this motion began, while
        // advanceMs adds to the present. For the full arrival this stops at 0.739 s, whatever
        // steps were taken before.
        page.clock.advanceTo(c.endsMs / 1000 - 0.001);
        EXPECT_TRUE(page.motion->moving()) << "still moving just before its end";
        EXPECT_NEAR(page.motion->milliseconds(), c.endsMs - 1, 1e-6);
        page.clock.advanceTo(c.endsMs / 1000);
        EXPECT_FALSE(page.motion->moving());
        // The old layout and the carried poses belong to the motion and must go with it; a
        // leftover previous layout would still be drawn under the new one.
        EXPECT_FALSE(page.motion->previous().has_value());
        EXPECT_FALSE(page.motion->carry().has_value());
    }
}

TEST(SetupTrackpadPageMotion, SettledLayoutsJumpAndStillWindowsChangeInOneStep) {
    struct Case {
        const char* name;
        SetupTrackpadState from, to;
        Mode mode;
    };
    // The first three rows change between stages that have no motion of their own in these modes;
    // the last two would move in full mode and jump only because the window is still.
    const Case cases[] = {
        {"connected to kept", connected(), kept(), Mode::full},
        {"kept to connected", kept(), connected(), Mode::full},
        {"connected to waiting", connected(), waiting(), Mode::reduced},
        {"streamed arrival", waiting(), connected(), Mode::still},
        {"streamed keep", waiting(), kept(), Mode::still},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(c.from, c.mode);
        // The generation marks which change a delayed step belongs to. A jump has to raise it as
        // well, or the steps of an earlier motion would still be taken as current.
        const auto generation = page.motion->generation();
        page.motion->setState(c.to);
        EXPECT_FALSE(page.motion->moving());
        EXPECT_TRUE(page.motion->switched());
        EXPECT_EQ(page.motion->shown(), c.to);
        EXPECT_EQ(page.releases, 1) << "the window height is let go at once";
        EXPECT_EQ(page.motion->generation(), generation + 1);
        EXPECT_TRUE(page.clock.queue.empty()) << "nothing is scheduled";
        const auto poses = page.motion->poses();
        // A default pose means the part is at rest, so the new layout stands in its final place
        // without a single frame being played.
        EXPECT_EQ(poses.words(), SetupPartPose{});
        EXPECT_FALSE(poses.doneArt().has_value());
    }
    // The same stage only takes the new values.
    Page page(connected());
    // A new name with the stage unchanged replaces the shown state but is no change of layout: the
    // height is not released and the generation stays 0.
    auto renamed = connected();
    renamed.productName = "Mouse";
    page.motion->setState(renamed);
    EXPECT_EQ(page.motion->shown(), renamed);
    EXPECT_EQ(page.releases, 0);
    EXPECT_EQ(page.motion->generation(), 0u);
}

TEST(SetupTrackpadPageMotion, TheGhostButtonStaysUnclickableUntilTheArrivalEnds) {
    for (const Mode mode : {Mode::full, Mode::reduced}) {
        Page page(waiting(), mode);
        page.motion->setState(connected());
        page.settleTurn();
        // The button has faded by 200 ms in both modes, but it remains unclickable until the whole
        // arrival is over, which is 740 ms or 240 ms.
        const double length = mode == Mode::full ? 740 : 240;
        for (const double t : {0.0, 100.0, 199.0}) {
            page.clock.advanceTo(t / 1000);
            const auto p = page.motion->poses();
            EXPECT_FALSE(p.ghostClickable()) << t;
            // The action state tells which layout's buttons to draw. It stays with the waiting
            // stage while the keep button fades and changes at 200 ms, well before the waiting
            // layout is dropped in full motion.
            EXPECT_EQ(p.actionState().stage(), Stage::waiting) << "the keep button still shows at " << t;
            EXPECT_GT(p.ghost().opacity, 0) << t;
        }
        page.clock.advanceTo(0.2);
        auto p = page.motion->poses();
        EXPECT_DOUBLE_EQ(p.ghost().opacity, 0);
        EXPECT_EQ(p.actionState().stage(), Stage::connected) << "faded: the connected page has no ghost";
        EXPECT_FALSE(p.ghostClickable());
        EXPECT_DOUBLE_EQ(p.waitingFade(), 0) << "the waiting layout is gone by 200 ms";
        page.clock.advanceTo((length - 1) / 1000);
        EXPECT_FALSE(page.motion->poses().ghostClickable());
        EXPECT_TRUE(page.motion->previous().has_value()) << "the waiting layout stays laid out";
        page.clock.advanceTo(length / 1000);
        EXPECT_TRUE(page.motion->poses().ghostClickable());
    }
}

TEST(SetupTrackpadPageMotion, AChangeDuringAMotionSettlesFromWhereThePartsWere) {
    Page page(waiting());
    page.motion->setState(kept());
    page.settleTurn();
    // At 100 ms the swap at 200 ms has not happened, so the waiting layout is still the one on
    // screen, half faded.
    page.clock.advanceMs(100);  // the old contents half gone
    const auto wordsThen = page.motion->poses().words();
    ASSERT_LT(wordsThen.opacity, 1);
    ASSERT_GT(wordsThen.opacity, 0);

    // Going back now cannot play the usual change, which would start from full contents and make
    // them flash. The parts settle instead from the poses they had, kept in the carry.
    page.motion->setState(waiting());
    EXPECT_EQ(page.motion->moment(), Moment::settles);
    EXPECT_FALSE(page.motion->previous().has_value());
    ASSERT_TRUE(page.motion->carry().has_value());
    EXPECT_EQ(page.motion->carry()->layout, waiting()) << "the layout on screen before the swap";
    EXPECT_DOUBLE_EQ(page.motion->carry()->words.opacity, wordsThen.opacity);
    page.settleTurn();
    EXPECT_NEAR(page.motion->poses().words().opacity, wordsThen.opacity, 1e-9) << "starts where it was";
    // Halfway through the 240 ms of settling, so the opacity must lie between where it started and
    // 1. The clock is at 220 ms, which means the first motion's swap step has already come due and
    // been ignored.
    page.clock.advanceMs(120);
    const double mid = page.motion->poses().words().opacity;
    EXPECT_GT(mid, wordsThen.opacity);
    EXPECT_LT(mid, 1);
    // The first motion's swap (at 200) and end (at 480) are stale.
    page.clock.advanceMs(120);
    EXPECT_FALSE(page.motion->moving()) << "settles takes 240 ms";
    EXPECT_EQ(page.motion->poses().words(), SetupPartPose{});
    // Runs on to 1340 ms, past the first motion's end at 480. If its swap had still counted, there
    // would be a second release.
    page.clock.advanceMs(1000);
    EXPECT_EQ(page.motion->shown(), waiting());
    EXPECT_EQ(page.releases, 1) << "only the settle let the height go";
}

// Connected to kept has no motion, and that holds 300 ms into an arrival too: the rest of the
// arrival is dropped without settling.
TEST(SetupTrackpadPageMotion, ArrivalThenKeepWithinTheMotionIsAJump) {
    Page page(waiting());
    page.motion->setState(connected());
    page.settleTurn();
    page.clock.advanceMs(300);
    page.motion->setState(kept());
    EXPECT_FALSE(page.motion->moving());
    EXPECT_EQ(page.motion->shown(), kept());
    page.clock.advanceMs(1000);  // the arrival's end finds a newer generation
    EXPECT_FALSE(page.motion->moving());
    EXPECT_EQ(page.motion->shown(), kept());
}

TEST(SetupTrackpadPageMotion, TheEntryFollowsTheDonePageAndItsRowsArriveInTurn) {
    Page quiet(waiting());
    // Told that it does not follow the done page, the motion does nothing, not even for the first
    // turn.
    quiet.motion->appear(false);
    EXPECT_FALSE(quiet.motion->moving()) << "opened without the done page: at rest";
    EXPECT_TRUE(quiet.motion->switched());

    Page page(waiting());
    page.motion->appear(true);
    page.settleTurn();
    EXPECT_EQ(page.motion->moment(), Moment::entry);
    auto p = page.motion->poses();
    ASSERT_TRUE(p.doneArt().has_value());
    EXPECT_DOUBLE_EQ(p.doneArt()->opacity, 1) << "the done drawing starts in full";
    page.clock.advanceTo(0.24);
    p = page.motion->poses();
    EXPECT_DOUBLE_EQ(p.doneArt()->opacity, 0);
    EXPECT_NEAR(p.doneArt()->scale, 0.94, 1e-9);
    EXPECT_DOUBLE_EQ(p.item(0).opacity, 0) << "row 0 starts at 240";
    EXPECT_DOUBLE_EQ(p.item(0).x, -6);
    // Rows start at 240 ms plus 80 ms for each row before them, so row 1 starts at 240 + 80 = 320.
    // At exactly that time row 0 is 80 ms into its fade and row 1 is still at zero.
    page.clock.advanceTo(0.32);
    p = page.motion->poses();
    EXPECT_GT(p.item(0).opacity, 0);
    EXPECT_DOUBLE_EQ(p.item(1).opacity, 0) << "row 1 starts 80 ms later";
    EXPECT_DOUBLE_EQ(p.item(3).x, 0) << "the pill does not slide";
    // The entry lasts 880 ms in full motion; it is checked one millisecond before and at the end.
    page.clock.advanceTo(0.879);
    EXPECT_TRUE(page.motion->moving());
    page.clock.advanceTo(0.88);
    EXPECT_FALSE(page.motion->moving());

    Page reduced(waiting(), Mode::reduced);
    reduced.motion->appear(true);
    reduced.settleTurn();
    // Halfway through the 240 ms of the reduced entry. The rows share one fade and none slides, so
    // row 0 and row 2 must have equal opacity here.
    reduced.clock.advanceTo(0.12);
    p = reduced.motion->poses();
    EXPECT_DOUBLE_EQ(p.item(0).opacity, p.item(2).opacity) << "no stagger under reduced motion";
    EXPECT_GT(p.item(0).opacity, 0);
    EXPECT_DOUBLE_EQ(p.item(0).x, 0);
    reduced.clock.advanceTo(0.24);
    EXPECT_FALSE(reduced.motion->moving());
}

}  // namespace
