// The encoder's state operations, candidate policies, predicted copies and the
// second pass, checked against the worked examples and the receiver model.

#include <gtest/gtest.h>

#include <unordered_set>

#include "tests/peer/TileReceiverModel.hpp"
#include "tests/tiles/ScenarioFrames.hpp"
#include "tiles/TileEncoder.hpp"
#include "tiles/TileFrameInputs.hpp"

namespace tarnwick::testing {
namespace {

// Fixes the capture time at 0 and asks for one band, so a test passes only what it varies: the
// picture, the tile mask and the stall time. Calls on one encoder depend on their order, as each
// frame is coded against the reference left by the one before and takes the next sequence number.
TileEncoder::FrameResult encode(TileEncoder& e, const Frame& f, const std::vector<uint8_t>* mask = nullptr,
                                std::optional<double> stallMs = std::nullopt) {
    return e.encodeFrame(f.pixels(), f.bytesPerRow(), nullptr, mask, 0, 1, std::nullopt, std::nullopt, stallMs);
}

TEST(TileEncoderTest, SavedScreensRestoreOnlyWhatWasStored) {
    TileEncoder e(256, 128, 64);
    const Frame a = desktopFrame(256, 128);
    encode(e, a);
    // A copy is needed because the encoder's own reference buffer changes with the next frame.
    const std::vector<uint8_t> reference(e.reference(), e.reference() + 256 * 128 * 4);
    // Restoring a slot that holds nothing reports false, before the first store as well as after
    // clearScreens.
    EXPECT_FALSE(e.restoreScreen(1));
    EXPECT_FALSE(e.restoreScreen(3));
    e.storeScreen(1);
    encode(e, desktopFrame(256, 128, 20));
    EXPECT_TRUE(e.restoreScreen(1));
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), e.reference()));
    e.clearScreens();
    EXPECT_FALSE(e.restoreScreen(1));
}

TEST(TileEncoderTest, ResetSendsTheNextFrameWhole) {
    TileEncoder e(256, 128, 64);
    const Frame a = desktopFrame(256, 128);
    encode(e, a);
    EXPECT_TRUE(e.hasNoMovingTiles());
    e.reset();
    EXPECT_FALSE(e.hasNoMovingTiles());
    const auto again = encode(e, a);
    // 256 x 128 pixels make 4 x 2 tiles. All eight go out although the picture is the same as
    // before, because reset drops what the encoder knew about the receiver.
    EXPECT_EQ(again.stats.tiles, 8);
    EXPECT_EQ(again.packet.view()[1] & TilePacket::flagFullRefresh, TilePacket::flagFullRefresh);
}

TEST(TileEncoderTest, HeaderCarriesHitchFlagAndWrappingSequence) {
    TileEncoder e(128, 128, 64);
    const Frame a = desktopFrame(128, 128);
    // The largest 32-bit value: the packet carries it and the counter wraps to 0 instead of
    // stopping.
    e.seq = 4294967295u;
    const auto first = encode(e, a, nullptr, 16.7);
    EXPECT_EQ(first.packet.view()[1] & TilePacket::flagHitch, TilePacket::flagHitch);
    EXPECT_TRUE(first.stats.isHitchStall);
    EXPECT_EQ(TilePacket::readHeader(first.packet.view().data()).sequence, 4294967295u);
    EXPECT_EQ(e.seq, 0u);
    // The limit for a hitch lies between 16.6 and 16.7 ms. As the picture has not changed, this
    // packet is the bare 28-byte header.
    const auto second = encode(e, a, nullptr, 16.6);
    EXPECT_EQ(second.packet.view()[1] & TilePacket::flagHitch, 0);
    EXPECT_EQ(second.packet.size(), 28u);  // unframed and empty
}

