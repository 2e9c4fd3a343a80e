// The tile route of the video pipeline on pumped queues with a manual clock: the
// first-picture acknowledgement, the slot and its drain under the pending limit,
// delivery accounting, the patch mark, sealing failures and wire pacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "pipeline/TileRoute.hpp"
#include "tests/pipeline/PipelineHarness.hpp"
#include "tests/support/TestSupport.hpp"
#include "tiles/TileEncoderSettings.hpp"
#include "tiles/TilePacketFormat.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr uint8_t ackKind = 0x12;
// Tiles may be coded with loss, so pictures are compared with this allowance; compare returns an
// empty string when they match.
constexpr double lossyTolerance = 6.0;

Frame typed(int width, int height, int characters) {
    Frame frame = desktopFrame(width, height);
    typeOn(frame, characters, characters % 2 == 0);
    return frame;
}

}  // namespace

TEST(VideoPipelineTest, OneAcknowledgementThenTilePacketsThatRebuildEachFrame) {
    PipelineHarness h(testDisplay());
    ASSERT_TRUE(h.pipelinePtr());
    for (int k = 0; k < 4; ++k) {
        const Frame frame = typed(640, 400, k * 3);
        h.submit(frame);
        h.applyTilePackets();
        // The model keeps its picture from frame to frame, as a receiver does. A change left out
        // of one packet therefore shows up here and in the later comparisons.
        EXPECT_EQ(h.model().compare(frame.pixels(), frame.bytesPerRow(), lossyTolerance), "") << "frame " << k;
    }
    ASSERT_FALSE(h.written().empty());
    EXPECT_EQ(h.written().front().kind, ackKind);
    EXPECT_EQ(h.count(ackKind), 1u);
    EXPECT_EQ(h.count(kTilePacketKind), h.written().size() - 1);
    EXPECT_EQ(h.pipeline().polled().sentFrames, 4);
    EXPECT_EQ(h.pipeline().sentFramesSince(0).size(), 4u);
    EXPECT_EQ(h.pipeline().frameLatency().percentiles().count, 4);
    EXPECT_EQ(h.pipeline().tilePending(), 0);

    // A capture restarted after the first picture sends no second acknowledgement.
    auto config = testDisplay();
    config.firstFrameDelivered = true;
    PipelineHarness again(config);
    again.submit(typed(640, 400, 1));
    EXPECT_EQ(again.count(ackKind), 0u);
    EXPECT_EQ(again.count(kTilePacketKind), 1u);
}

TEST(VideoPipelineTest, AcknowledgementIsOnTheWireBeforeAnyTilePacket) {
    PipelineHarness h(testDisplay());
    // Guards the flags and the event list, which the two capture threads, the write hook and the
    // test body share.
    std::mutex lock;
    std::condition_variable changed;
    bool ackStarted = false;
    bool release = false;
    bool secondDone = false;
    std::vector<std::string> events;
    // The acknowledgement's write stalls until the test lets it go.
    h.onWrite = [&](uint8_t kind) {
        std::unique_lock guard(lock);
        if (kind != ackKind) {
            events.push_back("tile");
            return;
        }
        events.push_back("ack begins");
        ackStarted = true;
        changed.notify_all();
        // Waiting gives up the lock, so a tile write arriving meanwhile can still enter its event.
        // The ten-second limit turns a missed release into a failed check instead of a hang.
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return release; });
        events.push_back("ack ends");
    };
    const Frame first = typed(640, 400, 2);
    const Frame second = typed(640, 400, 5);
    // submitFrame is called without a pump. The acknowledgement still begins, which shows that it
    // is written inside this call and not on a pumped queue; hence the separate thread, as the
    // call stalls with the write.
    std::thread capture([&] { h.pipeline().submitFrame(pixelsOf(first), std::nullopt, {}); });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return ackStarted; }));
    }
    // A frame from another capture thread while the acknowledgement is being
    // written: it must not reach the wire first.
    std::thread other([&] {
        h.pipeline().submitFrame(pixelsOf(second), std::nullopt, {});
        std::lock_guard guard(lock);
        secondDone = true;
        changed.notify_all();
    });
    {
        std::unique_lock guard(lock);
        // The result is ignored on purpose: the second submission may return at once or block
        // behind the acknowledgement. The wait only gives it time to get as far as it can.
        changed.wait_for(guard, std::chrono::milliseconds(100), [&] { return secondDone; });
    }
    // Pumps while the acknowledgement is still stalled. A tile packet let through too early would
    // be written now and stand between the two acknowledgement events.
    h.pump();
    {
        std::lock_guard guard(lock);
        release = true;
        changed.notify_all();
    }
    capture.join();
    other.join();
    h.pump();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "ack begins");
    EXPECT_EQ(events[1], "ack ends");
    EXPECT_EQ(std::count(events.begin(), events.end(), "ack begins"), 1);
    // One tile packet is enough, since the second frame may replace the first before the slot
    // drains.
    EXPECT_GE(std::count(events.begin(), events.end(), "tile"), 1);
}

