/*
 * Checks the animation rules of checklist marks on plain numbers, without a widget or a clock. One
 * rule decides from the old mark, the new mark and the motion mode whether a change plays; another
 * gives fade, scale and tick for a time within it. The last test covers the text that joins a
 * row's parts.
 */
#include "ui/setup/SetupStepMarks.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using M = SetupMark;
using Mode = TWKitMotionMode;

TEST(SetupStepMarksTest, OnlyBecomingDoneOrPendingToCurrentPlays) {
    struct Case {
        M from, to;
        Mode mode;
        bool plays;
    };
    // Still mode overrides the pair of marks: pending to current plays in full and reduced but not
    // in still. Steps back, such as done to current, do not play.
    const Case cases[] = {
        {M::pending, M::done, Mode::full, true},     {M::current, M::done, Mode::full, true},
        {M::pending, M::current, Mode::full, true},  {M::pending, M::current, Mode::reduced, true},
        {M::done, M::done, Mode::full, false},       {M::done, M::current, Mode::full, false},
        {M::current, M::pending, Mode::full, false}, {M::done, M::pending, Mode::full, false},
        {M::pending, M::current, Mode::still, false}, {M::pending, M::done, Mode::still, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StepMarks::plays(c.from, c.to, c.mode), c.plays)
            << static_cast<int>(c.from) << "→" << static_cast<int>(c.to) << " mode " << static_cast<int>(c.mode);
    }
}

TEST(SetupStepMarksTest, PosesAlongTheChange) {
    struct Case {
        M mark;
        M previous;
        Mode mode;
        double ms;
        StepMarkPose pose;
    };
    const Case cases[] = {
        {M::done, M::pending, Mode::full, 0, {0, 1, 0}},       // nothing yet, no pop at the start
        {M::done, M::pending, Mode::full, 720, {1, 1, 1}},     // settled
        {M::done, M::pending, Mode::still, 0, {1, 1, 1}},
        {M::done, M::pending, Mode::reduced, 240, {1, 1, 0}},  // faded in, no pop (the tick is checked below)
        {M::current, M::pending, Mode::full, 300, {0, 1, 1}},  // the current curve waits 300 ms
        {M::current, M::pending, Mode::reduced, 0, {0, 1, 1}},
        {M::current, M::done, Mode::full, 0, {1, 1, 1}},       // any other pair draws at rest
    };
    for (const auto& c : cases) {
        const auto pose = StepMarks::pose(c.mark, c.previous, c.mode, c.ms);
        EXPECT_NEAR(pose.fade, c.pose.fade, 1e-9) << c.ms;
        EXPECT_NEAR(pose.scale, c.pose.scale, 1e-9) << c.ms;
        // The tick in the reduced rows is not compared, so the 0 beside 240 ms is no expectation.
        if (c.mode != Mode::reduced) {
            EXPECT_NEAR(pose.tick, c.pose.tick, 1e-9) << c.ms;
        }
    }
    // The done pop swells above 1 on the way and is back at 1 by 420 ms.
    EXPECT_GT(StepMarks::donePoses(Mode::full, 100).scale, 1.05);
    EXPECT_DOUBLE_EQ(StepMarks::donePoses(Mode::full, 420).scale, 1);
    EXPECT_GT(StepMarks::donePoses(Mode::reduced, 300).tick, 0);
    // Without a previous mark there is no change to play, so even 0 ms gives the default pose.
    EXPECT_EQ(StepMarks::pose(M::done, std::nullopt, Mode::full, 0), StepMarkPose{});
}

// Empty parts leave no stray comma, and the allowed word is added only to a done row: the pending
// Camera row drops its "On".
TEST(SetupStepMarksTest, RowLabelsJoinNumberTitleDetailAndAllowed) {
    EXPECT_EQ(setupChecklistRowLabel(3, "Sound", "", M::done, "On"), "3, Sound, On");
    EXPECT_EQ(setupChecklistRowLabel(1, "Camera", "The iMac's camera", M::pending, "On"), "1, Camera, The iMac's camera");
    EXPECT_EQ(setupChecklistRowLabel(2, "Folders", "", M::done, ""), "2, Folders");
}

}  // namespace
}  // namespace tarnwick
