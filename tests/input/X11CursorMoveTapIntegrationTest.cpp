// The move tap's X11 backend on a private X server: XTest motion (how this
// app injects) arrives as injected motion with the pointer's new place; a
// click reaches it only when buttons were asked for; after stop() nothing
// more arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "input/CursorMoveTap.hpp"
#include "tests/input/FakePointer.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CursorMoveEvent> events;

    void add(const CursorMoveEvent& e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
        changed.notify_all();
    }
    // Waits (at most two seconds) for an event that `match` accepts.
    bool waitFor(const std::function<bool(const CursorMoveEvent&)>& match) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(2), [&] {
            for (const auto& e : events)
                if (match(e)) return true;
            return false;
        });
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return events.size();
    }
};

TEST(X11CursorMoveTap, XTestMotionArrivesAsInjectedWithThePointersPlace) {
    XvfbServer xvfb(1280, 800);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    auto backend = makeX11CursorMoveTapBackend(xvfb.display());
    Seen seen;
    ASSERT_TRUE(backend->start(false, [&](const CursorMoveEvent& e) { seen.add(e); }));
    inputtest::FakePointer fake(xvfb.display());
    fake.moveTo(321, 123);
    EXPECT_TRUE(seen.waitFor([](const CursorMoveEvent& e) { return e.x == 321 && e.y == 123; }));
    {
        std::lock_guard lock(seen.mutex);
        ASSERT_FALSE(seen.events.empty());
        EXPECT_TRUE(seen.events.back().injected);
        EXPECT_TRUE(seen.events.back().motion);
    }
    backend->stop();
    const size_t stopped = seen.count();
    fake.moveTo(10, 10);
    EXPECT_FALSE(seen.waitFor([](const CursorMoveEvent& e) { return e.x == 10; }));
    EXPECT_EQ(seen.count(), stopped);
}

TEST(X11CursorMoveTap, ClicksArriveOnlyWhenAskedFor) {
    XvfbServer xvfb(640, 480);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    inputtest::FakePointer fake(xvfb.display());
    for (bool withButtons : {false, true}) {
        auto backend = makeX11CursorMoveTapBackend(xvfb.display());
        Seen seen;
        ASSERT_TRUE(backend->start(withButtons, [&](const CursorMoveEvent& e) { seen.add(e); }));
        fake.button(1, true);
        fake.button(1, false);
        if (withButtons) {
            EXPECT_TRUE(seen.waitFor([](const CursorMoveEvent& e) { return !e.motion; }));
            backend->stop();
        } else {
            fake.moveTo(5, 5);  // a marker: once it arrives, a click would have too
            EXPECT_TRUE(seen.waitFor([](const CursorMoveEvent& e) { return e.x == 5 && e.y == 5; }));
            backend->stop();
            std::lock_guard lock(seen.mutex);
            for (const auto& e : seen.events) EXPECT_TRUE(e.motion);
        }
        fake.moveTo(100, 100);
    }
}

}  // namespace
