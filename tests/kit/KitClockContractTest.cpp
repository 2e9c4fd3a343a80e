// The motion clock's contract, for the manual clock and the app's timer clock:
// frames arrive until the callback says it is done or its token goes, and the
// time never runs backwards. Also the window height spring's timer port.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>

#include "kit/MotionClock.hpp"
#include "kit/qt/QtWindowHeight.hpp"
#include "tests/kit/KitQtApp.hpp"

namespace tarnwick {
namespace {

struct ClockUnderTest {
    const char* name;
    std::function<std::shared_ptr<MotionClock>()> make;
    // Lets the clock run until `done`, or for a while.
    std::function<void(MotionClock&, const std::function<bool()>& done, int limitMs)> run;
};

// Runs the event loop until `done`, or `limitMs` have passed (the negative checks
// wait a few ticks' worth only).
void runEventLoopUntil(const std::function<bool()>& done, int limitMs = 1000) {
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || waited.elapsed() > limitMs) loop.quit();
    });
    poll.start(1);
    loop.exec();
}

std::vector<ClockUnderTest> clocks() {
    return {
        {"manual", [] { return std::make_shared<ManualMotionClock>(10); },
         [](MotionClock& clock, const std::function<bool()>& done, int limitMs) {
             auto& manual = static_cast<ManualMotionClock&>(clock);
             for (int i = 0; i < limitMs / 16 && !done(); ++i) manual.advance(1000.0 / 60);
         }},
        {"timer", [] { return makeTimerMotionClock(); },
         [](MotionClock&, const std::function<bool()>& done, int limitMs) { runEventLoopUntil(done, limitMs); }},
    };
}

TEST(KitClockContractTest, FramesUntilDoneOrDropped) {
    testing::ensureQtApplication("offscreen");
    for (const ClockUnderTest& c : clocks()) {
        SCOPED_TRACE(c.name);
        auto clock = c.make();
        std::vector<double> times;
        Subscription finite = clock->frames([&](double now) {
            times.push_back(now);
            return times.size() < 3;
        });
        int dropped = 0;
        Subscription cancelled = clock->frames([&](double) { return ++dropped < 1000; });
        cancelled.reset();
        c.run(*clock, [&] { return times.size() >= 3; }, 1000);
        ASSERT_EQ(times.size(), 3u);
        EXPECT_LE(times[0], times[1]);
        EXPECT_LE(times[1], times[2]);
        EXPECT_LE(times[2], clock->now());
        EXPECT_EQ(dropped, 0);
        // Done: no further frames.
        c.run(*clock, [] { return false; }, 100);
        EXPECT_EQ(times.size(), 3u);
    }
}

TEST(KitClockContractTest, HeightTimerTicksUntilToldAndStopsWhenCancelled) {
    testing::ensureQtApplication("offscreen");
    HeightMotionTimer timer = qtHeightMotionTimer();
    int ticks = 0;
    std::function<void()> cancel = timer.repeat(1.0 / 60, [&] { return ++ticks < 3; });
    double start = timer.now();
    runEventLoopUntil([&] { return ticks >= 3; });
    EXPECT_EQ(ticks, 3);
    EXPECT_GT(timer.now(), start);
    runEventLoopUntil([] { return false; }, 100);
    EXPECT_EQ(ticks, 3);
    cancel();  // after the end: harmless

    int other = 0;
    std::function<void()> stop = timer.repeat(1.0 / 60, [&] { return ++other < 1000; });
    stop();
    runEventLoopUntil([] { return false; }, 100);
    EXPECT_EQ(other, 0);
}

}  // namespace
}  // namespace tarnwick
