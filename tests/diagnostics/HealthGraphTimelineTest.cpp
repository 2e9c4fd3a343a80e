/*
 * Checks how health samples become a graph of 301 one-second slots, from 300 seconds ago up to the
 * current second, with outages marked where reports are missing. Samples are filtered by session
 * and window, reduced to one per second, and the last valid reading is carried forward over gaps.
 * The final test covers the memo in front of the builder, which rebuilds only when its input has
 * changed. Samples are placed by slot number against a fixed time, so each expectation reads in
 * slots.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "diagnostics/HealthGraphTimeline.hpp"

namespace tarnwick {
namespace {

constexpr double kNow = 1'800'000'000.4;  // 0.4 s into the current second
constexpr int64_t kNowSecond = 1'800'000'000;

// The default offset of 0.2 s lies before the 0.4 s of kNow, so even a sample in slot 300 is not
// in the future. Slot 290 gives 1,799,999,990.2.
HealthSample sample(int slot, std::optional<int64_t> frames = 60, std::optional<int64_t> steady = 90,
                    std::optional<double> ms = 12.5, double within = 0.2, const std::string& session = "s") {
    HealthSample s;
    s.sessionID = session;
    s.time = static_cast<double>(kNowSecond - 300 + slot) + within;
    s.framesShown = frames;
    s.onTimePercent = steady;
    s.panelP50Ms = ms;
    return s;
}

using Outages = std::vector<HealthGraphTimeline::Outage>;
using Slot = HealthGraphTimeline::Slot;

TEST(HealthGraphTimelineTest, NoSamplesGiveEmptySlotsAndNoOutage) {
    // The one sample belongs to another session, so it must leave no trace.
    const auto timeline = HealthGraphTimeline::build({sample(200, 60, 90, 1, 0.2, "other")}, "s", kNow);
    ASSERT_EQ(timeline.secondSlots.size(), 301u);
    for (const Slot& slot : timeline.secondSlots) EXPECT_EQ(slot, Slot{});
    EXPECT_TRUE(timeline.outages.empty());
}

TEST(HealthGraphTimelineTest, OneReportTenSecondsOldIsHeldAndEndsInATrailingOutage) {
    const auto timeline = HealthGraphTimeline::build({sample(290)}, "s", kNow);
    ASSERT_EQ(timeline.secondSlots.size(), 301u);
    EXPECT_EQ(timeline.secondSlots[289], Slot{});
    const Slot held{60.0, 90.0, 12.5};
    for (int i = 290; i <= 300; ++i) EXPECT_EQ(timeline.secondSlots[i], held) << i;
    // Bounds are half open: the outage starts at the first second without a report, 291, and ends
    // after the current one, 300.
    EXPECT_EQ(timeline.outages, (Outages{{291, 301}}));
}

TEST(HealthGraphTimelineTest, HolesOfThreeSecondsOrMoreAreOutages) {
    struct Case {
        std::vector<int> missing;
        Outages outages;
    };
    const Case cases[] = {
        {{}, {}},                  // the current second not yet reported: no outage
        {{150, 151}, {}},          // two seconds
        {{150, 151, 152}, {{150, 153}}},
        {{10, 11, 12, 13, 200, 201, 202}, {{10, 14}, {200, 203}}},
        {{298, 299}, {{298, 301}}},  // with the unreported current second, three
    };
    for (const Case& c : cases) {
        std::vector<HealthSample> samples;
        // Slot 300 is never reported. Each sample's frames equal its slot number, so a held value
        // tells which report it came from.
        for (int i = 0; i < 300; ++i)
            if (std::find(c.missing.begin(), c.missing.end(), i) == c.missing.end())
                samples.push_back(sample(i, i, 50, 1.0));
        const auto timeline = HealthGraphTimeline::build(samples, "s", kNow);
        EXPECT_EQ(timeline.outages, c.outages) << c.missing.size();
        for (int i : c.missing) {
            // Walks back to the nearest reported slot: 152 is missing, as are 151 and 150, so 149
            // is expected. It ends because no case leaves out slot 0.
            int reported = i;
            while (std::find(c.missing.begin(), c.missing.end(), reported) != c.missing.end()) --reported;
            EXPECT_EQ(timeline.secondSlots[i].frames, static_cast<double>(reported)) << i;
        }
        EXPECT_EQ(timeline.secondSlots[300], timeline.secondSlots[299]);
    }
}

TEST(HealthGraphTimelineTest, OutOfRangeValuesHoldTheLastReading) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto timeline = HealthGraphTimeline::build(
        {sample(100, std::nullopt, 101, -1.0), sample(101, 60, 80, 10.0), sample(102, -1, 101, nan),
         sample(103, std::nullopt, -1, inf), sample(104, 0, 0, 0.0)},
        "s", kNow);
    // Each value is unusable, being absent, above 100 percent or negative, and there is no earlier
    // reading to hold.
    EXPECT_EQ(timeline.secondSlots[100], Slot{});
    EXPECT_EQ(timeline.secondSlots[102], (Slot{60.0, 80.0, 10.0}));
    EXPECT_EQ(timeline.secondSlots[103], (Slot{60.0, 80.0, 10.0}));
    // Zero is a valid reading and replaces the held one.
    EXPECT_EQ(timeline.secondSlots[104], (Slot{0.0, 0.0, 0.0}));
}

TEST(HealthGraphTimelineTest, OneSampleASecondAndOnlyThoseInTheWindow) {
    const auto timeline = HealthGraphTimeline::build(
        {
            sample(50, 30, 90, 1, 0.7), sample(50, 40, 90, 1, 0.2),  // the later time wins, not the later entry
            sample(60, 10, 90, 1, 0.5), sample(60, 20, 90, 1, 0.5),  // equal times: the later entry
            sample(-1, 99), sample(300, 77, 90, 1, 0.5),             // before the window; after now
        },
        "s", kNow);
    // The sample one second before the window is dropped, not carried into slot 0.
    EXPECT_EQ(timeline.secondSlots[0], Slot{});
    EXPECT_EQ(timeline.secondSlots[50].frames, 30.0);
    EXPECT_EQ(timeline.secondSlots[60].frames, 20.0);
    // The sample at 0.5 s is later than now, so this slot still holds the 20 from slot 60.
    EXPECT_EQ(timeline.secondSlots[300].frames, 20.0);
}

TEST(HealthGraphTimelineTest, TheMemoBuildsOnlyForANewSnapshot) {
    HealthGraphMemo memo;
    std::vector<HealthSample> samples{sample(290)};
    const auto first = memo.timeline(samples, "s", kNow);
    EXPECT_EQ(memo.timeline(samples, "s", kNow), first);
    EXPECT_EQ(memo.builds(), 1u);

    // Time, last sample, session and sample count are changed one after another, and each change
    // costs one build: 2, 3, 4 and then 5.
    memo.timeline(samples, "s", kNow + 1);
    EXPECT_EQ(memo.builds(), 2u);
    samples.back().time += 0.1;  // a different last sample time
    EXPECT_NE(memo.timeline(samples, "s", kNow + 1), first);
    EXPECT_EQ(memo.builds(), 3u);
    memo.timeline(samples, "t", kNow + 1);
    samples.push_back(sample(291));
    memo.timeline(samples, "t", kNow + 1);
    EXPECT_EQ(memo.builds(), 5u);
}

}  // namespace
}  // namespace tarnwick
