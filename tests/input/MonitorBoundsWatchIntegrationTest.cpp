// The monitors' rectangles on a private Xvfb: read once, again only once
// the list is a quarter of a second old or RandR told of a change.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "input/MonitorBoundsWatch.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;

namespace {

uint32_t atomOf(const std::string& display, const char* name) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const uint32_t atom = reply ? reply->atom : 0;
    std::free(reply);
    xcb_disconnect(c);
    return atom;
}

TEST(MonitorBoundsWatch, TheListIsReadOnceAndAgainAfterAChange) {
    tarnwick::testing::XvfbServer xvfb(3840, 1080);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    const std::string env = "DISPLAY=" + xvfb.display() + " ";
    if (std::system((env + "xrandr --setmonitor TW-A 1920/508x1080/286+1920+0 none >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "xrandr cannot set a monitor";
    double now = 100;
    auto watch = makeX11MonitorBoundsWatch(xvfb.display(), [&] { return now; });
    if (!watch) GTEST_SKIP() << "the X server lacks RandR 1.5";
    const uint32_t a = atomOf(xvfb.display(), "TW-A");
    for (int i = 0; i < 240; ++i) {
        EXPECT_EQ(watch->bounds(a), (InputRect{1920, 0, 1920, 1080}));
        now += 0.2 / 240;
    }
    EXPECT_EQ(watch->listReads(), 1u) << "240 looks within 0.2 s ask once";
    EXPECT_EQ(watch->bounds(a + 1000), std::nullopt);

    // A change of the monitor itself comes with no notification: seen once the list is old.
    ASSERT_EQ(std::system((env + "xrandr --delmonitor TW-A && " + env + "xrandr --setmonitor TW-A 1280/508x720/286+100+50 none").c_str()), 0);
    EXPECT_EQ(watch->bounds(a), (InputRect{1920, 0, 1920, 1080})) << "not yet old";
    now += 0.1;
    EXPECT_EQ(watch->bounds(a), (InputRect{100, 50, 1280, 720}));
    EXPECT_EQ(watch->listReads(), 2u);

}

}  // namespace