TEST(TileEncoderTest, OnePixelEditIsATwentyBytePatch) {
    TileEncoder e(256, 128, 64);
    e.options.packetType = 0x24;
    e.options.copyMode = 1;
    e.options.tilePatch = true;
    Frame f = desktopFrame(256, 128);
    ReceiverModel model(256, 128, 64);
    model.apply(encode(e, f).packet.view());
    // Pixel (70, 10) lies in tile 1, at column 6 and row 10 of that tile.
    f.at(70, 10) = 0xFF123456u;
    const auto result = encode(e, f);
    // With a packet type set, an empty packet has 33 bytes instead of 28, and the patch for one
    // pixel adds the other 20.
    EXPECT_EQ(result.packet.size(), 33u + 20u);
    const auto packet = model.apply(result.packet.view());
    ASSERT_EQ(packet.entries.size(), 1u);
    EXPECT_EQ(packet.entries[0].kind, TilePacket::kindPatch);
    EXPECT_EQ(packet.entries[0].pixels, 1);
    EXPECT_EQ(model.compare(f.pixels(), f.bytesPerRow(), 0), "");
    EXPECT_TRUE(tilePacketHasKind8Entry(result.packet.view(), 0x24));
}

TEST(TileEncoderTest, QuietTilesAreNotCandidatesAndAge) {
    TileEncoder e(256, 256, 64);
    const Frame f = desktopFrame(256, 256);
    encode(e, f);
    // A mask of zeros says that no tile was touched, so nothing is compared or reported. The still
    // counters must go up all the same, or quiet tiles would not age.
    const std::vector<uint8_t> quiet(16, 0);
    const auto result = encode(e, f, &quiet);
    EXPECT_EQ(result.stats.tiles, 0);
    EXPECT_TRUE(e.reportedTiles.empty());
    for (int j = 0; j < 16; ++j) EXPECT_EQ(tiles(e).still[size_t(j)], 1) << j;
}

TEST(TileEncoderTest, SweepMissesWatchTheTileAndItsNeighbours) {
    TileEncoder e(256, 256, 64);
    Frame f = desktopFrame(256, 256);
    encode(e, f);
    std::vector<uint8_t> mask(16, 0);
    mask[5] = 3;  // only the sweep looks at tile 5
    // Pairs of late hits and watch time. The watch time starts at 120 and doubles with each
    // further miss.
    const std::vector<std::pair<uint8_t, uint16_t>> expected = {{1, 120}, {2, 240}, {3, 480}};
    for (size_t k = 0; k < expected.size(); ++k) {
        // The colour depends on k, so the tile differs from its reference in each round.
        f.at(64 + 10, 64 + 10) = 0xFF000000u + uint32_t(k);
        const auto result = encode(e, f, &mask);
        EXPECT_EQ(result.stats.missSwept, 1);
        EXPECT_EQ(result.stats.lateTiles, std::vector<int>{5});
        EXPECT_EQ(tiles(e).lateHits[5], expected[k].first);
        // Tile 5 sits at column 1, row 1 of a 4 x 4 grid. Its left, right, upper and lower
        // neighbours are watched along with it, while the diagonal tile 0 is not.
        for (int neighbour : {5, 4, 6, 1, 9}) EXPECT_EQ(tiles(e).watch[size_t(neighbour)], expected[k].second) << neighbour;
        EXPECT_EQ(tiles(e).watch[0], 0);
        // The watched tiles stay candidates (reason "watched") from now on.
        std::fill(tiles(e).watch.begin(), tiles(e).watch.end(), 0);
        // Without clearing watch and history the tile would be a candidate in its own right, and
        // the next change would no longer count as a miss found by the sweep.
        std::fill(tiles(e).history.begin(), tiles(e).history.end(), 0);
    }
    for (int k = 0; k < 3; ++k) {
        std::fill(tiles(e).watch.begin(), tiles(e).watch.end(), 0);
        std::fill(tiles(e).history.begin(), tiles(e).history.end(), 0);
        f.at(64 + 10, 64 + 10) = 0xFF100000u + uint32_t(k);
        encode(e, f, &mask);
    }
    EXPECT_EQ(tiles(e).lateHits[5], 6);
    // Six misses in a row: 120 doubled five times is 3840.
    EXPECT_EQ(tiles(e).watch[5], 3840);
}

