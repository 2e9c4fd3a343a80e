// End-to-end scenarios of the tile encoder against the receiver model: after every
// frame the receiver's picture must equal the captured frame (motion tiles within
// a mean error of a few levels) and the encoder's reference picture.

#include <gtest/gtest.h>

#include <memory>

#include "protocol/MonitorPacket.hpp"
#include "tests/peer/TileReceiverModel.hpp"
#include "tests/tiles/ScenarioFrames.hpp"
#include "tiles/EncoderWorkerPool.hpp"
#include "tiles/TileEncoder.hpp"

namespace tarnwick::testing {
namespace {

constexpr uint8_t tileFrameKind = uint8_t(MonitorPacketType::tileFrame);
// Mean absolute error per 8-bit channel allowed on a 4:2:0 tile.
constexpr double motionTolerance = 6.0;

struct Harness {
    std::unique_ptr<TileEncoder> encoder;
    ReceiverModel model;
    uint32_t mask = 0xFFFFFFFFu;
    double tolerance = motionTolerance;
    bool deep = false;
    uint64_t clock = 1'000'000'000;

    Harness(int width, int height, int tile = 64)
        : encoder(std::make_unique<TileEncoder>(width, height, tile)), model(width, height, tile) {
        encoder->options.packetType = tileFrameKind;
    }

    // Encodes one frame, applies every packet and checks both pictures.
    std::vector<ReceivedPacket> step(const Frame& frame, const std::vector<uint8_t>* mask8 = nullptr, int bands = 1,
                                     TileEncoder::Stats* statsOut = nullptr) {
        std::vector<ReceivedPacket> received;
        clock += 16'666'667;
        std::vector<Bytes> bandPackets;
        TileEncoder::BandEmitter emit = [&](const TileEncoder::Packet& p, bool, size_t) { bandPackets.push_back(p.toBytes()); };
        auto result = encoder->encodeFrame(frame.pixels(), frame.bytesPerRow(), nullptr, mask8, clock, bands, std::nullopt,
                                           std::nullopt, std::nullopt, bands > 1 ? emit : TileEncoder::BandEmitter{});
        for (const auto& p : bandPackets) received.push_back(model.apply(p));
        if (bandPackets.empty()) received.push_back(model.apply(result.packet.view()));
        if (statsOut) *statsOut = result.stats;
        expectPictures(frame);
        return received;
    }

    void expectPictures(const Frame& frame) {
        EXPECT_EQ(model.compare(frame.pixels(), frame.bytesPerRow(), tolerance, mask, deep), "");
        EXPECT_EQ(model.compareLossless(encoder->reference(), mask), "");
    }
};

uint32_t noise(int x, int y) {
    uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0xC2B2AE3Du;
    h ^= h >> 13;
    return 0xFF000000u | (h & 0xFFFFFFu);
}

size_t total(const std::vector<ReceivedPacket>& packets, uint8_t kind) {
    size_t n = 0;
    for (const auto& p : packets) n += p.count(kind);
    return n;
}

// Residual entries of one frame's band packets whose source rectangle covers a
// tile that an earlier band packet of the frame changed (a tile entry with a
// payload, or a copy).
int residualsOverEarlierBands(const std::vector<ReceivedPacket>& bands, const TileEncoder& e) {
    std::vector<uint8_t> changed(size_t(e.cols * e.rows), 0);
    int found = 0;
    for (const auto& band : bands) {
        for (const auto& entry : band.entries) {
            if (entry.kind != TilePacket::kindResidual) continue;
            const TileGeometry g = tileGeometry(entry.tile, e.cols, e.tile, e.width, e.height);
            const int sx = g.x0 + entry.dx;
            bool covers = false;
            for (int c = std::max(sx, 0) / e.tile; c <= (sx + g.tw - 1) / e.tile && c < e.cols; ++c)
                covers = covers || changed[size_t(entry.tile / e.cols * e.cols + c)] != 0;
            found += covers ? 1 : 0;
        }
        for (const auto& entry : band.entries) {
            if (entry.kind != TilePacket::kindPatch && entry.kind != TilePacket::kindScreens)
                changed[size_t(entry.tile)] = 1;
        }
    }
    return found;
}

TEST(TileScenarioTest, StillScreenFirstFrameSendsEveryTileThenNothing) {
    Harness h(640, 400);
    const Frame frame = desktopFrame(640, 400);
    auto first = h.step(frame);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].header.flags & TilePacket::flagFullRefresh, TilePacket::flagFullRefresh);
    EXPECT_EQ(first[0].entries.size(), size_t(h.encoder->cols * h.encoder->rows));
    EXPECT_EQ(first[0].count(TilePacket::kindExact), first[0].entries.size());
    EXPECT_GT(h.model.compressedEntriesChecked(), 0);

