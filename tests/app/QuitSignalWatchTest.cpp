// The quit signals reach the main thread's event loop as a quit, and the
// previous handlers come back when the watch goes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>

#include "app/QuitSignalWatch.hpp"
#include "tests/kit/KitQtApp.hpp"

using namespace tarnwick;

namespace {

int gIgnoredSeen = 0;
extern "C" void countSignal(int) { ++gIgnoredSeen; }

// Runs the event loop until `done` or 5 s of waiting for events.
template <typename Done>
bool runEventsUntil(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return done();
}

TEST(QuitSignalWatch, EachQuitSignalRunsTheQuitOnTheEventLoop) {
    tarnwick::testing::ensureQtApplication("offscreen");
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::vector<int> quits;
        QuitSignalWatch watch([&](int s) { quits.push_back(s); });
        ASSERT_TRUE(watch.active());
        ASSERT_EQ(std::raise(signal), 0);
        EXPECT_TRUE(quits.empty()) << "nothing runs inside the handler";
        ASSERT_TRUE(runEventsUntil([&] { return !quits.empty(); }));
        EXPECT_EQ(quits, std::vector<int>{signal});
    }
}

TEST(QuitSignalWatch, OneWatchAtATimeAndTheOldHandlersReturn) {
    tarnwick::testing::ensureQtApplication("offscreen");
    auto* previous = std::signal(SIGHUP, countSignal);
    {
        QuitSignalWatch first([](int) {});
        QuitSignalWatch second([](int) {});
        EXPECT_TRUE(first.active());
        EXPECT_FALSE(second.active());
    }
    gIgnoredSeen = 0;
    ASSERT_EQ(std::raise(SIGHUP), 0);
    EXPECT_EQ(gIgnoredSeen, 1);
    std::signal(SIGHUP, previous);
}

}  // namespace
