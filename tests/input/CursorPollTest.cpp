// The cursor poll's pace on a manual clock: 120 looks a second while the
// pointer moves, 20 after half a second at rest, 120 again on the next move.
#include <gtest/gtest.h>

#include "input/CursorIdleRate.hpp"
#include "input/CursorPoll.hpp"
#include "platform/Clock.hpp"

using namespace tarnwick;

namespace {

struct Pointer {
    int64_t x = 100;
    int samples = 0;
    std::vector<MonitorCursor> sent;
    std::optional<MonitorCursor> sample() {
        ++samples;
        MonitorCursor c;
        c.x = x;
        c.width = 1920;
        c.height = 1080;
        c.visible = true;
        return c;
    }
};

// Samples taken during `seconds` of the clock.
int samplesOver(ManualClock& clock, Pointer& pointer, double seconds) {
    const int before = pointer.samples;
    clock.advance(seconds);
    return pointer.samples - before;
}

TEST(CursorPoll, IdleSwitchSlowsToTwentyAndComesBackOnTheNextMove) {
    ManualClock clock;
    Pointer pointer;
    CursorPoll poll(clock.clock(), true, [&] { return pointer.sample(); },
                    [&](const MonitorCursor& c) { pointer.sent.push_back(c); });
    poll.start();
    ASSERT_EQ(pointer.sent.size(), 1u);  // the forced first update
    EXPECT_EQ(poll.hz(), 120);

    // Still for 0.49 s: still fast.
    EXPECT_NEAR(samplesOver(clock, pointer, 0.49), 59, 1);
    EXPECT_EQ(poll.hz(), 120);
    // The 60th unchanged tick (0.5 s) drops the pace.
    clock.advance(0.02);
    EXPECT_EQ(poll.hz(), 20);
    EXPECT_NEAR(samplesOver(clock, pointer, 1.0), 20, 1);
    EXPECT_EQ(pointer.sent.size(), 1u);

    // The next move, found by the timer, brings the fast pace back.
    pointer.x += 10;
    clock.advance(0.05);
    EXPECT_EQ(poll.hz(), 120);
    EXPECT_EQ(pointer.sent.size(), 2u);
    EXPECT_NEAR(samplesOver(clock, pointer, 0.25), 30, 1);
}

TEST(CursorPoll, PointerEventsWakeTheFastPaceButDoNotCountAsRest) {
    ManualClock clock;
    Pointer pointer;
    CursorPoll poll(clock.clock(), true, [&] { return pointer.sample(); },
                    [&](const MonitorCursor& c) { pointer.sent.push_back(c); });
    poll.start();
    clock.advance(0.6);
    ASSERT_EQ(poll.hz(), 20);
    poll.noteActivity();  // an event without a change
    EXPECT_EQ(poll.hz(), 120);
    EXPECT_EQ(pointer.sent.size(), 1u);
    // Unchanged states seen from events do not count toward the 60.
    for (int i = 0; i < 100; ++i) poll.update(false, false);
    EXPECT_EQ(poll.hz(), 120);
}

TEST(CursorPoll, WithoutTheIdleSwitchThePaceStays) {
    ManualClock clock;
    Pointer pointer;
    CursorPoll poll(clock.clock(), false, [&] { return pointer.sample(); }, [](const MonitorCursor&) {});
    poll.start();
    EXPECT_NEAR(samplesOver(clock, pointer, 2.0), 240, 1);
    EXPECT_EQ(poll.hz(), 120);
}

TEST(CursorPoll, StopEndsTheTicksAndAForcedUpdateAlwaysSends) {
    ManualClock clock;
    Pointer pointer;
    CursorPoll poll(clock.clock(), true, [&] { return pointer.sample(); },
                    [&](const MonitorCursor& c) { pointer.sent.push_back(c); });
    poll.start();
    poll.update(true, false);
    EXPECT_EQ(pointer.sent.size(), 2u);
    poll.stop();
    EXPECT_EQ(samplesOver(clock, pointer, 1.0), 0);
    EXPECT_EQ(poll.hz(), 120);
}

TEST(CursorIdleRate, CountsOnlyTimerTicks) {
    CursorIdleRate rate(true);
    for (int i = 0; i < 59; ++i) EXPECT_FALSE(rate.unchanged(true));
    EXPECT_FALSE(rate.unchanged(false));
    EXPECT_EQ(rate.unchanged(true), 20.0);
    EXPECT_FALSE(rate.unchanged(true));  // already slow
    EXPECT_EQ(rate.activity(), 120.0);
    EXPECT_EQ(rate.unchangedTicks(), 0);
}

}  // namespace