    auto result = h.encoder->encodeFrame(frame.pixels(), frame.bytesPerRow(), nullptr, nullptr, 5, 1);
    EXPECT_EQ(result.packet.size(), 33u);
    const auto second = h.model.apply(result.packet.view());
    EXPECT_EQ(second.header.entryCount, 0u);
    EXPECT_EQ(second.header.flags, 0);
    EXPECT_EQ(second.header.sequence, 1u);
}

TEST(TileScenarioTest, TypingAndCursorBlinkGoOutAsSmallEntriesAndStayExact) {
    Harness h(640, 400);
    h.encoder->options.copyMode = 1;
    h.encoder->options.tilePatch = true;
    h.step(desktopFrame(640, 400));
    size_t patches = 0;
    for (int k = 1; k <= 12; ++k) {
        Frame frame = desktopFrame(640, 400);
        typeOn(frame, k / 2, k % 2 == 0);
        auto packets = h.step(frame);
        patches += total(packets, TilePacket::kindPatch);
        EXPECT_EQ(total(packets, TilePacket::kindMotion), 0u) << "frame " << k;
        EXPECT_LE(packets[0].entries.size(), 3u) << "frame " << k;
    }
    EXPECT_GT(patches, 0u);
}

TEST(TileScenarioTest, VerticalScrollByFortyRowsBecomesCopies) {
    Harness h(640, 512);
    h.encoder->options.copyMode = 1;
    h.encoder->options.tilePatch = true;
    h.step(desktopFrame(640, 512));
    for (int k = 1; k <= 3; ++k) {
        TileEncoder::Stats stats;
        auto packets = h.step(desktopFrame(640, 512, 40 * k), nullptr, 1, &stats);
        const auto& entries = packets[0].entries;
        const size_t copies = packets[0].count(TilePacket::kindCopy);
        // Every tile whose source lies inside the picture moves by 40 rows.
        EXPECT_GE(copies, size_t(h.encoder->cols * (h.encoder->rows - 1))) << "frame " << k;
        for (const auto& e : entries)
            if (e.kind == TilePacket::kindCopy) {
                EXPECT_EQ(e.dx, 0);
                EXPECT_EQ(e.dy, 40);
            }
        EXPECT_EQ(stats.copyDy, 40);
        EXPECT_EQ(h.encoder->lastCopyDy, 40);
    }
}

// A scroll that goes on is taken from the last frame once sampled rows show it:
// no shift vote runs; a change of the scroll's speed is voted again.
TEST(TileScenarioTest, AContinuedScrollSkipsTheShiftVotes) {
    Harness h(640, 512);
    h.encoder->options.copyMode = 1;
    h.encoder->options.tileResidual = 1;
    h.encoder->options.residualMode = TileResidual::Mode::on;
    h.step(desktopFrame(640, 512));
    const struct {
        int scroll;
        bool voted;
        int dy;
    } frames[] = {{40, true, 40}, {80, false, 40}, {120, false, 40}, {90, true, -30}, {60, false, -30}};
    for (const auto& f : frames) {
        TileEncoder::Stats stats;
        h.step(desktopFrame(640, 512, f.scroll), nullptr, 1, &stats);
        EXPECT_EQ(stats.residualShiftSearched, f.voted) << "scroll " << f.scroll;
        EXPECT_EQ(stats.copyDy, f.dy) << "scroll " << f.scroll;
    }
}

