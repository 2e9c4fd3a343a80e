// The brightness keys on a private X server: with the pointer over the right
// half (the streamed display here) XF86MonBrightnessUp steps the receiver's
// brightness and a second client with the keyboard focus never sees the
// key; over the left half the key reaches that client and steps nothing; a
// key another client already holds refuses the tap.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "input/BrightnessKeyTap.hpp"
#include "tests/input/FakePointer.hpp"
#include "tests/input/XInputObserver.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Runs the brightness key tap against a real X server and checks from outside who receives the
// key. One connection presses it through XTEST, an Observer counts the presses it sees, a
// FakePointer chooses the half of the screen, and BrightnessSteps collects what the tap reports.
// The key must be in the server's map before a tap starts or a press is sent, so each test calls
// brightnessUpKey first. Results cross several connections, so the tests poll for what has to
// arrive.
constexpr uint32_t kBrightnessUp = 0x1008FF02;
constexpr uint32_t kDisplay = 9;

// The keycode of XF86MonBrightnessUp, mapped onto a spare one when the
// server's map has none.
xcb_keycode_t brightnessUpKey(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Both ends count: keycodes 8 to 255 make 248, which still fits the uint8_t the request takes.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)),
                                                 nullptr);
    const int per = reply->keysyms_per_keycode;
    // Points into the reply, so it is valid only until the free below. Rows of `per` keysyms lie
    // end to end: with a lowest keycode of 8 and 7 per row, keycode 10 starts at index 14.
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    xcb_keycode_t found = 0, spare = 0;
    for (int i = 0; i < count; ++i) {
        bool empty = true;
        for (int j = 0; j < per; ++j) {
            if (syms[i * per + j] == kBrightnessUp && !found) found = xcb_keycode_t(setup->min_keycode + i);
            if (syms[i * per + j] != 0) empty = false;
        }
        // Later matches overwrite earlier ones, so the highest empty keycode above 200 is used;
        // zero means there is none.
        if (empty && setup->min_keycode + i > 200) spare = xcb_keycode_t(setup->min_keycode + i);
    }
    if (!found && spare) {
        // The request carries `per` keysyms for its one keycode, so the row needs that full length
        // even though only the first is set.
        std::vector<xcb_keysym_t> row(size_t(per), 0);
        row[0] = kBrightnessUp;
        xcb_change_keyboard_mapping(c, 1, spare, uint8_t(per), row.data());
        // xcb holds requests back until a flush; without it the server might not have the new
        // mapping when other clients connect.
        xcb_flush(c);
        found = spare;
    }
    std::free(reply);
    return found;
}

void pressKey(xcb_connection_t* c, xcb_keycode_t key) {
    for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)})
        xcb_test_fake_input(c, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // The server handles a connection's requests in order, so this reply shows that it has taken
    // both the press and the release. It does not show that other clients have read them.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Waits (at most ten seconds) until `done` holds.
bool eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the clock, so it gets at least one try and an immediate
    // success costs no sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The lock lets the tap's callback add a step from another thread while the test reads; read()
// hands out a copy, so comparing it needs no lock.
struct BrightnessSteps {
    std::mutex lock;
    std::vector<double> values;
    void add(double v) {
        std::lock_guard guard(lock);
        values.push_back(v);
    }
    std::vector<double> read() {
        std::lock_guard guard(lock);
        return values;
    }
};

// The callback keeps a reference to `steps`, which must therefore outlive the tap's running; the
// tests declare it first.
std::shared_ptr<BrightnessKeyTap> makeTap(const std::string& display, BrightnessSteps& steps) {
    BrightnessKeyTapPorts ports;
    ports.backend = makeX11BrightnessKeyBackend(display);
    // On the 1280 wide screen 900 counts as streamed and 100 does not. On the 640 wide one no
    // pointer place does, as x ends at 639.
    ports.onDisplay = [](uint32_t id, double x, double) { return id == kDisplay && x >= 640; };
    return std::make_shared<BrightnessKeyTap>(ports, [&steps](double s) { steps.add(s); });
}

int keysSeen(inputtest::Observer& observer) {
    int n = 0;
    for (const auto& seen : observer.take())
        if (seen.type == XCB_KEY_PRESS && seen.keysym == kBrightnessUp) ++n;
    return n;
}

}  // namespace