TEST(VideoPipelineTest, EncodeTimeLeavesOutTheTimeOnTheWire) {
    TempDir marker;
    { std::ofstream(marker / "band-pipeline") << ""; }
    setBandPipelineMarkerOverride(marker / "band-pipeline");
    for (const int bands : {1, 2}) {
        SCOPED_TRACE(bands);
        auto config = testDisplay(1920, 1088);
        config.tileBands = bands;
        // Without this switch the statistics stay at zero and the encode time below would pass
        // unmeasured; the check for one counted frame rules that out.
        PipelineHarness h(config, {{"TK_TILE_STATS", "1"}});
        h.capture.secondPass = false;
        // Every sealed write takes 20 ms; the encode itself takes no time on
        // the harness's standing clock.
        h.writeSeconds = 0.020;
        h.submit(fullChangeFrame(1920, 1088, 1));
        // Everything in the picture changes, so each band has something to send and writes at
        // least one packet of its own.
        ASSERT_GE(h.count(kTilePacketKind), size_t(bands));
        EXPECT_EQ(h.pipeline().tileStats().frames, 1);
        // A single write counted as encoding would already give 20 ms.
        EXPECT_LT(h.pipeline().tileStats().encodeMaxMs, 1.0);
    }
    // The override is set outside the harness and would carry over into later tests if it were not
    // cleared.
    setBandPipelineMarkerOverride(std::nullopt);
}

TEST(VideoPipelineTest, TilesRoutePacesFramesOnlyWhenAskedTo) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        int dropped;  // of 120 frames shown at 120 Hz on a 60 Hz display
    };
    const Case cases[] = {
        {"no pacer", {}, 0},
        {"TK_TILE_PACER=0", {{"TK_TILE_PACER", "0"}}, 0},
        {"TK_TILE_PACER=1", {{"TK_TILE_PACER", "1"}}, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineHarness h(testDisplay(), c.environment);
        const Frame frame = typed(640, 400, 3);
        for (int k = 0; k < 120; ++k) {
            h.pipeline().submitFrame(pixelsOf(frame), uint64_t(5000e9 + double(k) * 1e9 / 120), {});
            h.pump();
        }
        // The ledger counts frames on arrival, before the pacer. The slot counts only those let
        // through: at 120 Hz on a 60 Hz display each second frame is turned away, leaving 60 of
        // 120.
        EXPECT_EQ(h.pipeline().ledgerSnapshot().captured, 120);
        EXPECT_EQ(h.pipeline().ledgerSnapshot().droppedPacing, c.dropped);
        EXPECT_EQ(h.pipeline().slotCapturedTotal(), 120 - c.dropped);
    }
}

