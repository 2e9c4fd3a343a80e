// The tests' Xorg server on the dummy driver: monitors a client adds beside
// the screen are out of the pointer's reach (the server keeps it on its
// outputs' CRTCs) until the server lends each a spare output; then the
// pointer enters them, and the server lists the same monitors in the same
// places, each added one now with an output of its own.

#include <gtest/gtest.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <set>
#include <string>

#include "platform/x11/X11Server.hpp"
#include "tests/support/XScreenSize.hpp"
#include "tests/support/XorgDummyServer.hpp"

namespace tarnwick::x11 {
namespace {

// Warps the pointer to (x, y) and says where the server put it.
std::string warpTo(Server& server, int16_t x, int16_t y) {
    xcb_connection_t* c = server.connection();
    xcb_warp_pointer(c, XCB_NONE, server.root(), 0, 0, 0, 0, x, y);
    Reply<xcb_query_pointer_reply_t> reply{xcb_query_pointer_reply(c, xcb_query_pointer(c, server.root()), nullptr)};
    if (!reply) return "nowhere";
    return std::to_string(reply->root_x) + "," + std::to_string(reply->root_y);
}

TEST(XorgDummyServer, AddedMonitorsTakeSpareOutputsAndThePointerEntersThem) {
    testing::XorgDummyServer xorg(4608, 2048);
    if (!xorg.started()) GTEST_SKIP() << xorg.failure();
    testing::XScreenSize screen(xorg.display(), 1920, 1080);
    ASSERT_TRUE(screen.ok()) << screen.failure();
    auto server = Server::connect(xorg.display());
    ASSERT_TRUE(server);
    // Two displays beside the screen: one of a size the driver has a mode
    // for, one of a size it must be given a mode of.
    ASSERT_TRUE(server->fitScreen(0, 0, 4200, 1080));
    Monitor left;
    left.name = server->atom("TARNWICK_LEFT");
    left.x = 1920;
    left.width = 1280;
    left.height = 800;
    Monitor right = left;
    right.name = server->atom("TARNWICK_RIGHT");
    right.x = 3200;
    right.width = 1000;
    right.height = 700;
    ASSERT_TRUE(server->setMonitor(left));
    ASSERT_TRUE(server->setMonitor(right));
    const auto before = server->monitors();
    ASSERT_EQ(before.size(), 3u);

    struct Place {
        int16_t x, y;
    };
    const Place inside[] = {{2000, 100}, {3199, 799}, {3300, 600}, {4199, 699}};
    for (const auto& p : inside) EXPECT_NE(warpTo(*server, p.x, p.y), std::to_string(p.x) + "," + std::to_string(p.y));

    ASSERT_EQ(xorg.showOutputlessMonitorsOnSpareOutputs(), "") << xorg.logTail();
    for (const auto& p : inside) EXPECT_EQ(warpTo(*server, p.x, p.y), std::to_string(p.x) + "," + std::to_string(p.y));
    // Below the shorter displays the pointer is still kept out.
    EXPECT_NE(warpTo(*server, 3300, 900), "3300,900");

    const auto after = server->monitors();
    ASSERT_EQ(after.size(), before.size()) << "an output came as a monitor of its own";
    std::set<Output> lent;
    for (size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(after[i].nameText);
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].x, before[i].x);
        EXPECT_EQ(after[i].y, before[i].y);
        EXPECT_EQ(after[i].width, before[i].width);
        EXPECT_EQ(after[i].height, before[i].height);
        ASSERT_EQ(after[i].outputs.size(), 1u);
        lent.insert(after[i].outputs.front());
    }
    EXPECT_EQ(lent.size(), after.size()) << "two monitors share an output";
    // Nothing left to lend to: the same monitors again.
    EXPECT_EQ(xorg.showOutputlessMonitorsOnSpareOutputs(), "");
    EXPECT_EQ(server->monitors(), after);
}

TEST(XorgDummyServer, AMonitorSetOverWithOnlyItsOutputsChangedIsReplaced) {
    testing::XorgDummyServer xorg(4608, 2048);
    if (!xorg.started()) GTEST_SKIP() << xorg.failure();
    auto server = Server::connect(xorg.display());
    ASSERT_TRUE(server);
    xcb_connection_t* c = server->connection();
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources{xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, server->root()), nullptr)};
    ASSERT_TRUE(resources);
    ASSERT_GE(resources->num_outputs, 2);
    const Output second = xcb_randr_get_screen_resources_current_outputs(resources.value)[1];
    Monitor monitor;
    monitor.name = server->atom("TARNWICK_OUTPUTS");
    monitor.x = 100;
    monitor.width = 640;
    monitor.height = 480;
    ASSERT_TRUE(server->setMonitor(monitor));
    monitor.outputs = {second};
    ASSERT_TRUE(server->setMonitor(monitor));
    auto now = server->monitor(monitor.name);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->outputs, std::vector<Output>{second});
    monitor.outputs.clear();
    ASSERT_TRUE(server->setMonitor(monitor));
    now = server->monitor(monitor.name);
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->outputs.empty());
}

}  // namespace
}  // namespace tarnwick::x11