// Text moving right by 3 pixels a frame: residuals read their left neighbour,
// which the same packet replaced earlier. With moving tiles kept exact, the
// receiver's picture equals every captured frame to the bit.
TEST(TileScenarioTest, SidewaysShiftWithResidualsRebuildsExactTiles) {
    for (const bool movingExact : {false, true}) {
        Harness h(640, 384);
        h.encoder->options.tileResidual = 1;
        h.encoder->options.residualMode = TileResidual::Mode::on;
        h.encoder->options.hshiftMode = HorizontalShift::Mode::off;
        h.encoder->options.allMovingExact = movingExact;
        h.tolerance = 14;  // text that goes 4:2:0 loses more than video
        h.step(desktopFrame(640, 384));
        size_t residuals = 0;
        for (int k = 1; k <= 4; ++k) {
            TileEncoder::Stats stats;
            const Frame frame = desktopFrame(640, 384, 0, 3 * k);
            auto packets = h.step(frame, nullptr, 1, &stats);
            EXPECT_EQ(stats.residualDx, -3) << "frame " << k;
            for (const auto& e : packets[0].entries)
                if (e.kind == TilePacket::kindResidual) {
                    EXPECT_EQ(e.dx, -3);
                    ++residuals;
                }
            if (movingExact) {
                EXPECT_EQ(packets[0].count(TilePacket::kindMotion), 0u) << "frame " << k;
                EXPECT_EQ(h.model.compare(frame.pixels(), frame.bytesPerRow(), 0.0), "") << "frame " << k;
            }
        }
        EXPECT_GT(residuals, 0u) << (movingExact ? "moving exact" : "");
    }
}

TEST(TileScenarioTest, SidewaysShiftWithNearCopiesArrivesAsCopyThenPatch) {
    Harness h(640, 384);
    h.encoder->options.copyMode = 1;
    h.encoder->options.tilePatch = true;
    h.encoder->options.hshiftMode = HorizontalShift::Mode::on;
    h.step(desktopFrame(640, 384));
    Frame frame = desktopFrame(640, 384, 0, 8);
    frame.at(300, 70) = 0xFF00FF00u;  // one pixel that the shift does not explain
    auto packets = h.step(frame);
    EXPECT_GT(packets[0].count(TilePacket::kindCopy), 0u);
    for (const auto& e : packets[0].entries)
        if (e.kind == TilePacket::kindCopy) {
            EXPECT_EQ(e.dx, -8);
        }
}

// Row pairs that repeat each other three pixels apart: moved right by 3, each even
// row equals its odd neighbour of the last frame, so the vertical vote finds a
// one-row shift that gives no copies. The sideways search then finds the move.
TEST(TileScenarioTest, AFalseVerticalShiftFallsBackToTheSidewaysSearch) {
    const auto striped = [](int k) {
        Frame f{640, 384, std::vector<uint8_t>(size_t(640) * 384 * 4)};
        for (int y = 0; y < 384; ++y)
            for (int x = 0; x < 640; ++x) f.at(x, y) = noise(x - 3 * k - (y % 2) * 3, y / 2);
        return f;
    };
    Harness h(640, 384);
    h.encoder->options.copyMode = 1;
    h.encoder->options.hshiftMode = HorizontalShift::Mode::on;
    h.step(striped(0));
    TileEncoder::Stats stats;
    const auto packets = h.step(striped(1), nullptr, 1, &stats);
    EXPECT_TRUE(stats.hshiftSearched);
    EXPECT_EQ(stats.copyDx, -3);
    // Every tile but the left column moves.
    EXPECT_EQ(packets[0].count(TilePacket::kindCopy), size_t(9 * 6));
}

TEST(TileScenarioTest, ShadowModesNeverChangeThePacketBytes) {
    struct Case {
        const char* name;
        std::function<void(TileEncoder&)> shadow;
    };
    const std::vector<Case> cases = {
        {"residual shadow", [](TileEncoder& e) { e.options.tileResidual = 1; e.options.residualMode = TileResidual::Mode::shadow; }},
        {"sideways shadow", [](TileEncoder& e) { e.options.hshiftMode = HorizontalShift::Mode::shadow; e.options.copyMode = 1; }},
    };
    for (const auto& c : cases) {
        TileEncoder plain(640, 384, 64), shadow(640, 384, 64);
        plain.options.packetType = shadow.options.packetType = tileFrameKind;
        plain.options.hshiftMode = HorizontalShift::Mode::off;
        plain.options.copyMode = c.name == std::string("sideways shadow") ? 1 : 0;
        shadow.options.hshiftMode = HorizontalShift::Mode::off;
        c.shadow(shadow);
        for (int k = 0; k < 4; ++k) {
            const Frame frame = desktopFrame(640, 384, 0, 3 * k);
            const auto a = plain.encodeFrame(frame.pixels(), frame.bytesPerRow(), nullptr, nullptr, 100 + k, 1);
            const auto b = shadow.encodeFrame(frame.pixels(), frame.bytesPerRow(), nullptr, nullptr, 100 + k, 1);
            EXPECT_EQ(a.packet.toBytes(), b.packet.toBytes()) << c.name << " frame " << k;
            if (k > 0 && c.name == std::string("residual shadow")) {
                EXPECT_TRUE(b.stats.residualActive);
            }
            if (k > 0 && c.name == std::string("sideways shadow")) {
                EXPECT_TRUE(b.stats.hshiftSearched);
            }
        }
    }
}