// A frame the pacer turns away still changed the screen: its rectangles go with
// the next frame let through, else the receiver never sees that change.
TEST(VideoPipelineTest, TheTilePacersTurnedAwayFrameLeavesItsChangesToTheNext) {
    PipelineHarness h(testDisplay(), {{"TK_TILE_PACER", "1"}});
    const uint64_t start = uint64_t(5000e9);
    // Display times 8.33 ms apart: frame 1 falls half a refresh after frame 0 and is turned away,
    // frame 2 a whole refresh after it and passes.
    const auto at = [&](int k) { return start + uint64_t(double(k) * 1e9 / 120); };
    const auto paint = [](Frame& f, int x0, int y0, uint32_t colour) {
        for (int y = y0; y < y0 + 32; ++y)
            for (int x = x0; x < x0 + 32; ++x) f.at(x, y) = colour;
    };
    Frame frame = desktopFrame(640, 400);
    h.pipeline().submitFrame(pixelsOf(frame), at(0), {});
    h.pump();
    h.applyTilePackets();
    ASSERT_EQ(h.model().compare(frame.pixels(), frame.bytesPerRow(), lossyTolerance), "");

    paint(frame, 512, 320, 0xFF20C040);  // turned away: half a refresh later
    h.pipeline().submitFrame(pixelsOf(frame), at(1), {PixelRect{512, 320, 32, 32}});
    h.pump();
    EXPECT_EQ(h.pipeline().ledgerSnapshot().droppedPacing, 1);

    paint(frame, 32, 32, 0xFF4020C0);  // let through, naming only its own change
    // The full picture holds both squares, but the rectangle names only the one at 32,32. If the
    // pacer forgot the rectangle of the frame it turned away, the encoder would not look at
    // 512,320 and the model would keep the old desktop there.
    h.pipeline().submitFrame(pixelsOf(frame), at(2), {PixelRect{32, 32, 32, 32}});
    h.pump();
    h.applyTilePackets();
    EXPECT_EQ(h.model().compare(frame.pixels(), frame.bytesPerRow(), lossyTolerance), "");
}

TEST(VideoPipelineTest, RefusesFramesOfAnotherSizeAndSizesTheEncoderCannotTake) {
    PipelineHarness h(testDisplay());
    h.submit(desktopFrame(642, 400));
    EXPECT_EQ(h.count(kTilePacketKind), 0u);
    EXPECT_EQ(h.pipeline().polled().sentFrames, 0);

    PipelineHarness odd(testDisplay(641, 400));
    // The size is checked when the pipeline is made, so there is no pipeline at all instead of one
    // that refuses each frame.
    EXPECT_FALSE(odd.pipelinePtr());
}

TEST(VideoPipelineTest, SlotKeepsTheNewestFrameAndMergesTheRegions) {
    PipelineHarness h(testDisplay());
    h.submit(desktopFrame(640, 400));
    h.applyTilePackets();
    // Three frames before the drain runs: one encode of the newest.
    Frame last;
    for (int k = 1; k <= 3; ++k) {
        last = typed(640, 400, k);
        h.pipeline().submitFrame(pixelsOf(last), std::nullopt, {PixelRect{0, 0, 64, 64}});
    }
    h.pipeline().submitFrame(pixelsOf(last), std::nullopt, {});  // no regions: a full scan
    // Four frames have met in the slot and three were replaced. Their regions are merged, and "no
    // regions" has to win over the 64 x 64 corner, since it means that the whole picture must be
    // scanned.
    h.pump();
    const auto packets = h.applyTilePackets();
    EXPECT_EQ(packets.size(), 1u);
    EXPECT_EQ(h.pipeline().tileStats().skipped, 3);
    EXPECT_EQ(h.pipeline().slotReplacedTotal(), 3);
    EXPECT_EQ(h.pipeline().slotCapturedTotal(), 5);
    // The typing lies outside the reported 64 x 64 corner: only the full scan finds it.
    EXPECT_EQ(h.model().compare(last.pixels(), last.bytesPerRow(), lossyTolerance), "");
    ASSERT_TRUE(h.pipeline().polled().dirtyUnion);
    // The union covers only rectangles that were reported; the frame without regions neither
    // widens nor clears it.
    EXPECT_EQ(*h.pipeline().polled().dirtyUnion, (PixelRect{0, 0, 64, 64}));
}

TEST(VideoPipelineTest, PendingFramesStayWithinTheLimitUntilTheirSendsComplete) {
    PipelineHarness h(testDisplay());
    // Held sends never complete by themselves, so two frames use up the limit. The later ones wait
    // in the slot, each pushing out the one before it.
    h.writeMode = PipelineHarness::WriteMode::hold;
    Frame last;
    int maxPending = 0;
    for (int k = 0; k < 12; ++k) {
        last = typed(640, 400, k);
        h.submit(last);
        h.advance(0.017);
        maxPending = std::max(maxPending, h.pipeline().tilePending());
    }
    EXPECT_EQ(maxPending, h.pipeline().tilePendingLimit());
    EXPECT_EQ(h.pipeline().tilePendingLimit(), 2);
    EXPECT_GE(h.pipeline().slotReplacedTotal(), 8);
    const size_t before = h.count(kTilePacketKind);
    // The connection takes the bytes: the slot drains and the newest frame goes out.
    h.completeHeld();
    h.advance(0.017);
    EXPECT_GT(h.count(kTilePacketKind), before);
    // Completing a send can let the slot's frame out as a new held send, so this repeats until
    // nothing is left.
    while (h.heldCount() > 0) {
        h.completeHeld();
        h.advance(0.017);
    }
    EXPECT_EQ(h.pipeline().tilePending(), 0);
    h.applyTilePackets();
    EXPECT_EQ(h.model().compare(last.pixels(), last.bytesPerRow(), lossyTolerance), "");
}

