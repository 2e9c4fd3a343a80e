// The present replay against the receiver's refresh grid: which frames a
// refresh shows, which are superseded, which one waits, and how the result
// compares with what the receiver reports.
#include "session/PresentReplay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace tarnwick {
namespace {

constexpr int64_t kMs = 1'000'000;

// Takes milliseconds for easy reading and gives both time fields of a frame the same value in
// seconds.
std::vector<PresentReplayFrame> arrivals(std::initializer_list<std::pair<int64_t, double>> list) {
    std::vector<PresentReplayFrame> frames;
    for (const auto& [sequence, ms] : list) frames.push_back({sequence, ms / 1000.0, ms / 1000.0});
    return frames;
}

// Arrivals at 1, 5, 20, 40 and 41 ms. With a 16 ms period from 0 and a window up to 45 ms, the
// refreshes fall at 16 and 32 ms; the next one, at 48 ms, lies outside.
const std::vector<PresentReplayFrame> kWindow = arrivals({{10, 1}, {11, 5}, {12, 20}, {13, 40}, {14, 41}});

TEST(PresentReplayTest, NewestArrivedFrameShowsAtEachRefreshAndTheLastOneWaits) {
    const auto r = replayPresentTimes(kWindow, 2, 1, {}, 45 * kMs, 16 * kMs, 0);
    // Frame 11 supersedes 10 before 16 ms, and 12 shows at 32 ms. 14 supersedes 13 and waits for
    // 48 ms, so 10 and 13 are the two skipped.
    EXPECT_EQ(r.presented, (std::vector<PresentReplayFlip>{{11, 1}, {12, 2}}));
    EXPECT_EQ(r.waiting, std::vector<int64_t>{14});
    EXPECT_EQ(r.expectedSkipped, 2);
    EXPECT_EQ(r.expectedMissedVBlanks, 2);
    // Five frames less the 2 reported and the 1 waiting leave 2; the reported miss brings the
    // missed refreshes below to 3.
    EXPECT_EQ(r.actualSkipped, 2);
    EXPECT_EQ(r.lateFlips, 1);
    EXPECT_EQ(r.actualMissedVBlanks, 3);
    EXPECT_EQ(r.missedSummary(), "2 expected, 3 actual");
    EXPECT_EQ(r.traceLine(), "R,2,3,2,2,1,2\n");
    EXPECT_TRUE(r.missingPresents.empty());

    // Against reported flips.
    const auto compared = replayPresentTimes(kWindow, 2, 1, {{11, 1}, {13, 2}}, 45 * kMs, 16 * kMs, 0);
    // The replay shows 12 at refresh 2 where the report has 13, so 12 is missing and 13
    // unexpected; 11 agrees and is in neither list.
    EXPECT_EQ(compared.missingPresents, std::vector<int64_t>{12});
    EXPECT_EQ(compared.unexpectedPresents, std::vector<int64_t>{13});

    // Out of order, the same.
    auto shuffled = kWindow;
    // The replay must order the frames by itself.
    std::reverse(shuffled.begin(), shuffled.end());
    EXPECT_EQ(replayPresentTimes(shuffled, 2, 1, {}, 45 * kMs, 16 * kMs, 0), r);
}

TEST(PresentReplayTest, EdgesOfTheGridAndOfTheCounts) {
    struct Row {
        const char* name;
        std::vector<PresentReplayFrame> frames;
        int64_t reportedFrames, reportedMissed, windowEnd, period;
        std::vector<PresentReplayFlip> presented;
        std::vector<int64_t> waiting;
        int64_t actualSkipped, actualMissed;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A period of zero or less gives an empty result. An arrival must come before a refresh to
    // show at it: one at exactly 16 ms waits for 32 ms. Counts stop at zero: 1 frame less 9
    // reported gives 0, not -8.
    const Row rows[] = {
        {"period 0", kWindow, 2, 1, 45 * kMs, 0, {}, {}, 0, 0},
        {"negative period", kWindow, 2, 1, 45 * kMs, -16 * kMs, {}, {}, 0, 0},
        {"no frames", {}, 0, 3, 45 * kMs, 16 * kMs, {}, {}, 0, 3},
        {"an arrival on a refresh shows at the next", arrivals({{1, 1}, {2, 16}}), 2, 0, 45 * kMs, 16 * kMs,
         {{1, 1}, {2, 2}}, {}, 0, 0},
        {"an arrival at the window's end waits", arrivals({{1, 45}}), 0, 0, 45 * kMs, 16 * kMs, {}, {1}, 0, 0},
        {"after the end plays no part", arrivals({{1, 46}}), 0, 0, 45 * kMs, 16 * kMs, {}, {}, 1, 1},
        {"more reported than given", arrivals({{1, 2}}), 9, -4, 45 * kMs, 16 * kMs, {{1, 1}}, {}, 0, 0},
        {"a time that is no number is left out", {{1, nan, nan}, {2, 0.002, 0.002}}, 1, 0, 45 * kMs, 16 * kMs,
         {{2, 1}}, {}, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto result = replayPresentTimes(r.frames, r.reportedFrames, r.reportedMissed, {}, r.windowEnd, r.period, 0);
        EXPECT_EQ(result.presented, r.presented);
        EXPECT_EQ(result.waiting, r.waiting);
        EXPECT_EQ(result.actualSkipped, r.actualSkipped);
        EXPECT_EQ(result.actualMissedVBlanks, r.actualMissed);
    }
}

// The period comes from the receiver's report: a tiny period over a long
// window must not walk every refresh, and a huge one must not overflow.
TEST(PresentReplayTest, HostilePeriodsNeitherStallNorOverflow) {
    const auto tiny = replayPresentTimes(arrivals({{1, 1}, {2, 10'000}}), 2, 0, {}, 10'500 * kMs, 1, 0);
    // With a period of 1 ns, an arrival at 1 ms falls on refresh 1,000,000 and shows at the one
    // after. The window holds 10.5 billion refreshes, so the replay has to jump between arrivals.
    EXPECT_EQ(tiny.presented, (std::vector<PresentReplayFlip>{{1, 1'000'001}, {2, 10'000'000'001}}));
    EXPECT_TRUE(tiny.waiting.empty());

    const int64_t max = std::numeric_limits<int64_t>::max();
    // The first refresh, at 6e18 ns, fits in the window, but the second, at 1.2e19, is beyond
    // int64_t. Frame 2 arrives at 9e18 ns, between the two, and so has to wait.
    const auto huge = replayPresentTimes({{1, 0.001, 0.001}, {2, 9e9, 9e9}}, 1, 0, {}, max, 6'000'000'000'000'000'000, 0);
    EXPECT_EQ(huge.presented, (std::vector<PresentReplayFlip>{{1, 1}}));
    EXPECT_EQ(huge.waiting, std::vector<int64_t>{2});
}

}  // namespace
}  // namespace tarnwick