TEST(TileEncoderTest, RefineBudgetLimitsRefinesInTileOrder) {
    TileEncoder e(256, 256, 64);
    encode(e, desktopFrame(256, 256));
    // Sets the state by hand, as if all 16 tiles had last gone out in the motion kind and had been
    // still for five frames, which makes all of them due for an exact refine.
    std::fill(tiles(e).lastFormat.begin(), tiles(e).lastFormat.end(), TilePacket::kindMotion);
    std::fill(tiles(e).still.begin(), tiles(e).still.end(), 5);
    e.options.refineBudget = 6;
    const auto result = encode(e, desktopFrame(256, 256));
    EXPECT_EQ(result.stats.refined, 6);
    // The budget of 6 is spent from tile 0 upwards. Tiles 6 to 15 keep the motion kind and wait
    // for a later frame.
    for (int j = 0; j < 16; ++j) EXPECT_EQ(tiles(e).refineOK[size_t(j)], j < 6 ? 1 : 0) << j;
    EXPECT_EQ(tiles(e).lastFormat[0], TilePacket::kindExact);
    EXPECT_EQ(tiles(e).lastFormat[6], TilePacket::kindMotion);
}

TEST(TileEncoderTest, ResidualMotionPredictsFromCadence) {
    TileEncoder::ResidualMotion m;
    m.noteCapture(1000);
    m.noteCapture(1000 + 10'000'000);
    // One interval of 10 ms sets the cadence, and a gap of one cadence gives the base radius of
    // 192.
    EXPECT_EQ(m.searchRadius(), 192);
    m.noteCapture(1000 + 36'000'000);  // 2.6 x the cadence
    // The gap is 26 ms. A ratio of 2.6 counts as 3 intervals, and 3 * 192 = 576.
    EXPECT_EQ(m.searchRadius(), 576);
    m.record(-3);
    m.noteCapture(1000 + 46'000'000);
    EXPECT_EQ(m.predictedDx(100), -1);  // -3 over 26 ms, 10 ms later: -1.15
    // A capture time before the last one makes the intervals meaningless, so the recorded motion
    // and its duration are dropped and there is no prediction.
    m.noteCapture(500);  // time went back
    EXPECT_FALSE(m.last.has_value());
    EXPECT_EQ(m.duration, 0);
    EXPECT_FALSE(m.predictedDx(100).has_value());
    TileEncoder::ResidualMotion none;
    // A duration without a known cadence gives no ratio to scale by, so the radius stays at its
    // base.
    none.duration = 5;
    EXPECT_EQ(none.searchRadius(), 192);
}

TEST(TileEncoderTest, CandidateOrderPutsCursorThenMotionFirst) {
    TileEncoder e(256, 64, 64);
    const std::vector<int> tiles = {0, 1, 2, 3};
    // Without a cursor or motion rectangles the order of the list decides.
    EXPECT_TRUE(e.tileComesBefore(tiles, 0, 1));
    EXPECT_FALSE(e.tileComesBefore(tiles, 1, 0));
    e.cursorRect = PixelRect{200, 10, 4, 4};  // tile 3
    e.motionRects = {PixelRect{70, 0, 10, 10}};  // tile 1
    EXPECT_TRUE(e.tileComesBefore(tiles, 3, 1));   // cursor beats motion
    EXPECT_TRUE(e.tileComesBefore(tiles, 1, 0));   // motion beats still
    EXPECT_TRUE(e.tileComesBefore(tiles, 0, 2));  // neither: list order
    EXPECT_FALSE(e.tileComesBefore(tiles, 2, 0));
    // The calls fit two key lists followed by two positions, with the lower key first. Position 1
    // wins with 0 against 1, then on the second key with 2 against 3, and a full tie goes to the
    // lower position.
    EXPECT_TRUE(keyOrderComesBefore({1, 0}, {0, 0}, 1, 0));
    EXPECT_TRUE(keyOrderComesBefore({1, 1}, {3, 2}, 1, 0));
    EXPECT_FALSE(keyOrderComesBefore({1, 1}, {2, 2}, 1, 0));
}