TEST(VideoPipelineTest, PatchEntriesMarkPatchesAsSentAndCopiesDoNot) {
    auto config = testDisplay();
    config.patchCapability = 1;
    config.scrollCopyMode = 1;
    {
        PipelineHarness h(config);
        h.settings().set("app.tarnwick.preferences.tilePatch", "on");
        h.submit(desktopFrame(640, 400));
        size_t patchEntries = 0;
        for (int k = 1; k <= 12; ++k) {
            // k / 2 shows most counts twice in a row, so a typing step alternates with a frame
            // that changes nothing.
            h.submit(typed(640, 400, k / 2));
            for (const auto& p : h.applyTilePackets()) patchEntries += p.count(TilePacket::kindPatch);
            // The mark has to rise with the very frame that carries the first patch, since a
            // refusal is judged by it.
            EXPECT_EQ(h.pipeline().patchesSent(), patchEntries > 0) << "frame " << k;
        }
        EXPECT_GT(patchEntries, 0u);
        // After patches went out, a refused batch turns them off; other reasons do not.
        h.pipeline().handleBatchRefusal(1);
        // The refusal is handled on a queue, so the flag may only be read after a pump.
        h.pump();
        EXPECT_FALSE(h.pipeline().patchDisabled());
        h.pipeline().handleBatchRefusal(0);
        h.pump();
        EXPECT_TRUE(h.pipeline().patchDisabled());
    }
    {
        config.height = 512;
        PipelineHarness h(config);
        h.settings().set("app.tarnwick.preferences.tilePatch", "on");
        h.submit(desktopFrame(640, 512));
        size_t copies = 0;
        for (int k = 1; k <= 4; ++k) {
            h.advance(0.017);
            // The content moves 40 pixels further with each frame, which the encoder can express
            // as copies of what the receiver already has.
            h.submit(desktopFrame(640, 512, 40 * k));
            for (const auto& p : h.applyTilePackets()) {
                copies += p.count(TilePacket::kindCopy);
                EXPECT_EQ(p.count(TilePacket::kindPatch), 0u);
            }
        }
        EXPECT_GT(copies, 0u);
        EXPECT_FALSE(h.pipeline().patchesSent());
        // The same reason that turned patches off above has no effect here: no patch was sent, so
        // patches cannot have caused the refusal.
        h.pipeline().handleBatchRefusal(0);
        h.pump();
        EXPECT_FALSE(h.pipeline().patchDisabled());
    }
}

TEST(VideoPipelineTest, EntryKindsAreReadFromTheEntriesNotTheFraming) {
    // A framed tile packet (kind byte 0x24 = 36) holding one exact entry and one copy entry.
    auto packet = [](std::vector<uint8_t> kinds, size_t cut = 0) {
        Bytes body(TilePacket::headerSize);
        TilePacket::Header header;
        header.entryCount = uint32_t(kinds.size());
        TilePacket::writeHeader(body.data(), header);
        for (uint8_t kind : kinds) {
            const size_t at = body.size();
            body.resize(at + TilePacket::entryHeadSize + 4);
            TilePacket::writeEntryHead(body.data() + at, 0, 1, kind, 0, 4);
        }
        // Cutting shortens only the bytes. The framing still states the full body length and the
        // header the full entry count, so the reader must check the real size itself.
        Bytes framed(TilePacket::framingSize + body.size() - cut);
        TilePacket::writeFraming(framed.data(), body.size(), 0x24);
        std::copy(body.begin(), body.end() - ptrdiff_t(cut), framed.begin() + TilePacket::framingSize);
        return framed;
    };
    struct Case {
        Bytes bytes;
        uint8_t kind;
        bool holds;
    };
    // The second case asks for 36, which occurs only as the framing's kind byte. Cutting 4 bytes
    // removes just the payload, so the entry still counts; cutting 18 takes 14 bytes of the head
    // as well. The last case is ten bytes of value 8, the patch kind, with no entry around them.
    const Case cases[] = {
        {packet({1, 5}), TilePacket::kindPatch, false},
        {packet({1, 5}), 36, false},
        {packet({1, 8}), TilePacket::kindPatch, true},
        {packet({8}, 4), TilePacket::kindPatch, true},  // the head is whole
        {packet({1, 8}, 18), TilePacket::kindPatch, false},  // cut inside the patch entry's head
        {Bytes(10, 8), TilePacket::kindPatch, false},
    };
    for (const auto& c : cases) EXPECT_EQ(tilePacketHoldsEntry(c.bytes, c.kind), c.holds);
}

