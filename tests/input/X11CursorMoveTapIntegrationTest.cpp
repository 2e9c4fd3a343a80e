// The move tap's X11 backend on a private X server: the relay's own XTest
// motion arrives as injected motion with the pointer's new place, another
// XTest client's as not injected; a click reaches it only when buttons were
// asked for; after stop() nothing more arrives; its thread sleeps unless the
// relay was the last to move the pointer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "input/CursorMoveTap.hpp"
#include "input/InjectionBackend.hpp"
#include "tests/input/FakePointer.hpp"
#include "tests/input/PointerMovers.hpp"
#include "tests/input/WatchWakeups.hpp"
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

// The relay's own XTest motion (the injection counting it) arrives as
// injected with the pointer's new place, also a move to where the pointer
// already is; another XTest client's (xdotool, or a client of the test's own)
// does not, though the server reports it from the same XTest device, and
// neither does another client's warp, which makes no raw event.
TEST(X11CursorMoveTap, TheRelaysOwnXTestMotionIsInjectedAndAnotherClientsIsNot) {
    XvfbServer xvfb(1280, 800);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    auto ownMotions = std::make_shared<InjectedMotionCount>();
    auto injection = makeXTestInjectionBackend(xvfb.display(), nullptr, ownMotions);
    injection->warp({10, 10});
    injection->pointerLocation();  // the warp is done
    auto backend = makeX11CursorMoveTapBackend(xvfb.display(), ownMotions);
    Seen seen;
    ASSERT_TRUE(backend->start(false, [&](const CursorMoveEvent& e) { seen.add(e); }));
    inputtest::movePointerInTurns(xvfb.display(), injection, [&](double x, double y, bool injected) {
        EXPECT_TRUE(seen.waitFor([&](const CursorMoveEvent& e) { return e.x == x && e.y == y; })) << x << "," << y;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing else comes
        std::lock_guard lock(seen.mutex);
        ASSERT_FALSE(seen.events.empty());
        EXPECT_EQ(seen.events.back().x, x);
        EXPECT_EQ(seen.events.back().injected, injected) << x << "," << y;
        EXPECT_TRUE(seen.events.back().motion);
    });

    inputtest::FakePointer fake(xvfb.display());
    backend->stop();
    const size_t stopped = seen.count();
    fake.moveTo(10, 10);
    EXPECT_FALSE(seen.waitFor([](const CursorMoveEvent& e) { return e.x == 10; }));
    EXPECT_EQ(seen.count(), stopped);
}

// The tap looks at the pointer without an event only while the relay was the
// last to move it (another client's warp makes no raw event); otherwise its
// thread sleeps until an event comes.
TEST(X11CursorMoveTap, SleepsUnlessTheRelayMovedThePointerLast) {
    XvfbServer xvfb(1280, 800);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    auto ownMotions = std::make_shared<InjectedMotionCount>();
    auto injection = makeXTestInjectionBackend(xvfb.display(), nullptr, ownMotions);
    auto backend = makeX11CursorMoveTapBackend(xvfb.display(), ownMotions);
    Seen seen;
    ASSERT_TRUE(backend->start(false, [&](const CursorMoveEvent& e) { seen.add(e); }));
    inputtest::expectSleepsUnlessTheRelayMovedLast(
        xvfb.display(), injection, "Tarnwick cursor", [&](double x, double y, bool own) {
            EXPECT_TRUE(seen.waitFor([&](const CursorMoveEvent& e) { return e.x == x && e.y == y && e.injected == own; }))
                << x << "," << y;
        });
    backend->stop();
}

TEST(X11CursorMoveTap, ClicksArriveOnlyWhenAskedFor) {
    XvfbServer xvfb(640, 480);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    inputtest::FakePointer fake(xvfb.display());
    for (bool withButtons : {false, true}) {
        auto backend = makeX11CursorMoveTapBackend(xvfb.display(), nullptr);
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