TEST(TileEncoderTest, PredictedCopiesMoveTheReferenceAndConsumeSequenceNumbers) {
    TileEncoder e(256, 256, 64);
    e.options.packetType = 0x24;
    e.options.copyMode = 1;
    ReceiverModel model(256, 256, 64);
    // A copy refers to pixels that the receiver must already have. A refused copy must not use up
    // a sequence number, or the receiver would see a gap.
    EXPECT_FALSE(e.encodePredictedCopy(40, {0, 1}, 0).has_value());  // first frame not sent yet
    EXPECT_EQ(e.seq, 0u);
    const Frame f = desktopFrame(256, 256);
    model.apply(encode(e, f).packet.view());
    // Both kinds are set by hand to show how a source tile's kind decides: a motion source blocks
    // the copy, while this deep kind lets it through but marks the result.
    tiles(e).lastFormat[2 * 4 + 1] = TilePacket::kindMotion;  // column 1, row 2
    tiles(e).lastFormat[1 * 4 + 2] = TilePacket::kindExactDeepSDR;  // column 2, row 1
    // Column 0 rows 0-3, column 1 rows 0-1, column 2 row 0.
    auto copy = e.encodePredictedCopy(40, {0, 4, 8, 12, 1, 5, 2}, 77);
    ASSERT_TRUE(copy.has_value());
    const auto packet = model.apply(copy->packet.view());
    std::vector<int> copied;
    for (const auto& entry : packet.entries) {
        copied.push_back(entry.tile);
        EXPECT_EQ(entry.dx, 0);
        EXPECT_EQ(entry.dy, 40);
    }
    // The bottom row's source leaves the picture; column 1 rows 1 and 0... row 1
    // reads rows 104-167, which touch the motion tile of row 2.
    EXPECT_EQ(copied, (std::vector<int>{0, 4, 8, 1, 2}));
    EXPECT_EQ(copy->tiles, 5);
    EXPECT_EQ(packet.header.captureTimeNs, 77u);
    EXPECT_EQ(packet.header.sequence, 1u);
    EXPECT_EQ(tiles(e).lastFormat[2], 0);  // sources of kinds 1 and 3: re-sent exact later
    EXPECT_EQ(tiles(e).lastFormat[0], TilePacket::kindExact);
    // The encoder moved its own reference in the same way as the receiver. If the two differed
    // here, later frames would be coded against pixels the receiver doesn't have.
    EXPECT_EQ(model.compareLossless(e.reference()), "");
    // Tile 4 now reads rows 24 to 87, from tiles 0 and 4 of its own column.
    auto back = e.encodePredictedCopy(-40, {4}, 78);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(model.apply(back->packet.view()).header.sequence, 2u);
    EXPECT_EQ(model.compareLossless(e.reference()), "");
    // The true picture did not scroll, so a normal frame has to repair the wrongly predicted
    // tiles. It takes number 3, after the two copies.
    const auto next = model.apply(encode(e, f).packet.view());
    EXPECT_EQ(next.header.sequence, 3u);
    EXPECT_EQ(model.compare(f.pixels(), f.bytesPerRow(), 0), "");
}