TEST(VideoPipelineTest, SealingFailureCancelsTheConnectionAndStillClosesTheFrame) {
    PipelineHarness h(testDisplay());
    h.writeMode = PipelineHarness::WriteMode::sealingFails;
    h.submit(desktopFrame(640, 400));
    EXPECT_GE(h.cancels, 1);
    // A frame whose send failed must still give back its pending place; otherwise two failures
    // would use up the limit and stop the route. The held-back write below closes its frame too,
    // but leaves the connection up.
    EXPECT_EQ(h.pipeline().tilePending(), 0);

    PipelineHarness held(testDisplay());
    held.writeMode = PipelineHarness::WriteMode::heldBack;
    held.submit(desktopFrame(640, 400));
    EXPECT_EQ(held.cancels, 0);
    EXPECT_EQ(held.pipeline().tilePending(), 0);
}

TEST(VideoPipelineTest, WirePaceRateFollowsBudgetsAndCeilings) {
    struct Case {
        std::map<std::string, std::string> environment;
        double sessionCeiling;
        double adaptiveBudget;
        double expected;
    };
    // The rate is a share of the budget, 0.85 unless TK_USB_WIRE_PACE gives another. An adaptive
    // budget above 0 takes the place of the session ceiling: 0.5 x 5e8 = 2.5e8. With neither, or
    // with whole frames switched off, the rate is 0.
    const Case cases[] = {
        {{{"TK_USB_WHOLE_FRAMES", "0"}}, 1e9, 0, 0},
        {{}, 1e9, 0, 0.85e9},
        {{}, 1e9, 5e8, 0.85 * 5e8},
        {{{"TK_USB_WIRE_PACE", "0.5"}}, 1e9, 5e8, 2.5e8},
        {{}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto config = testDisplay();
        config.transportKind = TransportKind::usbCable;
        config.adaptiveBandwidth = true;
        config.bandwidthCeilingBitsPerSecond = c.sessionCeiling;
        PipelineHarness h(config, c.environment);
        h.pipeline().setAdaptiveBudget(c.adaptiveBudget);
        h.pump();
        EXPECT_DOUBLE_EQ(h.pipeline().wirePaceRate(), c.expected);
    }
}

TEST(VideoPipelineTest, RefreshSendsTheLastFrameWholeAgain) {
    PipelineHarness h(testDisplay());
    const Frame frame = desktopFrame(640, 400);
    h.submit(frame);
    h.submit(frame);  // nothing changed: nothing sent
    EXPECT_EQ(h.applyTilePackets().size(), 1u);
    h.pipeline().refresh();
    h.pump();
    const auto after = h.applyTilePackets();
    ASSERT_EQ(after.size(), 1u);
    // Tiles are 64 pixels wide and high: 640 / 64 gives 10 columns, and 400 / 64 = 6.25 is rounded
    // up to 7 rows.
    EXPECT_GE(after[0].entries.size(), size_t(10 * 7));  // every tile of 640 x 400
    EXPECT_FALSE(h.pipeline().tileRefreshPending());
}

TEST(VideoPipelineTest, ClockReportSetsTheCopyAheadDepth) {
    PipelineHarness h(testDisplay());
    const auto pixels = pixelsOf(desktopFrame(640, 400));
    // Ten seconds of a steady 60 Hz display clock.
    for (int i = 0; i <= 601; ++i)
        h.pipeline().submitFrame(pixels, uint64_t(5e9 + i * (1e9 / 60)), {});
    h.pump();
    EXPECT_EQ(h.pipeline().lastClockVerdict(), TarnClockRegime::Verdict::steady);
    // A steady clock raises the limit from 2, its value before any verdict, to 3; a slipping one
    // lowers it to 1.
    EXPECT_EQ(h.pipeline().tilePendingLimit(), 3);
    // Twenty slips in the next period: slipping, depth 1.
    h.pipeline().resetClockRegime();
    double t = 20e9;
    // One step in 25 is 12.5 ms instead of 16.67 ms, so 25 steps last 412.5 ms and a ten-second
    // period holds more than twenty slips.
    for (int i = 0; i <= 700; ++i, t += (i % 25 == 0 ? 12.5e6 : 1e9 / 60))
        h.pipeline().submitFrame(pixels, uint64_t(t), {});
    h.pump();
    EXPECT_EQ(h.pipeline().lastClockVerdict(), TarnClockRegime::Verdict::slipping);
    EXPECT_EQ(h.pipeline().tilePendingLimit(), 1);
    EXPECT_EQ(h.verdicts,
              (std::vector<TarnClockRegime::Verdict>{TarnClockRegime::Verdict::steady, TarnClockRegime::Verdict::slipping}));
}

TEST(VideoPipelineTest, EachClockReportOfThirtyFramesOrMoreIsAClockRow) {
    PipelineHarness h(testDisplay());
    const auto pixels = pixelsOf(desktopFrame(640, 400));
    // Ten seconds of a steady 60 Hz display clock close the first period.
    for (int i = 0; i <= 601; ++i)
        h.pipeline().submitFrame(pixels, uint64_t(5e9 + i * (1e9 / 60)), {});
    h.pump();
    ASSERT_EQ(h.clockRows.size(), 1u);
    const HealthClockEvent& row = h.clockRows[0];
    EXPECT_EQ(row.sessionID, "health-session");
    EXPECT_EQ(row.verdict, "steady");
    EXPECT_GE(row.frames, 600);
    EXPECT_NEAR(row.spanSeconds, 10.0, 0.02);
    EXPECT_EQ(row.phases.size(), 4u);
    EXPECT_EQ(row.steps125 + row.steps292 + row.odd, 0);
    // Both values are optional and are dereferenced below, so the test has to stop here if one is
    // absent.
    ASSERT_TRUE(row.driftPpm && row.cadenceJitterMs) << "a measured period has drift and jitter";
    EXPECT_NEAR(*row.driftPpm, 0, 1);
    EXPECT_NEAR(*row.cadenceJitterMs, 0, 0.01);
    EXPECT_NEAR(row.time, PipelineHarness::wallMsAt(h.uptime()) / 1000, 1);

    // Twenty frames, then a pause of three seconds: the short period closes with no row.
    h.pipeline().resetClockRegime();
    for (int i = 0; i < 20; ++i) h.pipeline().submitFrame(pixels, uint64_t(20e9 + i * (1e9 / 60)), {});
    // The last of the twenty frames was shown at about 20.32 s, so this one follows a gap of over
    // three seconds. That closes the period, but 20 frames are too few for a row.
    h.pipeline().submitFrame(pixels, uint64_t(23.5e9), {});
    h.pump();
    EXPECT_EQ(h.clockRows.size(), 1u);
}

TEST(VideoPipelineTest, EncoderProbeAnswersNoneAfterItsDeadlineOrOnceStopped) {
    PipelineHarness h(testDisplay());
    std::vector<std::optional<double>> answers;
    // The deadline has already passed, so the answer is none. After stop even a deadline a minute
    // ahead gets none, yet the callback still runs once for each probe, so a caller is not left
    // waiting.
    h.pipeline().probeEncoder(h.uptime() - 1, [&](std::optional<double> ms) { answers.push_back(ms); });
    h.pump();
    h.pipeline().stop();
    h.pipeline().probeEncoder(h.uptime() + 60, [&](std::optional<double> ms) { answers.push_back(ms); });
    h.pump();
    EXPECT_EQ(answers, (std::vector<std::optional<double>>{std::nullopt, std::nullopt}));
}
