// The Ctrl+Alt+Super+B hot key on a private X server: a press of the keys the
// app names to a person, made with XTest, reaches the main queue once, also
// when the keys are held past the server's key repeat; released, it reaches
// nothing.

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "builtin/x11/X11HotKey.hpp"
#include "platform/ModifierKeyNames.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick {
namespace {

// Keycodes of the server's default keymap.
constexpr uint8_t kControl = 37, kAlt = 64, kSuper = 133, kB = 56;

// The keys of the caps a person is told to press (0 for a cap no key has).
std::vector<uint8_t> keysOf(const std::array<std::string, 4>& caps) {
    const std::map<std::string, uint8_t> keys{{"Ctrl", kControl}, {"Alt", kAlt}, {"Super", kSuper}, {"B", kB}};
    std::vector<uint8_t> out;
    for (const auto& cap : caps) out.push_back(keys.contains(cap) ? keys.at(cap) : 0);
    return out;
}

void press(xcb_connection_t* c, const std::vector<uint8_t>& chord) {
    for (auto key : chord) xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto it = chord.rbegin(); it != chord.rend(); ++it)
        xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

bool pumpUntil(PumpedQueue& queue, const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        queue.runUntilIdle();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST(X11HotKey, ChordReachesTheMainQueueWhileGrabbed) {
    testing::XvfbServer x(640, 480);
    if (!x.started()) GTEST_SKIP() << x.failure();
    auto queue = std::make_shared<PumpedQueue>("main", false);
    int presses = 0;
    auto key = x11HotKey(queue, x.display());
    key.grab([&] { ++presses; });
    xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const auto named = keysOf(hotKeyChordCaps("B"));
    ASSERT_EQ(std::count(named.begin(), named.end(), 0), 0) << hotKeyChordText("B") << " names a key this keyboard lacks";
    press(c, {kControl, kAlt, kB});  // without Super: not the chord
    press(c, named);
    EXPECT_TRUE(pumpUntil(*queue, [&] { return presses == 1; }, 3.0));
    key.release();
    press(c, named);
    pumpUntil(*queue, [] { return false; }, 0.3);
    EXPECT_EQ(presses, 1);
    xcb_disconnect(c);
}

// A person holding the chord a second: the server repeats the key meanwhile.
TEST(X11HotKey, AChordHeldPastTheKeyRepeatIsOnePress) {
    testing::XvfbServer x(640, 480);
    if (!x.started()) GTEST_SKIP() << x.failure();
    xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    auto* control = xcb_get_keyboard_control_reply(c, xcb_get_keyboard_control(c), nullptr);
    const bool repeats = control && control->global_auto_repeat;
    free(control);
    if (!repeats) GTEST_SKIP() << "the X server repeats no key";
    auto queue = std::make_shared<PumpedQueue>("main", false);
    int presses = 0;
    auto key = x11HotKey(queue, x.display());
    key.grab([&] { ++presses; });
    const auto chord = keysOf(hotKeyChordCaps("B"));
    for (auto k : chord) xcb_test_fake_input(c, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    pumpUntil(*queue, [] { return false; }, 1.2);
    for (auto it = chord.rbegin(); it != chord.rend(); ++it)
        xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    pumpUntil(*queue, [] { return false; }, 0.3);
    EXPECT_EQ(presses, 1) << "a held chord counted as several presses";
    press(c, chord);
    EXPECT_TRUE(pumpUntil(*queue, [&] { return presses == 2; }, 3.0)) << "the next press was lost";
    key.release();
    xcb_disconnect(c);
}

}  // namespace
}  // namespace tarnwick
