// The colour profile watch against a real X server: setting "_ICC_PROFILE"
// or "_ICC_PROFILE_1" on the root window is heard, another property is not,
// and a dropped watch reports nothing more.
#include "ui/home/HomeProfileWatch.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/XvfbServer.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Interning with only_if_exists at 0 creates the atom when nobody has used the name yet. The bytes
// are the same on each call, and that is enough: X reports a property change even when the new
// value equals the old one.
void setRootProperty(xcb_connection_t* c, xcb_window_t root, const std::string& name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
    ASSERT_TRUE(reply);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, reply->atom, XCB_ATOM_CARDINAL, 8, 4, bytes);
    std::free(reply);
    // Waiting for any reply flushes the queued change and, as the server handles a connection's
    // requests in order, proves that it was carried out.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the server has it
}

// Passes on an overshoot too, so a test that needs an exact count checks it separately afterwards.
bool waitFor(const std::atomic<int>& count, int value) {
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (count.load() < value && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    return count.load() >= value;
}

TEST(HomeProfileWatch, HearsTheProfilePropertiesOnly) {
    testing::XvfbServer xvfb(640, 480);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    std::atomic<int> heard{0};
    // The second argument runs a handed block on the spot, on whichever thread hands it over, so
    // the count is atomic.
    auto watch = watchColourProfileProperties([&] { ++heard; }, [](std::function<void()> block) { block(); });
    ASSERT_TRUE(watch);
    xcb_connection_t* c = xcb_connect(xvfb.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    setRootProperty(c, root, "_ICC_PROFILE");
    EXPECT_TRUE(waitFor(heard, 1));
    setRootProperty(c, root, "_ICC_PROFILE_1");
    EXPECT_TRUE(waitFor(heard, 2));
    setRootProperty(c, root, "_TARNWICK_OTHER");
    setRootProperty(c, root, "_ICC_PROFILE_1");  // a marker after the other
    EXPECT_TRUE(waitFor(heard, 3));
    EXPECT_EQ(heard.load(), 3) << "another property was taken for a profile";

    watch.reset();
    setRootProperty(c, root, "_ICC_PROFILE");
    // Silence cannot be waited for, so a fixed pause gives a stray report time to arrive.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(heard.load(), 3) << "a dropped watch still reports";
    xcb_disconnect(c);
}

}  // namespace
}  // namespace tarnwick