TEST(TileScenarioTest, VideoRegionGoesFourTwoZeroWithinTolerance) {
    Harness h(640, 384);
    Frame base = desktopFrame(640, 384);
    h.step(base);
    size_t motion = 0;
    for (int k = 1; k <= 8; ++k) {
        Frame frame = base;
        paintVideo(frame, 0, 0, 320, 192, k);  // a quarter of the picture
        motion += total(h.step(frame), TilePacket::kindMotion);
    }
    EXPECT_GT(motion, 0u);
    // When the video stops, the motion tiles are refined back to exact.
    for (int k = 0; k < 5; ++k) {
        Frame frame = base;
        paintVideo(frame, 0, 0, 320, 192, 8);
        h.step(frame);
    }
    EXPECT_TRUE(h.encoder->hasNoMovingTiles());
    Frame last = base;
    paintVideo(last, 0, 0, 320, 192, 8);
    EXPECT_EQ(h.model.compare(last.pixels(), last.bytesPerRow(), 0.0), "");
}

TEST(TileScenarioTest, FullChangeIsABigChangeSentAsMotionTiles) {
    Harness h(640, 384);
    const std::vector<uint8_t> mask(size_t(h.encoder->cols * h.encoder->rows), 1);
    h.step(fullChangeFrame(640, 384, 0), &mask);
    for (int k = 1; k <= 3; ++k) {
        auto packets = h.step(fullChangeFrame(640, 384, k), &mask);
        EXPECT_TRUE(h.encoder->lastBigChange) << "frame " << k;
        EXPECT_EQ(packets[0].entries.size(), size_t(h.encoder->cols * h.encoder->rows));
        EXPECT_EQ(packets[0].count(TilePacket::kindMotion), packets[0].entries.size());
    }
}

TEST(TileScenarioTest, DeepColourScrollAndTypingStayExact) {
    Harness h(640, 512);
    h.encoder->options.deepFormat = 3;
    h.encoder->options.copyMode = 1;
    h.encoder->options.tilePatch = true;
    // Patches carry deep pixels with the alpha bits cleared.
    h.mask = 0x3FFFFFFFu;
    auto first = h.step(desktopFrame(640, 512, 0, 0, true));
    EXPECT_EQ(first[0].count(TilePacket::kindExactDeepSDR), first[0].entries.size());
    auto scrolled = h.step(desktopFrame(640, 512, 40, 0, true));
    EXPECT_GT(scrolled[0].count(TilePacket::kindCopy), 0u);
    Frame typed = desktopFrame(640, 512, 40, 0, true);
    typed.at(20, 70) = 0xC0000000u;
    auto patched = h.step(typed);
    EXPECT_EQ(patched[0].count(TilePacket::kindPatch), 1u);
}

TEST(TileScenarioTest, FourBandsRebuildTheSamePictureAsOnePacket) {
    Harness banded(640, 512), whole(640, 512);
    banded.encoder->options.bandMinTiles = 8;
    banded.encoder->options.bandPipelineOverride = true;
    whole.encoder->options.bandMinTiles = 8;
    const std::vector<uint8_t> mask(size_t(banded.encoder->cols * banded.encoder->rows), 1);
    for (int k = 0; k < 3; ++k) {
        const Frame frame = k == 0 ? desktopFrame(640, 512) : fullChangeFrame(640, 512, k);
        auto bands = banded.step(frame, &mask, 4);
        auto one = whole.step(frame, &mask, 1);
        ASSERT_EQ(bands.size(), 4u) << "frame " << k;
        ASSERT_EQ(one.size(), 1u);
        size_t entries = 0;
        for (size_t b = 0; b < bands.size(); ++b) {
            EXPECT_EQ((bands[b].header.flags & TilePacket::flagMoreBands) != 0, b + 1 < bands.size());
            EXPECT_EQ(bands[b].header.sequence, one[0].header.sequence);
            entries += bands[b].entries.size();
        }
        EXPECT_EQ(entries, one[0].entries.size());
        EXPECT_EQ(banded.model.picture(), whole.model.picture());
    }
}

