// The gesture watch's X11 backend on a private X server: the relay's own
// XTest motion arrives as injected motion with the pointer's place, another
// XTest client's as not injected, another client's warp as a motion that is
// not injected; the watch reads where the pointer is, a warp moves the
// pointer, and after stop() nothing more arrives; its thread sleeps unless
// the relay was the last to move the pointer. Xvfb has no touchpad:
// gestures are tested on the watch's stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "input/PointerGestureWatch.hpp"
#include "tests/input/FakePointer.hpp"
#include "tests/input/PointerMovers.hpp"
#include "tests/input/WatchWakeups.hpp"
#include "tests/input/XInputObserver.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<PointerGestureEvent> seen;

    void add(const PointerGestureEvent& e) {
        std::lock_guard lock(mutex);
        seen.push_back(e);
        changed.notify_all();
    }
    bool waitFor(double x, double y) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(2), [&] {
            for (const auto& e : seen)
                if (e.location.x == x && e.location.y == y) return true;
            return false;
        });
    }
};

}  // namespace

// Which motions are the relay's own: its XTest motion (the injection
// counting it), also a move to where the pointer already is; not another
// XTest client's (xdotool, or a client of the test's own), though the server
// reports it from the same XTest device, and not another client's warp,
// which makes no raw event.
TEST(X11PointerGestureWatch, TheRelaysOwnXTestMotionIsInjectedAndAnotherClientsIsNot) {
    XvfbServer xvfb(800, 600);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    auto ownMotions = std::make_shared<InjectedMotionCount>();
    auto injection = makeXTestInjectionBackend(xvfb.display(), nullptr, ownMotions);
    injection->warp({10, 10});
    injection->pointerLocation();  // the warp is done
    auto watch = makeX11PointerGestureWatch(xvfb.display(), ownMotions);
    Events events;
    ASSERT_TRUE(watch->start([&](const PointerGestureEvent& e) { events.add(e); })) << "the server lacks XInput 2.4";
    inputtest::movePointerInTurns(xvfb.display(), injection, [&](double x, double y, bool injected) {
        EXPECT_TRUE(events.waitFor(x, y)) << x << "," << y;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing else comes
        std::lock_guard lock(events.mutex);
        ASSERT_FALSE(events.seen.empty());
        EXPECT_EQ(events.seen.back().kind, PointerGestureEvent::Kind::motion);
        EXPECT_EQ(events.seen.back().location, (InputPoint{x, y}));
        EXPECT_EQ(events.seen.back().injected, injected) << x << "," << y;
    });
    watch->stop();
}

// Trackpad home's watch looks at the pointer without an event only while the
// relay was the last to move it; otherwise its thread sleeps until an event
// comes.
TEST(X11PointerGestureWatch, TrackpadHomeSleepsUnlessTheRelayMovedThePointerLast) {
    XvfbServer xvfb(800, 600);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    auto ownMotions = std::make_shared<InjectedMotionCount>();
    auto injection = makeXTestInjectionBackend(xvfb.display(), nullptr, ownMotions);
    auto watch = makeX11PointerGestureWatch(xvfb.display(), ownMotions);
    Events events;
    ASSERT_TRUE(watch->start([&](const PointerGestureEvent& e) { events.add(e); })) << "the server lacks XInput 2.4";
    inputtest::expectSleepsUnlessTheRelayMovedLast(
        xvfb.display(), injection, "Tarnwick trackp", [&](double x, double y, bool own) {
            std::unique_lock lock(events.mutex);
            EXPECT_TRUE(events.changed.wait_for(lock, std::chrono::seconds(2), [&] {
                for (const auto& e : events.seen)
                    if (e.location == InputPoint{x, y} && e.injected == own) return true;
                return false;
            })) << x << "," << y;
        });
    watch->stop();
}

TEST(X11PointerGestureWatch, ReadsAndWarpsThePointerUntilStopped) {
    XvfbServer xvfb(800, 600);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    auto watch = makeX11PointerGestureWatch(xvfb.display(), nullptr);
    Events events;
    ASSERT_TRUE(watch->start([&](const PointerGestureEvent& e) { events.add(e); })) << "the server lacks XInput 2.4";
    inputtest::FakePointer fake(xvfb.display());
    fake.moveTo(222, 111);
    ASSERT_TRUE(events.waitFor(222, 111));
    {
        std::lock_guard lock(events.mutex);
        EXPECT_EQ(events.seen.back().kind, PointerGestureEvent::Kind::motion);
        EXPECT_FALSE(events.seen.back().injected) << "with no count no motion is the relay's";
    }
    EXPECT_EQ(watch->pointer(), (InputPoint{222, 111})) << "the pointer's place now";
    watch->warp({40, 30});
    inputtest::Observer observer(xvfb.display());
    EXPECT_EQ(observer.query().first, (InputPoint{40, 30}));
    EXPECT_EQ(watch->pointer(), (InputPoint{40, 30}));
    watch->stop();
    EXPECT_FALSE(watch->pointer()) << "a stopped watch reads nothing";
    const size_t stopped = events.seen.size();
    fake.moveTo(5, 5);
    EXPECT_FALSE(events.waitFor(5, 5));
    EXPECT_EQ(events.seen.size(), stopped);
}
