// The focus watch on a private X server: a window manager's change of the
// root's _NET_ACTIVE_WINDOW or _NET_CURRENT_DESKTOP is told; another root
// property is not; once the watch is dropped nothing is told.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "input/watch/ActiveWindowWatch.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// Sets root properties as a window manager would.
class RootWriter {
public:
    explicit RootWriter(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~RootWriter() { xcb_disconnect(c_); }
    void set(const char* name, uint32_t value) {
        auto* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &value);
        std::free(atom);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

bool waitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

}  // namespace

TEST(X11ActiveWindowWatch, TellsActivationAndDesktopChangesAndNothingElse) {
    XvfbServer xvfb(640, 480);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    RootWriter wm(xvfb.display());
    std::atomic<int> told{0};
    auto watch = watchActiveWindowX11([&] { ++told; }, xvfb.display());
    ASSERT_TRUE(watch);

    wm.set("_NET_ACTIVE_WINDOW", 0x200001);
    EXPECT_TRUE(waitFor([&] { return told == 1; }));
    wm.set("_NET_CURRENT_DESKTOP", 1);
    EXPECT_TRUE(waitFor([&] { return told == 2; }));
    // Another property, then a marker: only the marker is told.
    wm.set("_NET_WORKAREA", 7);
    wm.set("_NET_ACTIVE_WINDOW", 0x200002);
    EXPECT_TRUE(waitFor([&] { return told == 3; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(told, 3);

    watch.reset();
    wm.set("_NET_ACTIVE_WINDOW", 0x200003);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(told, 3);
}

TEST(X11ActiveWindowWatch, NoServerNoWatch) {
    EXPECT_FALSE(watchActiveWindowX11([] {}, ":987654"));
}
