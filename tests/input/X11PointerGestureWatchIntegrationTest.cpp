// The gesture watch's X11 backend on a private X server: XTest motion (how
// this app injects) arrives as injected motion with the pointer's place, the
// watch reads where the pointer is, a warp moves the pointer, and after
// stop() nothing more arrives. Xvfb has no
// touchpad: gestures are tested on the watch's stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "input/PointerGestureWatch.hpp"
#include "tests/input/FakePointer.hpp"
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

TEST(X11PointerGestureWatch, InjectedMotionAndWarp) {
    XvfbServer xvfb(800, 600);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    auto watch = makeX11PointerGestureWatch(xvfb.display());
    Events events;
    if (!watch->start([&](const PointerGestureEvent& e) { events.add(e); }))
        GTEST_SKIP() << "the server lacks XInput 2.4";
    inputtest::FakePointer fake(xvfb.display());
    fake.moveTo(222, 111);
    ASSERT_TRUE(events.waitFor(222, 111));
    {
        std::lock_guard lock(events.mutex);
        EXPECT_EQ(events.seen.back().kind, PointerGestureEvent::Kind::motion);
        EXPECT_TRUE(events.seen.back().injected);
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
