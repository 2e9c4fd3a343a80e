// The desktop's scroll source on a private Xvfb: wheel clicks made with XTest
// come back as steps at the pointer's place; other buttons and anything after
// stop() do not.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "input/DesktopScrollSource.hpp"
#include "tests/input/FakePointer.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using tarnwick::inputtest::FakePointer;

namespace {

struct ScrollSteps {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<DesktopScroll> seen;

    void add(const DesktopScroll& step) {
        std::lock_guard lock(mutex);
        seen.push_back(step);
        arrived.notify_all();
    }
    // Waits (a real server: no clock to drive) until `count` steps came.
    bool waitFor(size_t count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return seen.size() >= count; });
    }
    std::vector<DesktopScroll> all() {
        std::lock_guard lock(mutex);
        return seen;
    }
};

void click(FakePointer& pointer, uint8_t button) {
    pointer.button(button, true);
    pointer.button(button, false);
}

TEST(X11DesktopScrollSource, WheelClicksMadeWithXTestComeBackAsStepsAtThePointer) {
    tarnwick::testing::XvfbServer xvfb(1280, 800);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    FakePointer pointer(xvfb.display());
    pointer.moveTo(600, 300);
    auto source = makeX11DesktopScrollSource(xvfb.display());
    ScrollSteps steps;
    ASSERT_TRUE(source->start([&](const DesktopScroll& step) { steps.add(step); }));

    click(pointer, 1);  // not a wheel
    click(pointer, 5);
    click(pointer, 4);
    click(pointer, 7);
    ASSERT_TRUE(steps.waitFor(3));
    EXPECT_EQ(steps.all(), (std::vector<DesktopScroll>{{{600, 300}, -10, 0}, {{600, 300}, 10, 0}, {{600, 300}, 0, -10}}));

    source->stop();
    click(pointer, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a step that would come, would have come
    EXPECT_EQ(steps.all().size(), 3u);
}

TEST(X11DesktopScrollSource, AServerThatCannotBeReachedRefusesTheStart) {
    auto source = makeX11DesktopScrollSource(":4077");
    EXPECT_FALSE(source->start([](const DesktopScroll&) {}));
}

}  // namespace
