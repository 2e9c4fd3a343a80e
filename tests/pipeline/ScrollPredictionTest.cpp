// Predicted scroll copies on the tile route, on a manual clock: the copy-ahead
// lead and the receiver's reports that move it, a scripted scroll whose copies
// go out ahead of the refresh (the receiver's picture stays exact whether the
// guess hit or missed), and shadow guesses scored against the real frame.
#include <gtest/gtest.h>

#include <vector>

#include "protocol/MonitorPresentFeedback.hpp"
#include "tests/pipeline/PipelineHarness.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tiles/TilePacketFormat.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr double refresh = 1.0 / 60;

VideoPipelineConfig scrollingDisplay() {
    VideoPipelineConfig config;
    config.displayID = 7;
    config.displayName = "Test iMac";
    config.width = 640;
    config.height = 512;
    config.scrollCopyMode = 1;
    config.virtualDisplayRefreshRate = 60;
    return config;
}

// Submits the page scrolled by `rows`, with a scroll event just before it, and
// moves the clock on by `refreshes` refreshes.
void scrollTo(PipelineHarness& h, int rows, int refreshes = 1) {
    h.scrollEvent.uptime = h.uptime();
    h.scrollEvent.deltaY = -4;
    h.submit(desktopFrame(640, 512, rows));
    h.advance(refresh * refreshes);
}

// Momentum events of -20 points (40 pixels at two pixels a point), each 40 ms
// before the refresh it explains, for the six refreshes from now.
void recordMomentum(PipelineHarness& h) {
    const double start = h.uptime();
    for (int k = 0; k < 6; ++k)
        h.scrollRing->record(ScrollEvent{PipelineHarness::wallMsAt(start + k * refresh) - 40, -20, true});
}

MonitorPresentFeedback report(double refreshMs, std::optional<double> glassMs, std::optional<int64_t> depth = {}) {
    MonitorPresentFeedback f;
    f.refresh = refreshMs;
    f.captureToGlassMs = glassMs;
    f.presentationQueueDepth = depth;
    return f;
}

}  // namespace

TEST(ScrollPredictionTest, CopyAheadLeadGrowsQuicklyWhenLateAndShrinksSlowlyWhenOnTime) {
    CopyAheadLead lead;
    EXPECT_FALSE(lead.adapt(std::nullopt, 16.7, 1.0));
    EXPECT_FALSE(lead.adapt(30, 0, 1.0));
    EXPECT_FALSE(lead.adapt(30, 60, 1.0));
    EXPECT_FALSE(lead.adapt(20, 16.7, 1.0)) << "between 1.1 and 1.5 refreshes the lead holds";
    EXPECT_TRUE(lead.adapt(30, 16.7, 1.0));
    EXPECT_DOUBLE_EQ(lead.leadMs, 6.5);
    EXPECT_FALSE(lead.adapt(30, 16.7, 1.3)) << "at most one change every 0.5 s";
    EXPECT_DOUBLE_EQ(lead.lastLateAt, 1.3);
    EXPECT_FALSE(lead.adapt(15, 16.7, 5.0)) << "on time, but a late report less than 10 s ago";
    EXPECT_TRUE(lead.adapt(15, 16.7, 11.3));
    EXPECT_DOUBLE_EQ(lead.leadMs, 6.25);
    double now = 11.3;
    while (lead.adapt(15, 16.7, now += 0.5)) {
    }
    EXPECT_DOUBLE_EQ(lead.leadMs, 1);
    for (int i = 0; i < 40; ++i) lead.adapt(40, 16.7, now += 0.5);
    EXPECT_DOUBLE_EQ(lead.leadMs, 12);
    lead.follow(9);
    EXPECT_DOUBLE_EQ(lead.leadMs, 9);
    EXPECT_DOUBLE_EQ(lead.lastChange, -1);
    lead.follow(30);
    EXPECT_DOUBLE_EQ(lead.leadMs, 12);
}

TEST(ScrollPredictionTest, PresentationReportsSetTheQueueDepthAndMoveTheLeadOnlyWhilePredictionIsOn) {
    PipelineHarness h(scrollingDisplay());
    LogRecorder log;
    h.pipeline().applyPresentFeedback(report(16.7, 30, 3), 1.0);
    h.pump();
    EXPECT_EQ(h.pipeline().receiverPresentationQueueDepth(), 3);
    EXPECT_DOUBLE_EQ(h.pipeline().copyAheadLeadMs(), 6) << "prediction off: the lead stays";

    h.predict = {TarnPredict::Mode::on, false, 6};
    h.pipeline().applyPresentFeedback(report(16.7, 30), 2.0);
    h.pump();
    EXPECT_EQ(h.pipeline().receiverPresentationQueueDepth(), 0) << "a report without a depth";
    EXPECT_DOUBLE_EQ(h.pipeline().copyAheadLeadMs(), 6.5);
    EXPECT_TRUE(log.contains("[tiles] copy-ahead lead 6.50 ms (glass-to-glass 30.00 ms, flag 6.0 ms)"));
    h.predict.lead = 9;
    h.pipeline().applyPresentFeedback(report(16.7, std::nullopt), 3.0);
    EXPECT_DOUBLE_EQ(h.pipeline().copyAheadLeadMs(), 9) << "a new switch-file lead resets the record";
}