TEST(TileScenarioTest, ScrollWithResidualsAndBandsKeepsTheReceiverExact) {
    Harness h(640, 512);
    h.encoder->options.copyMode = 1;
    h.encoder->options.tileResidual = 1;
    h.encoder->options.residualMode = TileResidual::Mode::on;
    h.encoder->options.bandMinTiles = 8;
    h.encoder->options.bandPipelineOverride = true;
    // Moving tiles stay exact, so that every tile must match to the bit.
    h.encoder->options.allMovingExact = true;
    h.step(desktopFrame(640, 512), nullptr, 3);
    size_t residuals = 0;
    int replaced = 0;
    for (int k = 1; k <= 4; ++k) {
        Frame frame = desktopFrame(640, 512, 0, 2 * k);
        typeOn(frame, k, true);
        TileEncoder::Stats stats;
        // Three bands of 27 slots: band edges fall inside tile rows.
        auto packets = h.step(frame, nullptr, 3, &stats);
        EXPECT_EQ(packets.size(), 3u);
        residuals += total(packets, TilePacket::kindResidual);
        replaced += stats.residualBatchReplaced;
        // No residual reads a tile an earlier band of its frame changed: those
        // residuals are dropped before their band runs, and counted.
        EXPECT_EQ(residualsOverEarlierBands(packets, *h.encoder), 0) << "frame " << k;
    }
    EXPECT_GT(residuals, 0u);
    // The first tile of a band's row reads its left neighbour, which the band
    // before sent.
    EXPECT_GT(replaced, 0);
}

// Text moving right by 3 pixels next to a video: the residuals right of a tile
// that went out 4:2:0 in the same packet would read lossy pixels, so they go out
// exact; every other residual reads its left neighbour's new pixels.
TEST(TileScenarioTest, ResidualsRightOfAFourTwoZeroTileGoOutExact) {
    Harness h(640, 384);
    h.encoder->options.tileResidual = 1;
    h.encoder->options.residualMode = TileResidual::Mode::on;
    h.encoder->options.hshiftMode = HorizontalShift::Mode::off;
    h.tolerance = 14;
    h.step(desktopFrame(640, 384));
    size_t residuals = 0;
    int replaced = 0;
    for (int k = 1; k <= 6; ++k) {
        Frame frame = desktopFrame(640, 384, 0, 3 * k);
        paintVideo(frame, 0, 0, 128, 384, k);
        TileEncoder::Stats stats;
        const auto packets = h.step(frame, nullptr, 1, &stats);
        residuals += total(packets, TilePacket::kindResidual);
        replaced += stats.residualBatchReplaced;
    }
    EXPECT_GT(residuals, 0u);
    EXPECT_GT(replaced, 0);
}

}  // namespace
}  // namespace tarnwick::testing

namespace tarnwick::testing {
namespace {

// The same scenarios with the tile work spread over a worker pool.
TEST(TileScenarioTest, WorkerPoolGivesTheSamePackets) {
    EncoderPool pool(3);
    pool.setInlineOverride(0);
    Harness pooled(640, 512), inlined(640, 512);
    for (Harness* h : {&pooled, &inlined}) {
        h->encoder->options.copyMode = 1;
        h->encoder->options.tilePatch = true;
        h->encoder->options.tileResidual = 1;
        h->encoder->options.residualMode = TileResidual::Mode::on;
        h->encoder->options.parallelAssemble = true;
        // Text that moved twice goes 4:2:0 here; its glyph edges lose more than video.
        h->tolerance = 14;
    }
    pooled.encoder->options.usePool = true;
    pooled.encoder->options.pool = &pool;
    const std::vector<uint8_t> mask(size_t(pooled.encoder->cols * pooled.encoder->rows), 1);
    std::vector<Frame> frames = {desktopFrame(640, 512), desktopFrame(640, 512, 40), desktopFrame(640, 512, 40, 3),
                                 fullChangeFrame(640, 512, 1), fullChangeFrame(640, 512, 2)};
    Frame typed = frames[2];
    typeOn(typed, 3, true);
    frames.push_back(typed);
    for (size_t k = 0; k < frames.size(); ++k) {
        const auto a = pooled.step(frames[k], &mask);
        const auto b = inlined.step(frames[k], &mask);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(a[0].entries.size(), b[0].entries.size()) << "frame " << k;
        EXPECT_EQ(pooled.model.picture(), inlined.model.picture()) << "frame " << k;
    }
    EXPECT_GT(pool.wakeCount(0), 0u);
}

}  // namespace
}  // namespace tarnwick::testing

