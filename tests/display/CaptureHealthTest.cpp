/*
 * Feeds CaptureHealth and CaptureCadence made-up times and statuses and checks what they conclude,
 * so nothing here waits on a real clock. Blank and idle notes build up a run of drops that ends in
 * a refresh request, while an arriving frame ends both and gives the stall check a new start.
 * CaptureCadence sorts frame statuses into the counts of a window and hands back the report when
 * that window closes. The capture log tests use a real flag file and an answer kept between calls,
 * so their uptimes must be chosen with the earlier calls in mind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "display/CaptureBackend.hpp"
#include "display/CaptureHealth.hpp"
#include "platform/HomePaths.hpp"

namespace tarnwick {
namespace {

using State = CaptureHealth::State;

TEST(CaptureHealth, DropsRequestOneIntraRefreshAndFramesClearIt) {
    CaptureHealth h;
    h.note(State::blank, 1);
    EXPECT_FALSE(h.intraRefreshRequested);
    // One drop is let pass; the second in a row raises the request. Blank and idle add to the same
    // run.
    h.note(State::blank, 2);
    EXPECT_TRUE(h.intraRefreshRequested);
    h.note(State::idle, 3);
    EXPECT_TRUE(h.intraRefreshRequested);
    EXPECT_EQ(h.consecutiveDrops, 3);
    EXPECT_EQ(h.idleCount, 1u);
    // Taking the request also clears it, so one run of drops yields a single refresh.
    EXPECT_TRUE(h.takeIntraRefreshRequest());
    EXPECT_FALSE(h.takeIntraRefreshRequest());
    h.note(State::active, 4);
    EXPECT_EQ(h.consecutiveDrops, 0);
    h.note(State::idle, 5);
    h.note(State::idle, 6);
    h.frameArrived(7);
    EXPECT_FALSE(h.intraRefreshRequested);
    EXPECT_EQ(h.consecutiveDrops, 0);
    EXPECT_EQ(h.frameCount, 1u);
    EXPECT_EQ(h.lastFrameAt, 7.0);
    h.note(State::suspended, 8);
    EXPECT_EQ(h.frameCount, 1u);  // a note never counts frames
}

TEST(CaptureHealth, StallRules) {
    CaptureHealth fresh;
    fresh.progressAnchor = 100;
    fresh.note(State::idle, 100);
    // With no frame yet the wait runs from progressAnchor: 108 - 100 reaches the limit of 8, while
    // 107.9 leaves 7.9 and does not.
    EXPECT_TRUE(fresh.isStalled(108, 8).first);  // idle before any frame
    EXPECT_FALSE(fresh.isStalled(107.9, 8).first);

    CaptureHealth afterFrame;
    afterFrame.frameArrived(100);
    afterFrame.note(State::idle, 101);
    EXPECT_FALSE(afterFrame.isStalled(10000, 8).first);  // idle following a frame

    CaptureHealth blank;
    blank.frameArrived(100);
    blank.note(State::blank, 101);
    // 61 since the frame is far past the limit of 8, yet a blank screen is not a stall.
    EXPECT_FALSE(blank.isStalled(161, 8).first);
    blank.note(State::active, 161);  // the return from blank is progress
    auto [stalled, gap] = blank.isStalled(161, 8);
    EXPECT_FALSE(stalled);
    EXPECT_EQ(gap, 0);

    CaptureHealth stopped;
    stopped.note(State::stopped, 1);
    // Stopped is a stall at once, with no time gone by and a limit of 1000; suspended is none even
    // 999 after its note with a limit of 1.
    EXPECT_TRUE(stopped.isStalled(1, 1000).first);
    CaptureHealth suspended;
    suspended.note(State::suspended, 1);
    EXPECT_FALSE(suspended.isStalled(1000, 1).first);

    CaptureHealth active;
    active.frameArrived(100);
    EXPECT_TRUE(active.isStalled(108, 8).first);
}

TEST(CaptureHealth, StatusMappingAndNames) {
    EXPECT_EQ(CaptureHealth::stateFor(std::optional<int64_t>(0)), State::active);
    EXPECT_EQ(CaptureHealth::stateFor(std::optional<int64_t>(4)), State::active);
    EXPECT_EQ(CaptureHealth::stateFor(std::optional<int64_t>(5)), State::stopped);
    EXPECT_EQ(CaptureHealth::stateFor(std::optional<int64_t>(9)), State::unknown);
    EXPECT_EQ(CaptureHealth::stateFor(std::optional<int64_t>()), State::unknown);
    EXPECT_EQ(CaptureHealth::stateFor(DisplayStreamFrameStatus::frameBlank), State::blank);
    EXPECT_EQ(captureHealthStateFromString("suspended"), State::suspended);
    EXPECT_FALSE(captureHealthStateFromString("Active"));
}

TEST(CaptureCadence, CountsStepsAndRollsWindows) {
    CaptureCadence c;
    c.windowStart = 10;
    EXPECT_FALSE(c.frame(0, 1.0, 60, 10.1));  // the first complete frame counts no step
    // 2.6 refreshes at 60 Hz round to three; the next frame comes 4.0 - 2.6 = 1.4 refreshes later,
    // which rounds to one.
    EXPECT_FALSE(c.frame(0, 1.0 + 2.6 / 60, 60, 10.2));
    EXPECT_FALSE(c.frame(0, 1.0 + 4.0 / 60, 60, 10.3));
    EXPECT_FALSE(c.frame(1, std::nullopt, 60, 10.4));
    EXPECT_FALSE(c.frame(std::nullopt, 5.0, 60, 10.5));  // no status: nothing
    EXPECT_FALSE(c.frame(4, std::nullopt, 60, 10.6));
    // At 11.0 the window opened at 10 is a second old and closes before this blank is counted: the
    // report has blank 0 and the new window starts with blank 1.
    auto finished = c.frame(2, std::nullopt, 60, 11.0);
    ASSERT_TRUE(finished);
    EXPECT_EQ(*finished, (CaptureCadence::Report{3, 1, 0, 0, 1, 1, 0, 1}));
    EXPECT_EQ(finished->complete, 3);
    EXPECT_EQ(c.current.blank, 1);
    EXPECT_EQ(CaptureCadence::logLine(*finished),
              "[capture] complete 3 (steps 1/2/3+ 1/0/1), idle 1, blank 0, other 1");
    // 1.4 refreshes count as one step; a zero rate counts none but stores the time.
    c.frame(0, 1.0 + 4.0 / 60 + 1.4 / 60, 60, 11.1);
    EXPECT_EQ(c.current.oneRefreshSteps, 1);
    c.frame(0, 9.0, 0, 11.2);
    EXPECT_EQ(c.current.oneRefreshSteps + c.current.twoRefreshSteps + c.current.threeOrMoreRefreshSteps, 1);
    EXPECT_EQ(c.previousCompleteDisplayTime, 9.0);
    // Time that went backwards ends the window.
    EXPECT_TRUE(c.frame(1, std::nullopt, 60, 5.0));
}

TEST(CaptureCadence, CaptureLogFollowsTheMotionFlagFileAtMostOnceASecond) {
    auto file = HomePaths::logs() / "Tarnwick.motionvideo";
    std::filesystem::remove(file);
    EXPECT_FALSE(captureLogRequested(5000));
    HomePaths::ensureDirectory(HomePaths::logs());
    // The unnamed stream closes at the end of the statement, so the words are in the file before
    // it is read.
    std::ofstream(file) << "exactmotion capturelog\n";
    EXPECT_FALSE(captureLogRequested(5000.5));  // cached
    EXPECT_TRUE(captureLogRequested(5001));
    std::filesystem::remove(file);
    EXPECT_FALSE(captureLogRequested(4000));  // earlier uptime reads again
}

TEST(CaptureCadence, CaptureLogWordIsMatchedInAnyCase) {
    auto file = HomePaths::logs() / "Tarnwick.motionvideo";
    HomePaths::ensureDirectory(HomePaths::logs());
    std::ofstream(file) << "ExactMotion CaptureLog\n";
    // 6000 is more than a second past the 4000 asked last in the test above, so an answer kept
    // from there does not hide the new file.
    EXPECT_TRUE(captureLogRequested(6000));
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace tarnwick