TEST(ScrollPredictionTest, ScriptedScrollSendsCopiesAheadOfTheRefreshAndThePictureStaysExact) {
    struct Case {
        const char* name;
        std::vector<int> realRows;  // the real frames after the predicted copy, a refresh apart
        int reverted;
    };
    const Case cases[] = {
        {"the guess hit", {120, 160}, 0},
        {"the guess missed", {120, 130}, 0},
        {"the scroll stopped", {120, 120}, 0},
        {"the scroll stopped, no frame follows", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineHarness h(scrollingDisplay());
        h.encoder.refineOnStill = false;
        h.predict = {TarnPredict::Mode::on, false, 6};
        LogRecorder log;
        scrollTo(h, 0);
        scrollTo(h, 40);
        scrollTo(h, 80, 0);
        size_t copiesBefore = 0;
        for (const auto& p : h.applyTilePackets()) copiesBefore += p.count(TilePacket::kindCopy);
        ASSERT_GT(copiesBefore, 0u) << "the scroll went out as copies";
        EXPECT_EQ(h.pipeline().predictStats().sent, 0);
        h.advance(refresh);
        // The frame for rows 120 comes late: the check before its refresh sends a predicted copy.
        EXPECT_EQ(h.pipeline().predictStats().sent, 1);
        auto predicted = h.applyTilePackets();
        ASSERT_EQ(predicted.size(), 1u);
        EXPECT_GT(predicted[0].count(TilePacket::kindCopy), 0u);
        EXPECT_EQ(predicted[0].count(TilePacket::kindCopy), predicted[0].entries.size());

        Frame last = desktopFrame(640, 512, 80);
        for (size_t k = 0; k < c.realRows.size(); ++k) {
            last = desktopFrame(640, 512, c.realRows[k]);
            if (k + 1 < c.realRows.size())
                scrollTo(h, c.realRows[k]);
            else
                h.submit(last);
        }
        // The scroll ends; past the next refresh a copy that no real frame followed is taken back.
        h.scrollEvent = {};
        h.advance(2 * refresh);
        h.applyTilePackets();
        EXPECT_EQ(h.pipeline().predictStats().reverted, c.reverted);
        EXPECT_EQ(log.count("[tiles] predicted copy reverted: no frame followed the guess of 40 by the next refresh"),
                  size_t(c.reverted));
        EXPECT_EQ(h.model().compare(last.pixels(), last.bytesPerRow(), 0.0), "");
        EXPECT_EQ(h.pipeline().tilePending(), 0);
    }
}

TEST(ScrollPredictionTest, NoPredictionWithoutARecentScrollEventOrWithPredictionOff) {
    struct Case {
        const char* name;
        TarnPredict::Mode mode;
        bool scrollEvents;
    };
    for (const Case c : {Case{"off", TarnPredict::Mode::off, true}, Case{"no scroll event", TarnPredict::Mode::on, false}}) {
        SCOPED_TRACE(c.name);
        PipelineHarness h(scrollingDisplay());
        h.encoder.refineOnStill = false;
        h.predict = {c.mode, false, 6};
        for (int k = 0; k < 4; ++k) {
            if (!c.scrollEvents) h.scrollEvent = {};
            h.submit(desktopFrame(640, 512, 40 * k));
            if (c.scrollEvents) h.scrollEvent.uptime = h.uptime();
            h.advance(refresh);
        }
        EXPECT_EQ(h.pipeline().predictStats().sent, 0);
        EXPECT_EQ(h.pipeline().predictStats().shadow, 0);
        if (c.mode == TarnPredict::Mode::off) {
            EXPECT_FALSE(h.pipeline().predictCheckArmed());
        }
    }
}

TEST(ScrollPredictionTest, ShadowGuessesAreScoredAgainstTheRealFrameAndSendNothing) {
    struct Case {
        const char* name;
        int refreshesToReal;
        int realRows;
        int scored;
        int lateReal;
    };
    const Case cases[] = {
        {"real frame two refreshes on: scored", 2, 160, 1, 0},
        {"real frame for the guessed refresh itself: late", 1, 120, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineHarness h(scrollingDisplay());
        h.encoder.refineOnStill = false;
        h.predict = {TarnPredict::Mode::shadow, false, 6};
        LogRecorder log;
        scrollTo(h, 0);
        scrollTo(h, 40);
        scrollTo(h, 80, c.refreshesToReal);
        EXPECT_EQ(h.pipeline().predictStats().shadow, 1);
        EXPECT_EQ(h.pipeline().predictStats().sent, 0);
        const size_t written = h.written().size();
        h.pump();
        EXPECT_EQ(h.written().size(), written) << "shadow mode sends nothing";
        scrollTo(h, c.realRows);
        EXPECT_EQ(h.pipeline().predictStats().scored, c.scored);
        EXPECT_EQ(h.pipeline().predictStats().lateReal, c.lateReal);
        EXPECT_EQ(h.pipeline().predictStats().errors.size(), size_t(c.scored));
        for (const double error : h.pipeline().predictStats().errors) EXPECT_DOUBLE_EQ(error, 0);
        EXPECT_EQ(log.count("[tiles] shadow guess: shifts "), 1u);
        // The ten-second summary, then the records restart.
        h.advance(10);
        scrollTo(h, c.realRows + 40);
        EXPECT_EQ(log.count("[tiles] predicted copies in 10 s: "), 1u);
    }
}

TEST(ScrollPredictionTest, EventCopiesFollowTheMomentumEventsAndAreRevertedWhenNoFrameFollows) {
    for (const bool frameFollows : {true, false}) {
        SCOPED_TRACE(frameFollows ? "a real frame follows" : "no frame follows");
        PipelineHarness h(scrollingDisplay());
        h.encoder.refineOnStill = false;
        h.predict = {TarnPredict::Mode::on, true, 6};
        LogRecorder log;
        recordMomentum(h);
        scrollTo(h, 0);
        scrollTo(h, 40);
        scrollTo(h, 80, 0);
        h.applyTilePackets();
        h.advance(refresh);
        EXPECT_EQ(h.pipeline().eventStats().sent, 1);
        EXPECT_EQ(h.pipeline().predictStats().sent, 0) << "with events on, the gap method stays out";
        const auto predicted = h.applyTilePackets();
        ASSERT_EQ(predicted.size(), 1u);
        EXPECT_EQ(predicted[0].count(TilePacket::kindCopy), predicted[0].entries.size());
        Frame last = desktopFrame(640, 512, 80);
        if (frameFollows) {
            last = desktopFrame(640, 512, 125);
            h.submit(last);
            EXPECT_EQ(log.count("[tiles] event prediction followed: guessed 40;"), 1u);
        }
        h.advance(refresh);
        h.applyTilePackets();
        EXPECT_EQ(h.pipeline().eventStats().reverted, frameFollows ? 0 : 1);
        EXPECT_EQ(log.count("[tiles] event prediction reverted: no frame followed the guess of 40 by the next refresh"),
                  frameFollows ? 0u : 1u);
        // Either way the receiver ends on a real picture.
        EXPECT_EQ(h.model().compare(last.pixels(), last.bytesPerRow(), 0.0), "");
    }
}

// A guess taken back while the wire is busy (the frames in flight at the
// limit): the real picture stays owed, goes out with the first packet
// completion that frees the wire, and the line says how late; the receiver
// ends on the real picture. For gap copies and event copies alike.
TEST(ScrollPredictionTest, ARevertWhileTheWireIsBusyStaysOwedUntilItGoesOut) {
    struct Case {
        const char* name;
        bool events;
        const char* line;
    };
    const Case cases[] = {
        {"gap copy", false, "[tiles] predicted copy reverted: no frame followed the guess of 40 by the next refresh (sent "},
        {"event copy", true,
         "[tiles] event prediction reverted: no frame followed the guess of 40 by the next refresh (sent "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineHarness h(scrollingDisplay());
        h.encoder.refineOnStill = false;
        h.predict = {TarnPredict::Mode::on, c.events, 6};
        LogRecorder log;
        recordMomentum(h);
        scrollTo(h, 0);
        scrollTo(h, 40);
        h.writeMode = PipelineHarness::WriteMode::hold;  // the link stops taking writes
        scrollTo(h, 80, 0);
        h.advance(refresh);  // the check before the next refresh sends a guess
        const auto& stats = c.events ? h.pipeline().eventStats() : h.pipeline().predictStats();
        ASSERT_EQ(stats.sent, 1);
        ASSERT_EQ(h.pipeline().tilePending(), h.pipeline().tilePendingLimit());
        h.scrollEvent = {};
        h.advance(2 * refresh);  // past the next refresh no real frame followed
        EXPECT_EQ(stats.reverted, 1);
        EXPECT_TRUE(h.pipeline().revertOwed());
        EXPECT_EQ(log.count("reverted: no frame followed"), 0u) << "nothing went out yet";

        h.advance(0.030);
        h.completeHeld();  // the wire frees
        h.pump();
        EXPECT_FALSE(h.pipeline().revertOwed());
        EXPECT_EQ(log.count(c.line), 1u);
        EXPECT_EQ(log.count("ms later, once the wire was free)"), 1u);
        h.applyTilePackets();
        const Frame last = desktopFrame(640, 512, 80);
        EXPECT_EQ(h.model().compare(last.pixels(), last.bytesPerRow(), 0.0), "") << "the receiver kept the guess";
    }
}
