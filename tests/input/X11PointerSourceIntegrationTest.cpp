// The X11 pointer source on a private Xvfb: moves made with XTest come back as
// motion, the position query and the cursor image answer.
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "input/PointerSource.hpp"
#include "platform/DispatchQueue.hpp"
#include "tests/input/FakePointer.hpp"
#include "platform/x11/X11Server.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using tarnwick::inputtest::FakePointer;

namespace {

struct Motions {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<PointerPosition> seen;

    void add(const PointerPosition& p) {
        std::lock_guard lock(mutex);
        seen.push_back(p);
        arrived.notify_all();
    }
    // Waits (a real server: no clock to drive) until a motion matches.
    bool waitFor(const std::function<bool(const PointerPosition&)>& match) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] {
            return std::any_of(seen.begin(), seen.end(), match);
        });
    }
};

TEST(X11PointerSource, XTestMovesComeBackAsMotion) {
    tarnwick::testing::XvfbServer xvfb(1280, 800);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    FakePointer fake(xvfb.display());
    auto source = makeX11PointerSource(xvfb.display());
    Motions motions;
    auto queue = DispatchQueue::make("app.tarnwick.test.pointer");
    ASSERT_TRUE(source->start(queue, [&](const PointerPosition& p) { motions.add(p); }));
    EXPECT_TRUE(source->watchesRawMotion());
    EXPECT_FALSE(source->start(queue, [](const PointerPosition&) {}));  // already watching

    fake.moveTo(200, 150);
    EXPECT_TRUE(motions.waitFor([](const PointerPosition& p) { return p.x == 200 && p.y == 150; }));
    fake.moveTo(1000, 700);
    EXPECT_TRUE(motions.waitFor([](const PointerPosition& p) { return p.x == 1000 && p.y == 700; }));
    fake.button(1, true);  // the left button
    EXPECT_TRUE(motions.waitFor([](const PointerPosition& p) { return p.buttons == 0b001; }));
    fake.button(1, false);
    fake.button(3, true);  // the right one is bit 1
    EXPECT_TRUE(motions.waitFor([](const PointerPosition& p) { return p.buttons == 0b010; }));
    fake.button(3, false);

    auto position = source->position();
    ASSERT_TRUE(position);
    EXPECT_EQ(position->x, 1000);
    EXPECT_EQ(position->y, 700);
    EXPECT_GT(position->eventUs, 1'600'000'000'000'000u);

    auto image = source->cursorImage();
    ASSERT_TRUE(image);
    EXPECT_GT(image->width, 0);
    EXPECT_EQ(image->argb.size(), size_t(image->width) * image->height);

    source->stop();
    queue->sync([] {});  // a motion handed on before the stop lands first
    const size_t before = [&] {
        std::lock_guard lock(motions.mutex);
        return motions.seen.size();
    }();
    fake.moveTo(10, 10);
    queue->sync([] {});
    std::lock_guard lock(motions.mutex);
    EXPECT_EQ(motions.seen.size(), before);
}

// The cursor is looked at up to 120 times a second: its picture is read
// once, and again only after XFixes told of another cursor.
TEST(X11PointerSource, TheCursorsPictureIsReadOncePerChange) {
    tarnwick::testing::XvfbServer xvfb(640, 480);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    auto source = makeX11PointerSource(xvfb.display());
    const auto first = source->cursorImage();
    ASSERT_TRUE(first);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(source->cursorImage()->serial, first->serial);
    EXPECT_EQ(source->cursorReads(), 1u) << "an unchanged cursor is not read again";

    // Another client shows the text cursor of the cursor font over the root window.
    xcb_connection_t* other = xcb_connect(xvfb.display().c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    const xcb_font_t font = xcb_generate_id(other);
    xcb_open_font(other, font, 6, "cursor");
    const xcb_cursor_t cursor = xcb_generate_id(other);
    xcb_create_glyph_cursor(other, cursor, font, font, 152, 153, 0, 0, 0, 65535, 65535, 65535);
    xcb_change_window_attributes(other, root, XCB_CW_CURSOR, &cursor);
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    std::optional<CursorImage> changed;
    for (int i = 0; i < 200 && (!changed || changed->serial == first->serial); ++i) {
        changed = source->cursorImage();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->serial, first->serial);
    EXPECT_NE(changed->argb, first->argb);
    for (int i = 0; i < 10; ++i) source->cursorImage();
    EXPECT_EQ(source->cursorReads(), 2u);
    xcb_disconnect(other);
}

// While the watch hears raw motion a look at a pointer at rest is kept, yet
// a motion is seen at the next look and a warp (no raw motion) soon after.
TEST(X11PointerSource, AKeptLookNeverHidesAMotionAndAWarpShowsSoon) {
    tarnwick::testing::XvfbServer xvfb(1280, 800);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    auto source = makeX11PointerSource(xvfb.display());
    std::atomic<int> motions{0};
    ASSERT_TRUE(source->start(DispatchQueue::make("app.tarnwick.test.pointer"), [&](const PointerPosition&) { ++motions; }));
    if (!source->watchesRawMotion()) GTEST_SKIP() << "the X server lacks XInput 2";
    inputtest::FakePointer fake(xvfb.display());
    fake.moveTo(100, 100);
    for (int i = 0; i < 200 && motions.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(source->position()->x, 100);
    const int before = motions.load();
    fake.moveTo(400, 300);
    for (int i = 0; i < 200 && motions.load() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto moved = source->position();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->x, 400);
    EXPECT_EQ(moved->y, 300);

    xcb_connection_t* other = xcb_connect(xvfb.display().c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_warp_pointer(other, XCB_NONE, root, 0, 0, 0, 0, 700, 500);
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    std::optional<PointerPosition> warped;
    for (int i = 0; i < 100 && (!warped || warped->x != 700); ++i) {
        warped = source->position();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(warped);
    EXPECT_EQ(warped->x, 700);
    xcb_disconnect(other);
    source->stop();
}

TEST(X11PointerSource, NoDisplayAnswersNothing) {
    auto source = makeX11PointerSource(":987");
    EXPECT_FALSE(source->start(DispatchQueue::make("app.tarnwick.test.pointer"), [](const PointerPosition&) {}));
    EXPECT_FALSE(source->position());
    EXPECT_FALSE(source->cursorImage());
}

}  // namespace
