// The momentum pacer's small models and records: borrowing and paying back,
// the velocity model, the two smoothers, the delta rewrite, the frame timer,
// the frame log and the timing record with its file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "input/MomentumMotion.hpp"
#include "input/MomentumPacerTiming.hpp"
#include "tests/support/HostileInput.hpp"

using namespace tarnwick;

namespace {

// Each value type is checked alone: its public fields are set, one method is called with small
// numbers, and the result and the fields left behind are compared. Time comes in as an argument or
// from a clock the test moves, so nothing waits. Real files are used only for the frame log and
// the timings, under temporary folders the tests remove. The test of the default path also changes
// the working directory and an environment variable for the whole process, and so restores the
// first and unsets the second at its end.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process id keeps runs side by side apart. The folder is cleared but not created, so whoever
// writes below it has to make the missing parents.
std::filesystem::path freshFolder(const std::string& name) {
    auto folder = std::filesystem::temp_directory_path() / ("tw-momentum-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    return folder;
}

}  // namespace

TEST(MomentumBorrowTest, TakeFollowsTheLastStepAndItsRun) {
    struct Case {
        std::optional<ScrollDelta> prev;
        ScrollDelta last;
        std::optional<ScrollDelta> taken;
    };
    // The share taken is the last step over the one before, kept between 0.8 and 1: 10/20 = 0.5
    // becomes 0.8 and gives 8, 9/10 gives 8.1, 10/5 = 2 becomes 1 and gives 10. With no step
    // before, or one of the other sign, it is 0.95. ScrollDelta lists y first.
    const Case cases[] = {
        {ScrollDelta{20, 0}, {10, 0}, ScrollDelta{8, 0}},     // slowing: factor raised to 0.8
        {ScrollDelta{-20, 0}, {10, 0}, ScrollDelta{9.5, 0}},  // turned round: 0.95
        {std::nullopt, {10, 0}, ScrollDelta{9.5, 0}},         // nothing before
        {ScrollDelta{10, 0}, {9, 0}, ScrollDelta{8.1, 0}},    // 0.9
        {ScrollDelta{5, 0}, {10, 0}, ScrollDelta{10, 0}},     // speeding up: capped at 1
        {ScrollDelta{20, 0}, {3, 0}, std::nullopt},           // below 4 points
    };
    for (const auto& c : cases) {
        MomentumBorrow borrow;
        borrow.prev = c.prev;
        borrow.last = c.last;
        const auto taken = borrow.take(true);
        ASSERT_EQ(taken.has_value(), c.taken.has_value()) << c.last.y;
        if (!taken) continue;
        EXPECT_NEAR(taken->y, c.taken->y, 1e-9);
        // What was taken is owed in full, for absorb to take back from later deltas.
        EXPECT_NEAR(borrow.debt.y, c.taken->y, 1e-9);
        EXPECT_FALSE(borrow.take(true)) << "one borrowed step in a row";
    }
    // A false argument refuses even with a step large enough to borrow; a fresh record has no step
    // to borrow from.
    MomentumBorrow refused;
    refused.last = ScrollDelta{10, 0};
    EXPECT_FALSE(refused.take(false));
    EXPECT_FALSE(MomentumBorrow{}.take(true));
}

TEST(MomentumBorrowTest, AbsorbPaysTheDebtOnlyFromDeltasOfItsSign) {
    struct Case {
        ScrollDelta debt, incoming, result, debtAfter;
    };
    // Each axis settles on its own. With 8 owed, an incoming 6 is swallowed whole and 2 stay owed;
    // with 4 owed, an incoming 10 passes on 6. In the fourth case only x is in debt, so y goes
    // through as 5 while x drops from -5 to -2.
    const Case cases[] = {
        {{8, 0}, {6, 0}, {0, 0}, {2, 0}},
        {{8, 0}, {-6, 0}, {-6, 0}, {8, 0}},
        {{4, 0}, {10, 0}, {6, 0}, {0, 0}},
        {{0, -3}, {5, -5}, {5, -2}, {0, 0}},
        {{-8, 0}, {-8, 0}, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        MomentumBorrow borrow;
        borrow.debt = c.debt;
        EXPECT_EQ(borrow.absorb(c.incoming.y, c.incoming.x), c.result) << c.incoming.y << "," << c.incoming.x;
        EXPECT_EQ(borrow.debt, c.debtAfter);
    }
}

TEST(MomentumVelocityTest, UpdateCapsNeverSpeedsUpAndLearnsTheDecay) {
    MomentumVelocity v;
    v.update(10, 0, 0, 5.0);  // no time passed: only the time moves
    EXPECT_FALSE(v.have);
    EXPECT_EQ(v.at, 5.0);
    v.update(50, 0, 0.01, 5.01);  // 5000 points a second
    EXPECT_TRUE(v.have);
    // 50 points in 0.01 s make 5000 a second, cut to the cap of 2400.
    EXPECT_EQ(v.speed, (ScrollDelta{2400, 0}));
    v.update(30, 0, 0.01, 5.02);  // faster again: held at the old speed, no decay
    EXPECT_EQ(v.speed, (ScrollDelta{2400, 0}));
    EXPECT_EQ(v.rate, 0);
    v.update(12, 0, 0.01, 5.03);  // 1200: half the speed in 10 ms
    EXPECT_EQ(v.speed.y, 1200);
    // Halving in 10 ms gives ln 2 / 0.01, about 69 per second, so the limit of 16 is what is
    // expected here.
    EXPECT_NEAR(v.rate, std::min(std::log(2.0) / 0.01, 16.0), 1e-9);
    const double kept = v.rate;
    v.update(-12, 0, 0.01, 5.04);  // turned round: the rate stays
    EXPECT_EQ(v.speed.y, -1200);
    EXPECT_EQ(v.rate, kept);
    // A delta that is not a number is dropped whole: even the time stays, unlike the update with
    // no time passed above.
    v.update(std::nan(""), 0, 0.01, 6);
    EXPECT_EQ(v.at, 5.04);
}

TEST(MomentumVelocityTest, PredictDecaysAndDropsSmallSteps) {
    MomentumVelocity v;
    v.have = true;
    v.speed = {600, 0};
    // Without a decay rate the step is plain speed times time: 600 * 0.01 = 6.
    EXPECT_EQ(v.predict(0.01, 4), (ScrollDelta{6, 0}));
    EXPECT_FALSE(v.predict(0.005, 4)) << "3 points is below the least step";
    EXPECT_FALSE(v.predict(0, 0));
    EXPECT_FALSE(v.predict(0.01, -1));
    v.rate = 10;
    // With decay the step is the speed summed over the interval as it falls, about 5.71 instead of
    // 6.
    EXPECT_NEAR(v.predict(0.01, 0)->y, 600 * (1 - std::exp(-0.1)) / 10, 1e-9);
}

TEST(MomentumSmootherTest, IntervalAndTimestampSmoothers) {
    MomentumIntervalSmoother interval;
    // A negative interval gives 0 and leaves no trace: the next sample is taken as it is, not
    // averaged with it.
    EXPECT_EQ(interval.update(-1), 0);
    EXPECT_EQ(interval.update(0.0167), 0.0167);
    // The jump to 0.05 counts as only 0.015 above the mean, and a fifth of that is added: 0.0167 +
    // 0.003 = 0.0197.
    EXPECT_NEAR(interval.update(0.05), 0.0167 + (0.0317 - 0.0167) * 0.2, 1e-12);

    MomentumTimestampSmoother stamps;
    EXPECT_EQ(stamps.next(1000, 50'000, std::numeric_limits<uint64_t>::max()), (std::pair<uint64_t, double>{51'000, 1000}));
    // The stamp moves on by 1'200 from 51'000: the step goes a fifth of the way from 1'000 to
    // 2'000.
    EXPECT_EQ(stamps.next(2000, 50'000, std::numeric_limits<uint64_t>::max()).first, 52'200u);
    EXPECT_EQ(stamps.next(2000, 50'000, 52'500).first, 52'500u) << "never past the last stamp seen";
    MomentumTimestampSmoother late;
    late.timestamp = 10;
    // With no step the stamp would stay at 10; it is raised to the template's 40.
    EXPECT_EQ(late.next(0, 40, 100).first, 40u) << "never before the template's stamp";
}

TEST(ScaledScrollCopyTest, RewritesOnlyTheAxesTheEventMoved) {
    ScrollWheelEvent event;
    event.pointDeltaX = 10;
    event.fixedDeltaX = 10;
    event.fixedDeltaY = 3;
    event.lineDeltaX = 3;
    event.lineDeltaY = 2;
    event.momentumPhase = 2;
    event.timestamp = 77;
    event.location = {5, 6};
    // Only the point deltas decide whether an axis moved. y has none, so its 3 fixed and 2 line
    // units become 0 although a y delta of 5 is asked for. x goes from 10 to 5, so its other
    // deltas are halved too.
    const auto copy = scaledScrollCopy(event, 5, 5);
    EXPECT_EQ(copy.pointDeltaY, 0);
    EXPECT_EQ(copy.pointDeltaX, 5);
    EXPECT_EQ(copy.fixedDeltaX, 5);
    EXPECT_EQ(copy.fixedDeltaY, 0);
    EXPECT_EQ(copy.lineDeltaX, 2) << "1.5 lines round away from zero";
    EXPECT_EQ(copy.lineDeltaY, 0);
    EXPECT_EQ(copy.momentumPhase, 2);
    EXPECT_EQ(copy.timestamp, 77u);
    EXPECT_EQ(copy.location, (InputPoint{5, 6}));
}

TEST(FrameTimingTest, TimerRecordsIntervalsFromTheSecondTick) {
    uint64_t now = 1000;
    HighPrecisionFrameTimer timer{[&now] { return now; }, {}, {}};
    // The first tick has nothing to measure from; it only sets the start.
    EXPECT_FALSE(timer.tick());
    EXPECT_TRUE(timer.intervalsNanoseconds.empty());
    now = 1500;
    EXPECT_EQ(timer.tick(), 500u);
    now = 1200;
    // From 1500 back to 1200 gives 0; a bare unsigned subtraction would wrap to a huge interval.
    EXPECT_EQ(timer.tick(), 0u) << "a clock that goes back";
    EXPECT_EQ(timer.intervalsNanoseconds, (std::vector<uint64_t>{500, 0}));
}

TEST(FrameTimingTest, TimingRecordIgnoresEarlierTimesAndTrims) {
    MomentumPacerTiming timing;
    timing.record(100, 10);
    timing.record(90, 10);
    timing.record(130, 10);
    // (130 - 100) / 10 = 3: the 90 was neither recorded nor taken as the new starting point.
    EXPECT_EQ(timing.intervals, std::vector<double>{3.0});
    EXPECT_EQ(timing.previousHostTime, 130u);
    EXPECT_FALSE(timing.recentMean());
    timing.record(140, 10);
    timing.record(160, 10);
    // The mean of 3, 1 and 2. After the single interval above there was none yet.
    EXPECT_DOUBLE_EQ(*timing.recentMean(), 2.0);
    timing.record(170, 0);
    EXPECT_EQ(timing.previousHostTime, 160u) << "no ticks per second: no change";

    MomentumPacerTiming full;
    full.intervals.assign(200000, 1.0);
    full.intervals.front() = 7.0;
    full.previousHostTime = 0;
    full.record(5, 1);
    // Going past the upper limit cuts back to 180000 in one go, and the newest interval is kept.
    EXPECT_EQ(full.intervals.size(), 180000u);
    EXPECT_EQ(full.intervals.back(), 5.0);
}

TEST(FrameTimingTest, FrameLogLinesRiseStrictly) {
    const auto folder = freshFolder("log");
    std::string error;
    auto log = HighPrecisionFrameLog::open(folder / "deep" / "frames.csv", error);
    ASSERT_TRUE(log) << error;
    log->write(5);
    log->write(5);
    log->write(3);
    // Destroying the log closes the file, so that all lines are there to read.
    log.reset();
    // A stamp not above the last one written becomes that one plus 1: the second 5 turns into 6,
    // and 3 into 7.
    EXPECT_EQ(readAll(folder / "deep" / "frames.csv"), "timestamp_ns\n5\n6\n7\n");
    std::filesystem::remove_all(folder);
}

TEST(FrameTimingTest, TimingFileAndWhereItGoes) {
    const auto folder = freshFolder("file");
    MomentumPacerTiming timing;
    timing.intervals = {0.5, 0.25};
    timing.previousHostTime = 9;
    std::string error;
    ASSERT_TRUE(timing.write(folder / "a" / "t.json", error)) << error;
    EXPECT_EQ(readAll(folder / "a" / "t.json"), R"({"intervals":[0.5,0.25]})");
    const auto back = MomentumPacerTiming::fromJson(readAll(folder / "a" / "t.json"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->intervals, timing.intervals);
    // The host time is not part of the file, so a record read back starts without one.
    EXPECT_FALSE(back->previousHostTime);

    const auto here = std::filesystem::current_path();
    std::filesystem::create_directories(folder);
    // Relative paths resolve against the working directory, so the test moves into its own folder
    // to know the result.
    std::filesystem::current_path(folder);
    struct Case {
        const char* value;
        std::filesystem::path expected;
    };
    // Blanks around the value are cut, an absolute path stays as it is, and a value of blanks
    // alone counts as unset.
    const Case cases[] = {
        {"runs/a.json", folder / "runs/a.json"},
        {"  /abs/b.json\n", "/abs/b.json"},
        {"   ", folder / "results/hitching-timings.json"},
        {nullptr, folder / "results/hitching-timings.json"},
    };
    for (const auto& c : cases) {
        if (c.value)
            ::setenv("TK_MOMENTUM_TIMINGS", c.value, 1);
        else
            ::unsetenv("TK_MOMENTUM_TIMINGS");
        EXPECT_EQ(MomentumPacerTiming::defaultFileURL(), c.expected) << (c.value ? c.value : "(unset)");
    }
    ::unsetenv("TK_MOMENTUM_TIMINGS");
    // Moved back before the folder is removed, so that the process is not left in a deleted
    // directory.
    std::filesystem::current_path(here);
    std::filesystem::remove_all(folder);
}

// A timings file out of shape anywhere reads as none, nothing thrown.
TEST(MomentumPacerTiming, ATimingsFileOutOfShapeAnywhereReadsAsNone) {
    MomentumPacerTiming timing;
    timing.intervals = {0.016, 0.0175};
    // The reader only tells whether a text was accepted as timings.
    tarnwick::testing::expectWrongShapesRead(timing.toJson(), [](std::string_view text) {
        return MomentumPacerTiming::fromJson(std::string(text)).has_value();
    });
}