namespace tarnwick::testing {
namespace {

// A large band is cut into as many slices as threads work on it: the pool's
// workers and the caller. With one worker that is two slices, and the worker
// takes part in both the tile step and the packet writing.
TEST(TileScenarioTest, LargeBandsGiveEveryWorkingThreadASlice) {
    if (activeProcessorCount() < 3) GTEST_SKIP() << "needs three processors to run a pool of two threads";
    struct Case {
        int workers;
        int slices;
    };
    for (const Case c : {Case{1, 2}, Case{2, 3}}) {
        EncoderPool pool(c.workers);
        pool.setInlineOverride(0);
        Harness h(1280, 768);  // 240 tiles: a large band
        h.encoder->options.usePool = true;
        h.encoder->options.pool = &pool;
        h.encoder->options.parallelAssemble = true;
        TileEncoder::Stats stats;
        h.step(fullChangeFrame(1280, 768, 0), nullptr, 1, &stats);
        EXPECT_EQ(stats.tileSlices, c.slices) << c.workers << " workers";
        EXPECT_EQ(stats.assembleSlices, c.slices) << c.workers << " workers";
        EXPECT_GT(pool.wakeCount(0), 0u) << c.workers << " workers";
    }
}

TEST(TileScenarioTest, SaturatedUsbLinkSendsOnlyFastTilesAsMotion) {
    const auto run = [](int step) {
        Harness h(256, 128);
        h.encoder->options.deepFormat = 3;
        h.encoder->formatPolicy.isEnabled = true;
        h.encoder->formatPolicy.isUSBSuperspeed = true;
        h.encoder->formatPolicy.simulatedBitsPerSecond = 3e9;  // saturated
        h.mask = 0x3FFFFFFFu;
        h.deep = true;
        h.tolerance = 14;  // 4:2:0 of text
        h.step(desktopFrame(256, 128, 0, 0, true));
        h.step(desktopFrame(256, 128, 0, step, true));
        return h.step(desktopFrame(256, 128, 0, 2 * step, true));
    };
    const auto fast = run(10);
    EXPECT_GT(fast[0].count(TilePacket::kindMotion), 0u);
    const auto slow = run(1);
    EXPECT_EQ(slow[0].count(TilePacket::kindMotion), 0u);
    EXPECT_GT(slow[0].count(TilePacket::kindExactDeepSDR), 0u);
}

TEST(TileScenarioTest, ExactForChainTurnsMotionTilesExactWithinTheBudget) {
    Harness h(640, 384);
    h.encoder->options.tileResidual = 1;
    h.encoder->options.residualMode = TileResidual::Mode::on;
    h.encoder->options.residualOverNV12Factor = 2.0;
    h.encoder->options.exactOverNV12Factor = 4.0;
    h.encoder->options.residualChainBudgetEnabled = true;
    Frame base = desktopFrame(640, 384);
    h.step(base);
    int chained = 0;
    for (int k = 1; k <= 8; ++k) {
        Frame frame = desktopFrame(640, 384, 0, 2 * k);
        paintVideo(frame, 320, 192, 320, 192, k);
        TileEncoder::Stats stats;
        h.step(frame, nullptr, 1, &stats);
        chained += stats.exactForChainTiles;
    }
    EXPECT_GT(chained, 0);
}

}  // namespace
}  // namespace tarnwick::testing

namespace tarnwick::testing {
namespace {

TEST(TileScenarioTest, SavedScreenComesBackWithoutResendingItsTiles) {
    Harness h(640, 384);
    const Frame page = desktopFrame(640, 384);
    const Frame other = desktopFrame(640, 384, 200);
    h.step(page);
    h.encoder->storeScreen(0);
    h.encoder->screenEntry = TileEncoder::ScreenEntry{0, TilePacket::noScreen};
    auto saved = h.step(other);
    ASSERT_FALSE(saved[0].entries.empty());
    EXPECT_EQ(saved[0].entries[0].kind, TilePacket::kindScreens);
    ASSERT_TRUE(h.encoder->restoreScreen(0));
    h.encoder->screenEntry = TileEncoder::ScreenEntry{TilePacket::noScreen, 0};
    auto restored = h.step(page);
    ASSERT_EQ(restored[0].entries.size(), 1u);
    EXPECT_EQ(restored[0].entries[0].kind, TilePacket::kindScreens);
    EXPECT_FALSE(h.encoder->screenEntry.has_value());
}

}  // namespace
}  // namespace tarnwick::testing