TEST(X11BrightnessKeys, HeldOverTheStreamedDisplayOnly) {
    XvfbServer xvfb(1280, 480);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    xcb_connection_t* keyboard = xcb_connect(xvfb.display().c_str(), nullptr);
    const xcb_keycode_t key = brightnessUpKey(keyboard);
    ASSERT_NE(key, 0) << "no keycode for the brightness key";
    inputtest::Observer observer(xvfb.display());
    ASSERT_TRUE(observer.ok());
    inputtest::FakePointer pointer(xvfb.display());
    pointer.moveTo(100, 100);

    BrightnessSteps steps;
    auto tap = makeTap(xvfb.display(), steps);
    ASSERT_TRUE(tap->start(kDisplay));
    pointer.moveTo(900, 100);
    // A key pressed before the tap holds it would go to the observer, so the press has to wait for
    // this.
    ASSERT_TRUE(eventually([&] { return tap->holding(); }));
    pressKey(keyboard, key);
    EXPECT_TRUE(eventually([&] { return steps.read().size() == 1; }));
    // 0.0625 is exact in binary, so comparing doubles for equality works here.
    EXPECT_EQ(steps.read(), std::vector<double>{0.0625});
    EXPECT_EQ(keysSeen(observer), 0) << "the desktop never saw the key";

    pointer.moveTo(100, 100);
    ASSERT_TRUE(eventually([&] { return !tap->holding(); }));
    // The grab ends on the tap's own connection: wait for the key to arrive.
    pressKey(keyboard, key);
    EXPECT_TRUE(eventually([&] { return keysSeen(observer) == 1; }));
    EXPECT_EQ(steps.read().size(), 1u);
    tap->stop();
    xcb_disconnect(keyboard);
}

// The receiver's brightness key with the pointer away from the streamed
// display is pressed here: the client with the focus sees it.
TEST(X11BrightnessKeys, AKeyFromTheReceiverIsPressedOnThisDesktop) {
    XvfbServer xvfb(1280, 480);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    xcb_connection_t* keyboard = xcb_connect(xvfb.display().c_str(), nullptr);
    // Called for its effect on the map: the key must have a keycode before it can be posted by
    // another connection.
    ASSERT_NE(brightnessUpKey(keyboard), 0) << "no keycode for the brightness key";
    inputtest::Observer observer(xvfb.display());
    ASSERT_TRUE(observer.ok());
    EXPECT_TRUE(postX11BrightnessKey(xvfb.display(), BrightnessKey::up));
    EXPECT_TRUE(eventually([&] { return keysSeen(observer) == 1; }));
    EXPECT_FALSE(postX11BrightnessKey(":999", BrightnessKey::up)) << "no desktop there";
    xcb_disconnect(keyboard);
}

TEST(X11BrightnessKeys, AKeyAnotherClientHoldsRefusesTheTap) {
    XvfbServer xvfb(640, 480);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    xcb_connection_t* other = xcb_connect(xvfb.display().c_str(), nullptr);
    const xcb_keycode_t key = brightnessUpKey(other);
    ASSERT_NE(key, 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    // Checking the request waits for the server's answer, so the grab is in place before the tap
    // tries. X refuses a second client the same key on the same window, which is what makes
    // start() fail.
    std::free(xcb_request_check(other, xcb_grab_key_checked(other, 0, root, XCB_MOD_MASK_ANY, key,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    BrightnessSteps steps;
    auto tap = makeTap(xvfb.display(), steps);
    EXPECT_FALSE(tap->start(kDisplay));
    EXPECT_FALSE(tap->running());
    // Closing the connection makes the server drop its grabs, which frees the key for the second
    // tap.
    xcb_disconnect(other);
    auto second = makeTap(xvfb.display(), steps);
    EXPECT_TRUE(second->start(kDisplay)) << "free again once the other client is gone";
    second->stop();
}
