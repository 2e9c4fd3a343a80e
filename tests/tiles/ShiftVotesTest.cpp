/*
 * Checks how the encoder guesses a whole-picture shift from votes of sample tiles. A vote record
 * is nine int32 values: a match count, then up to eight shifts, and a count of 9 stands for too
 * many matches to list. The tests go from the tally over hand-made records, through the sampling
 * step, to full votes and single probes on synthetic pictures, where a shift of d means that the
 * current pixel is found d further on in the reference. The last two tests cover the big-change
 * check and the dirty tile mask, which work on the same tile numbering, row by row from the top
 * left.
 */
#include <gtest/gtest.h>

#include "tests/tiles/SupportFrames.hpp"
#include "tiles/EncoderWorkerPool.hpp"
#include "tiles/ShiftVotes.hpp"

namespace tarnwick {
namespace {

using testing::noisePixel;
using testing::SearchPictures;

// Lays the samples end to end at nine values apiece, so sample r starts at index 9 * r. Short
// lists are padded with zeros: {1, 5} becomes 1, 5 and seven zeros. The loop copies each sample
// because the elements of an initializer_list are const and can't be resized.
std::vector<int32_t> records(std::initializer_list<std::vector<int32_t>> samples) {
    std::vector<int32_t> out;
    for (auto s : samples) {
        s.resize(9, 0);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

TEST(ShiftVotes, TallyNeedsAFifthOfTheVotersAndPrefersTheMoreNegativeTie) {
    // 20 voters: 3 agree on +12, 17 scattered.
    std::vector<std::vector<int32_t>> list;
    for (int i = 0; i < 3; ++i) list.push_back({1, 12});
    for (int i = 0; i < 17; ++i) list.push_back({1, -30 + i});
    std::vector<int32_t> flat;
    for (auto s : list) {
        s.resize(9, 0);
        flat.insert(flat.end(), s.begin(), s.end());
    }
    // The three votes for +12 fall short of a fifth of the 20 voters, as 3 * 5 = 15 < 20, so the
    // tally answers 0. The scattered voters name 17 different shifts, -30 to -14, with one vote
    // apiece.
    EXPECT_EQ(tallyShiftVotes(flat, 40), 0);
    // One scattered voter now agrees: 4 * 5 >= 20.
    flat[3 * 9 + 1] = 12;
    // The edit replaced the first shift of record 3, which was -30. A share of exactly one fifth
    // is enough.
    EXPECT_EQ(tallyShiftVotes(flat, 40), 12);

    EXPECT_EQ(tallyShiftVotes(records({{1, 5}, {1, -5}}), 8), -5);
    // Samples with 0 or 9 matches do not vote; a sample of k offsets gives each 1/k.
    EXPECT_EQ(tallyShiftVotes(records({{0}, {9, 1, 2, 3, 4, 5, 6, 7, 8}}), 8), 0);
    // Shift 4 collects 1/3 + 1/2 = 5/6. Shift 7 has 1/2, and shifts 2 and 6 have 1/3 each, so 4
    // wins although neither sample named it alone.
    EXPECT_EQ(tallyShiftVotes(records({{3, 2, 4, 6}, {2, 4, 7}}), 8), 4);
}

TEST(ShiftVotes, SamplesAboutNinetySixTiles) {
    // The three values fit a division by 96 that rounds down and gives at least 1: 95 / 96 is 0
    // and becomes 1, 200 / 96 is 2, and 3600 / 96 = 37.5 becomes 37.
    EXPECT_EQ(shiftVoteSampleStep(95), 1);
    EXPECT_EQ(shiftVoteSampleStep(200), 2);
    EXPECT_EQ(shiftVoteSampleStep(3600), 37);
}

TEST(ShiftVotes, FindsAVerticalScrollAndASidewaysShift) {
    SearchPictures pictures(512, 384);
    pictures.fillReference(noisePixel);
    // Content moved up by 40 rows: it is found 40 rows further down in the reference.
    pictures.fillCurrent([](int x, int y) { return noisePixel(x, y + 40); });
    auto tiles = pictures.allTiles();
    EXPECT_EQ(voteVerticalShift(pictures.frames(), tiles, 640), 40);
    EXPECT_EQ(voteVerticalShift(pictures.frames(), tiles, 30), 0);  // out of reach
    // Noise that moved straight up must not be mistaken for a sideways shift.
    EXPECT_EQ(voteHorizontalShift(pictures.frames(), tiles, 640), 0);

    EncoderPool pool(3);
    auto runner = pool.sampleRunner();
    // The vote spread over the pool's threads has to agree with the one made on the calling thread
    // above.
    EXPECT_EQ(voteVerticalShift(pictures.frames(), tiles, 640, &runner), 40);

    // Current column x shows reference column x - 3, so the content moved right and the shift
    // comes out as -3.
    pictures.fillCurrent([](int x, int y) { return noisePixel(x - 3, y); });
    EXPECT_EQ(voteHorizontalShift(pictures.frames(), tiles, 640), -3);
    EXPECT_EQ(voteHorizontalShift(pictures.frames(), tiles, 640, &runner), -3);
    EXPECT_EQ(voteVerticalShift(pictures.frames(), tiles, 640), 0);
}

TEST(ShiftVotes, FlatAndRepetitiveRowsDoNotVote) {
    SearchPictures flat(256, 256);
    // Each row has one colour, and the current picture holds the same rows five lines further on.
    // A shift of 5 would match, yet the vote stays 0, because rows without detail are no evidence.
    flat.fillReference([](int, int y) { return 0xFF000000u | static_cast<uint32_t>(y); });
    flat.fillCurrent([](int, int y) { return 0xFF000000u | static_cast<uint32_t>(y + 5); });
    EXPECT_EQ(voteVerticalShift(flat.frames(), flat.allTiles(), 100), 0);

    // Rows that repeat every 4 lines match at more than 8 shifts: ambiguous.
    SearchPictures lines(256, 256);
    auto striped = [](int x, int y) { return noisePixel(x, y % 4); };
    lines.fillReference(striped);
    // With a period of 4 and an offset of 1, the matching shifts are those of the form 4n + 1,
    // such as -3, 1 and 5.
    lines.fillCurrent([&](int x, int y) { return striped(x, y + 1); });
    // Room for four records. The fill of -1 can't be taken for a count or shift that the probe
    // wrote.
    std::vector<int32_t> out(9 * 4, -1);
    auto tiles = lines.allTiles();
    auto rows = probeRowOffsets(64);
    verticalShiftProbe(0, tiles, lines.frames(), rows, 100, out.data());
    EXPECT_EQ(out[0], 9);
    // Sample 1 writes its record at out[9]. A reach of 6 leaves three candidates, few enough to
    // list.
    verticalShiftProbe(1, tiles, lines.frames(), rows, 6, out.data());
    EXPECT_EQ(out[9], 3);  // -3, 1 and 5 within +-6, in increasing order
    EXPECT_EQ(out[10], -3);
    EXPECT_EQ(out[11], 1);
    EXPECT_EQ(out[12], 5);
    EXPECT_EQ(voteVerticalShift(lines.frames(), tiles, 100), 0);
}

TEST(ShiftVotes, VoteProbeListsTiedShiftsInCandidateOrder) {
    SearchPictures pictures(256, 64);
    // A row whose content is symmetric around the tile: moving 4 left or right costs the same.
    pictures.fillReference([](int x, int) { return 0xFF000000u | static_cast<uint32_t>(x % 8 < 4 ? 10 : 50); });
    // The pattern repeats every 8 pixels and is moved by half of that, so shifts 4 and -4 both
    // match exactly while 1 does not.
    pictures.fillCurrent([](int x, int) { return 0xFF000000u | static_cast<uint32_t>((x + 4) % 8 < 4 ? 10 : 50); });
    // Tile 1 spans columns 64 to 127, which leaves room for a shift of 4 on both sides.
    std::vector<int> tiles{1};
    std::vector<int> shifts{4, -4, 1};
    int32_t out[9] = {};
    horizontalShiftVoteProbe(0, tiles, pictures.frames(), shifts, 255, 8, out);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 4);
    EXPECT_EQ(out[2], -4);

    // A tile narrower than 4 pixels does not vote.
    SearchPictures narrow(66, 64);
    narrow.fillReference(noisePixel);
    narrow.fillCurrent([](int x, int y) { return noisePixel(x + 1, y); });
    std::vector<int> edge{1};
    horizontalShiftVoteProbe(0, edge, narrow.frames(), shifts, 255, 8, out);
    // The buffer still held a count of 2 from the first call, so the 0 proves that the probe
    // writes its count for a tile that doesn't vote.
    EXPECT_EQ(out[0], 0);
}

TEST(ShiftVotes, BigChangeNeedsFiveHundredTwelveDifferingMiddleRows) {
    SearchPictures pictures(64 * 40, 64 * 15);  // 600 tiles
    pictures.fillReference(noisePixel);
    // Flipping the lowest bit of each pixel makes all rows of all tiles differ by the smallest
    // step.
    pictures.fillCurrent([](int x, int y) { return noisePixel(x, y) ^ 1u; });
    auto tiles = pictures.allTiles();
    EXPECT_TRUE(isBigChange(pictures.frames(), tiles));
    // All 511 tiles differ, one short of the 512 needed.
    std::vector<int> fewer(tiles.begin(), tiles.begin() + 511);
    EXPECT_FALSE(isBigChange(pictures.frames(), fewer));

    // Only one of the 16 quick samples differs: not a big change, whatever the rest.
    pictures.fillCurrent([&](int x, int y) {
        int tile = (y / 64) * 40 + x / 64;
        bool quickSample = false;
        for (int i = 0; i < 16; ++i) quickSample = quickSample || tile == 600 * i / 16;
        // The 16 quick samples are tiles 0, 37, 75 and so on up to 562. All but tile 0 stay equal,
        // so 585 of the 600 tiles still differ. That is above 512, and the quick samples alone
        // must give the answer.
        return (quickSample && tile != 0) ? noisePixel(x, y) : noisePixel(x, y) ^ 1u;
    });
    EXPECT_FALSE(isBigChange(pictures.frames(), tiles));
}

TEST(ShiftVotes, DirtyTileMaskMarksRectanglesMarginsAndTheSweep) {
    // An empty list gives no mask at all, which is not the same as a mask that marks nothing.
    EXPECT_EQ(dirtyTileMask({}, 4, 4, 64, 0), std::nullopt);
    std::vector<PixelRect> one{PixelRect{10.5, 0, 53.7, 1}};  // (10.5, 0) to (64.2, 1)
    // The right edge at 64.2 reaches just into column 1, so tiles 0 and 1 get a 1 and their
    // neighbours a 2. Frame 5 sweeps indices 5 and 21.
    auto mask = dirtyTileMask(one, 6, 4, 64, 5);
    ASSERT_TRUE(mask);
    const std::vector<uint8_t> expected = {
        1, 1, 2, 0, 0, 3,  //
        2, 2, 2, 0, 0, 0,  //
        0, 0, 0, 0, 0, 0,  //
        0, 0, 0, 3, 0, 0,  // index 21 = 5 + 16
    };
    EXPECT_EQ(*mask, expected);

    // Over 16 frames every untouched tile is swept exactly once.
    std::vector<int> swept(24, 0);
    for (uint64_t frame = 0; frame < 16; ++frame) {
        auto m = dirtyTileMask(one, 6, 4, 64, frame);
        for (size_t i = 0; i < m->size(); ++i) swept[i] += (*m)[i] == 3;
    }
    // A tile marked 1 or 2 keeps that mark when its sweep turn comes, so its count of 3s stays 0.
    for (size_t i = 0; i < swept.size(); ++i) EXPECT_EQ(swept[i], (*mask)[i] == 1 || (*mask)[i] == 2 ? 0 : 1) << i;

    // Degenerate and off-picture rectangles mark nothing.
    std::vector<PixelRect> none{PixelRect{0, 0, 0, 10}, PixelRect{9000, 9000, 10, 10}};
    auto sweepOnly = dirtyTileMask(none, 6, 4, 64, 0);
    // The list is not empty, so there is a mask, and frame 0 sweeps indices 0 and 16 of the 24.
    EXPECT_EQ(std::count(sweepOnly->begin(), sweepOnly->end(), 3), 2);
}

}  // namespace
}  // namespace tarnwick
