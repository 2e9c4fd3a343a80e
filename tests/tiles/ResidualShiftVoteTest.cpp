#include <gtest/gtest.h>

#include "tests/tiles/SupportFrames.hpp"
#include "tiles/ResidualShiftVote.hpp"

namespace tarnwick {
namespace {

using testing::noisePixel;
using testing::SearchPictures;

ResidualShiftVoteInput makeInput(const ShiftSearchFrames& frames, std::span<const int> tiles, int distance) {
    ResidualShiftVoteInput input;
    input.frames = frames;
    input.changedTiles = tiles;
    input.searchDistance = distance;
    return input;
}

TEST(ResidualShiftVote, CandidatesTryThePredictionWindowFirst) {
    int half = 0;
    EXPECT_EQ(residualVoteCandidates(1000, 8, std::nullopt, 2, &half),
              (std::vector<int>{0, -1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7, -8, 8}));
    EXPECT_EQ(half, 8);
    auto withPrediction = residualVoteCandidates(1000, 8, 40, 2, &half);
    EXPECT_EQ(std::vector<int>(withPrediction.begin(), withPrediction.begin() + 6), (std::vector<int>{40, 39, 41, 38, 42, 0}));
    EXPECT_EQ(withPrediction.size(), 5u + 17u);
    EXPECT_EQ(half, 42);
    // A window that overlaps the zero range lists its shifts once.
    auto overlapping = residualVoteCandidates(1000, 3, 2, 1, &half);
    EXPECT_EQ(overlapping, (std::vector<int>{2, 1, 3, 0, -1, -2, -3}));
    EXPECT_EQ(half, 3);
}

TEST(ResidualShiftVote, NothingToSearchAnswersNone) {
    SearchPictures pictures(256, 128);
    auto input = makeInput(pictures.frames(), {}, 8);
    auto vote = residualShiftVote(input);
    EXPECT_EQ(vote, ResidualShiftVote{});
    EXPECT_EQ(vote.method, "none");
}

// Text typed into a line moves its tail right by a few pixels, with small
// differences on top (antialiasing): no exact match, but a clear best shift.
struct TypedLine {
    SearchPictures pictures{1024, 256};
    std::vector<int> tiles;
    explicit TypedLine(int dx, int noiseEvery = 7) {
        pictures.fillReference(noisePixel);
        pictures.fillCurrent([&](int x, int y) {
            uint32_t p = noisePixel(x - dx, y);
            return ((x + y) % noiseEvery == 0) ? (p ^ 0x00010101u) : p;
        });
        tiles = pictures.allTiles();
    }
};

TEST(ResidualShiftVote, VoteFindsASmallSidewaysShift) {
    TypedLine line(3);
    auto input = makeInput(line.pictures.frames(), line.tiles, 8);
    auto vote = residualShiftVote(input);
    EXPECT_EQ(vote.dx, -3);
    EXPECT_EQ(vote.supported, -3);
    EXPECT_EQ(vote.method, "vote_zero");
    EXPECT_GT(vote.samples, 0);
    EXPECT_GT(vote.share, 0.9);

    auto far = makeInput(line.pictures.frames(), line.tiles, 2);
    far.predictedDx = -3;
    far.predictionHalfWidth = 0;
    auto predicted = residualShiftVote(far);
    EXPECT_EQ(predicted.supported, -3);
    EXPECT_EQ(predicted.method, "vote_prediction");  // outside +-2, found through the window

    EncoderPool pool(2);
    auto runner = pool.sampleRunner();
    EXPECT_EQ(residualShiftVote(input, &runner), vote);
}

TEST(ResidualShiftVote, FailedVoteChecksThePredictionDirectly) {
    // Far shift (40) outside the search distance, and an empty window: the vote
    // scatters over 65 bins and fails, the direct check of the prediction succeeds.
    TypedLine line(40);
    auto input = makeInput(line.pictures.frames(), line.tiles, 32);
    input.predictedDx = -40;
    input.predictionHalfWidth = -1;  // no window
    auto vote = residualShiftVote(input);
    EXPECT_EQ(vote.supported, -40);
    EXPECT_EQ(vote.method, "verified_prediction");

    // Without a prediction, or with too few usable tiles, nothing is supported.
    input.predictedDx = std::nullopt;
    EXPECT_EQ(residualShiftVote(input).method, "none");
    input.predictedDx = -40;
    // Tiles of the first column cannot be moved by -40 and do not count.
    std::vector<int> usable;
    for (int t : line.tiles) {
        if (t % 16 != 0) usable.push_back(t);
    }
    std::vector<int> fifteen(usable.begin(), usable.begin() + 15);
    fifteen.push_back(16);
    input.changedTiles = fifteen;
    EXPECT_EQ(residualShiftVote(input).method, "none");
    std::vector<int> sixteen(usable.begin(), usable.begin() + 16);
    input.changedTiles = sixteen;
    EXPECT_EQ(residualShiftVote(input).method, "verified_prediction");
}

}  // namespace
}  // namespace tarnwick