TEST(TileEncoderTest, SecondPassSamplesRotatingRowsOfUnexaminedTiles) {
    TileEncoder e(128, 130, 64);  // the bottom tiles are 2 rows high
    e.options.packetType = 0x24;
    ReceiverModel model(128, 130, 64);
    Frame f = desktopFrame(128, 130);
    EXPECT_FALSE(e.encodeExactTilesParallel(f.pixels(), f.bytesPerRow(), 0, 0, 4, false).has_value());
    EXPECT_EQ(e.secondStats.runs, 0);  // nothing while the first frame is due
    model.apply(encode(e, f).packet.view());
    EXPECT_FALSE(e.encodeExactTilesParallel(f.pixels(), f.bytesPerRow(), 0, 0, 4, false).has_value());
    // The pass counts as run but returns no packet, because the first frame left no tile
    // unexamined.
    EXPECT_EQ(e.secondStats.runs, 1);  // every tile was examined
    std::vector<uint8_t> mask(6, 0);
    // Only tile 0 is examined by this frame, which leaves the other five for the second pass.
    mask[0] = 1;
    encode(e, f, &mask);
    // The phase is 6 % 4 = 2, so rows 2, 6, 10 and so on are sampled. In a tile 2 rows high the
    // phase wraps to row 0.
    e.seq = 6;  // phase 2 with a row step of 4
    f.at(70, 3) = 0xFF0000FFu;    // tile 1, row 3: not sampled
    f.at(10, 64 + 6) = 0xFF00FF00u;  // tile 2, row 6: sampled
    f.at(70, 129) = 0xFF00FFFFu;  // tile 5, 2 rows high: only row 0 is sampled
    f.at(10, 128) = 0xFFFF0000u;  // tile 4, row 0: sampled
    auto packet = e.encodeExactTilesParallel(f.pixels(), f.bytesPerRow(), 9, 0, 4, false);
    ASSERT_TRUE(packet.has_value());
    const auto received = model.apply(packet->view());
    std::vector<int> tiles;
    for (const auto& entry : received.entries) {
        tiles.push_back(entry.tile);
        EXPECT_EQ(entry.kind, TilePacket::kindExact);
    }
    EXPECT_EQ(tiles, (std::vector<int>{2, 4}));
    // The packet takes the number set above, so the second pass shares one sequence with the
    // normal frames.
    EXPECT_EQ(received.header.sequence, 6u);
    EXPECT_EQ(e.secondStats.found, 2);
    EXPECT_EQ(e.secondStats.compared, 5);
    EXPECT_EQ(e.secondStats.near, (std::vector<int>{1, 1, 0, 0}));  // tile 2 is next to tile 0, tile 4 two rows down
    EXPECT_EQ(model.compareLossless(e.reference()), "");
    // This call sends nothing and is counted as gated.
    EXPECT_FALSE(e.encodeExactTilesParallel(f.pixels(), f.bytesPerRow(), 0, 5, 4, true).has_value());
    EXPECT_EQ(e.secondStats.gated, 1);
}

TEST(TileEncoderTest, SecondPassOfADeepEncoderSendsTheDeepKind) {
    TileEncoder e(128, 64, 64);
    e.options.deepFormat = 4;
    Frame f = desktopFrame(128, 64, 0, 0, true);
    std::vector<uint8_t> mask(2, 0);
    encode(e, f);
    // The second encode with a mask of zeros leaves both tiles unexamined. Without it the second
    // pass would have nothing to look at.
    encode(e, f, &mask);
    f.at(3, 0) = 0xC0000000u;
    auto packet = e.encodeExactTilesParallel(f.pixels(), f.bytesPerRow(), 0, 0, 1, false);
    ASSERT_TRUE(packet.has_value());
    // No packet type is set, so the header takes 28 bytes and the kind sits 4 bytes into the first
    // entry.
    EXPECT_EQ(packet->view()[28 + 4], TilePacket::kindExactDeepHDR);
}

TEST(TileEncoderTest, ColumnSpansGroupTilesByColumn) {
    TileEncoder e(256, 256, 64);
    // Columns come from left to right and rows from top to bottom, whatever the order of the
    // input. Tile 99 is outside the 16 tiles and is dropped, and columns without tiles get no
    // list.
    EXPECT_EQ(e.columnSpans({9, 1, 5, 2, 99}), (std::vector<std::vector<int>>{{1, 5, 9}, {2}}));
}

}  // namespace
}  // namespace tarnwick::testing