namespace tarnwick::testing {
namespace {

// A frame whose only change is a saved or restored screen is reported in the
// frame's statistics (and counted as a changed frame), in one packet or in bands.
TEST(TileScenarioTest, AFrameThatOnlySavesOrRestoresAScreenIsReportedAndSent) {
    struct Case {
        const char* name;
        int bands;
        bool restore;
    };
    const Case cases[] = {{"save", 1, false}, {"save in bands", 3, false}, {"restore", 1, true}, {"restore in bands", 3, true}};
    for (const Case& c : cases) {
        Harness h(640, 384);
        h.encoder->options.bandMinTiles = 8;
        h.encoder->options.bandPipelineOverride = true;
        const Frame page = desktopFrame(640, 384);
        h.step(page, nullptr, c.bands);
        h.encoder->storeScreen(1);
        h.encoder->screenEntry = TileEncoder::ScreenEntry{1, TilePacket::noScreen};
        if (c.restore) {
            h.step(page, nullptr, c.bands);
            ASSERT_TRUE(h.encoder->restoreScreen(1));
            h.encoder->screenEntry = TileEncoder::ScreenEntry{TilePacket::noScreen, 1};
        }
        TileEncoder::Stats stats;
        const auto packets = h.step(page, nullptr, c.bands, &stats);
        EXPECT_EQ(total(packets, TilePacket::kindScreens), 1u) << c.name;
        EXPECT_EQ(packets[0].entries.size(), 1u) << c.name;
        EXPECT_EQ(stats.screens, 1) << c.name;
        TileEncoder::PerformanceCounters counters;
        counters.add(stats);
        EXPECT_EQ(counters.changedFrames, 1) << c.name;
    }
}

TEST(TileScenarioTest, ColumnModeCopyCheckGivesTheSamePacketsAsTheTileMode) {
    TileEncoder fused(640, 512, 64), perTile(640, 512, 64);
    perTile.options.fuseCopyModel = false;
    for (TileEncoder* e : {&fused, &perTile}) e->options.copyMode = 1;
    for (int k = 0; k < 4; ++k) {
        // Scrolls both ways, by less and by more than a tile.
        const int scroll[] = {0, 40, -30, 100};
        const Frame f = desktopFrame(640, 512, 200 + scroll[k] * k);
        const auto a = fused.encodeFrame(f.pixels(), f.bytesPerRow(), nullptr, nullptr, 10 + k, 1);
        const auto b = perTile.encodeFrame(f.pixels(), f.bytesPerRow(), nullptr, nullptr, 10 + k, 1);
        EXPECT_EQ(a.packet.toBytes(), b.packet.toBytes()) << "frame " << k;
        if (k > 0) {
            EXPECT_EQ(a.stats.copyModelFused, 1);
            EXPECT_GT(a.stats.copies, 0);
        }
    }
}

}  // namespace
}  // namespace tarnwick::testing

namespace tarnwick::testing {
namespace {

// Edge tiles 8 pixels wide and 2 rows high go through every kind of entry.
TEST(TileScenarioTest, NarrowAndShortEdgeTilesStayConsistent) {
    Harness h(392, 194);
    h.encoder->options.copyMode = 1;
    h.encoder->options.tilePatch = true;
    h.encoder->options.copyMinTiles = 4;
    h.tolerance = 14;
    const std::vector<uint8_t> mask(size_t(h.encoder->cols * h.encoder->rows), 1);
    h.step(desktopFrame(392, 194));
    h.step(desktopFrame(392, 194, 20));
    Frame typed = desktopFrame(392, 194, 20);
    typed.at(390, 193) = 0xFF0000FFu;
    h.step(typed);
    for (int k = 1; k <= 4; ++k) h.step(fullChangeFrame(392, 194, k), &mask);
    const auto second = h.encoder->encodeExactTilesParallel(typed.pixels(), typed.bytesPerRow(), 0, 0, 1, false);
    EXPECT_FALSE(second.has_value());  // every tile was examined
}

}  // namespace
}  // namespace tarnwick::testing
