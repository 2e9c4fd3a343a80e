/*
 * Checks pacing logic against times passed in by the test, so nothing sleeps. FrameRatePacer
 * admits frames on a grid held in its due time. WarmthPacer rounds and throttles previews, commits
 * a value once it has stayed still, and then holds off echoes that differ from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "protocol/Pacers.hpp"

using namespace tarnwick;

namespace {
MediaTime ms(double v) { return MediaTime::seconds(v / 1000.0); }
}  // namespace

TEST(PacersTest, FrameGridAdmitsOnePerPeriod) {
    FrameRatePacer pacer{ms(16.7), ms(0), std::nullopt};
    std::vector<bool> admitted;
    // With a 16.7 ms period, 8 and 25 come before their grid points and are refused; the admission
    // at 33.4 moves due to 50.1.
    for (double t : {0.0, 8.0, 16.7, 25.0, 33.4}) admitted.push_back(pacer.admit(ms(t)));
    EXPECT_EQ(admitted, (std::vector<bool>{true, false, true, false, true}));
    EXPECT_EQ(pacer.due, ms(50.1));
}

TEST(PacersTest, FrameGridReanchorsEarlyAllowanceAndInvalidTimes) {
    FrameRatePacer late{ms(16.7), ms(0), std::nullopt};
    late.admit(ms(0));                  // due 16.7
    // After a gap this long the grid restarts from the frame: 56.7 + 16.7 = 73.4.
    EXPECT_TRUE(late.admit(ms(56.7)));  // 40 ms late
    EXPECT_EQ(late.due, ms(73.4));

    FrameRatePacer early{ms(16.7), ms(2), std::nullopt};
    early.admit(ms(0));
    // The frame is 1.5 ms early, within the 2 ms allowance. The next due time still counts from
    // the grid point, 16.7 + 16.7, so early frames do not speed up the rate.
    EXPECT_TRUE(early.admit(ms(15.2)));
    EXPECT_EQ(early.due, ms(33.4));

    FrameRatePacer back{ms(16.7), ms(0), std::nullopt};
    back.admit(ms(1000));
    EXPECT_TRUE(back.admit(ms(10)));  // capture clock restarted
    EXPECT_EQ(back.due, ms(26.7));

    // Frames without a usable time are let through but must not move the grid.
    const auto before = back;
    EXPECT_TRUE(back.admit(MediaTime::invalid()));
    EXPECT_TRUE(back.admit(MediaTime::indefiniteTime()));
    EXPECT_EQ(back, before);
}

TEST(PacersTest, WarmthPreviewsAreRoundedAndThrottled) {
    WarmthPacer p;
    EXPECT_EQ(p.preview(0.334, 1.0), 0.33);
    EXPECT_EQ(p.preview(0.3349, 1.2), std::nullopt);  // same rounded value
    WarmthPacer clampHigh;
    EXPECT_EQ(clampHigh.preview(1.7, 0), 1.0);
    WarmthPacer clampLow;
    EXPECT_EQ(clampLow.preview(-0.2, 0), 0.0);
    WarmthPacer nan;
    EXPECT_EQ(nan.preview(std::nan(""), 0), 0.0);

    WarmthPacer rate;
    EXPECT_EQ(rate.preview(0.1, 0.0), 0.1);
    EXPECT_EQ(rate.preview(0.2, 0.02), std::nullopt);
    EXPECT_EQ(rate.preview(0.3, 0.06), 0.3);
}

TEST(PacersTest, WarmthCommitAfterStillnessAndEchoRules) {
    WarmthPacer p;
    p.preview(0.4, 10.0);
    EXPECT_EQ(p.tick(10.2), std::nullopt);
    EXPECT_EQ(p.tick(10.31), (WarmthPacer::Send{WarmthPacer::Send::Kind::commit, 0.4}));
    EXPECT_FALSE(p.pending.has_value());
    EXPECT_EQ(p.awaitingEcho, 0.4);
    EXPECT_FALSE(p.acceptEcho(0.35, 10.5));
    // The echo need not be exact: 0.404 settles the awaited 0.4, while 0.35 does not.
    EXPECT_TRUE(p.acceptEcho(0.404, 10.6));
    EXPECT_FALSE(p.awaitingEcho.has_value());

    WarmthPacer noEcho;
    noEcho.preview(0.4, 10.0);
    noEcho.tick(10.3);
    // The commit was at 10.3. A differing echo is refused 1.4 s later but accepted after 1.5 s, so
    // a lost echo cannot block updates forever.
    EXPECT_FALSE(noEcho.acceptEcho(0.1, 11.7));
    EXPECT_TRUE(noEcho.acceptEcho(0.1, 11.8));

    WarmthPacer dragging;
    dragging.preview(0.5, 1.0);
    EXPECT_FALSE(dragging.acceptEcho(0.5, 1.1));  // the user is still changing it
}

TEST(PacersTest, WarmthTickSendsPendingPreviewWhenThrottled) {
    WarmthPacer p;
    p.preview(0.1, 0.0);
    p.preview(0.2, 0.02);  // throttled: pending 0.2, last preview 0.1
    EXPECT_EQ(p.tick(0.03), std::nullopt);
    EXPECT_EQ(p.tick(0.05), (WarmthPacer::Send{WarmthPacer::Send::Kind::preview, 0.2}));
    EXPECT_EQ(p.commitNow(0.06), 0.2);
    // commitNow leaves nothing pending, so a later tick must not commit 0.2 again.
    EXPECT_EQ(p.tick(0.5), std::nullopt);
}

TEST(PacersTest, NudgeLevel) {
    EXPECT_DOUBLE_EQ(nudgeLevel(0.8, 0.7), 1.0);
    EXPECT_DOUBLE_EQ(nudgeLevel(0.3, -0.9), 0.0);
    // An infinite step is ignored and the level kept, whereas a NaN level gives 0. Results are
    // rounded to hundredths: 0.433 becomes 0.43.
    EXPECT_DOUBLE_EQ(nudgeLevel(0.25, std::numeric_limits<double>::infinity()), 0.25);
    EXPECT_DOUBLE_EQ(nudgeLevel(0.333, 0.1), 0.43);
    EXPECT_DOUBLE_EQ(nudgeLevel(std::nan(""), 0.1), 0.0);
}
