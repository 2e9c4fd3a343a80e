// The shared X server connection against a private Xvfb: one connection per
// display while it is held, its property and idle-time helpers, and a server
// that goes away seen as a broken connection.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/x11/X11Server.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick::x11 {
namespace {

TEST(X11Server, OneSharedConnectionPerDisplayAndItsHelpers) {
    auto xvfb = std::make_unique<testing::XvfbServer>(640, 480);
    if (!xvfb->started()) GTEST_SKIP() << xvfb->failure();
    auto server = sharedServer(xvfb->display());
    if (!server) GTEST_SKIP() << "the X server lacks RandR 1.5";
    EXPECT_EQ(sharedServer(xvfb->display()), server);
    ServerHandle handle(xvfb->display());
    EXPECT_EQ(handle.get(), server);

    const Atom name = server->atom("TARNWICK_TEST_PROPERTY");
    ASSERT_NE(name, noAtom);
    EXPECT_EQ(server->atom("TARNWICK_TEST_PROPERTY"), name);
    EXPECT_EQ(server->atom("TARNWICK_NEVER_MADE", true), noAtom);
    const Bytes bytes{1, 2, 3, 4, 5, 250};
    ASSERT_TRUE(server->setProperty(server->root(), name, cardinalAtom, bytes));
    EXPECT_EQ(server->property(server->root(), name, cardinalAtom), bytes);
    EXPECT_FALSE(server->property(server->root(), name, windowAtom));  // another type
    EXPECT_TRUE(server->windowList(server->root(), server->atom("_NET_CLIENT_LIST_STACKING", true)).empty());
    auto idle = server->idleMilliseconds();
    ASSERT_TRUE(idle) << "Xvfb has the screen saver extension";
    EXPECT_LT(*idle, 600'000u);
    ASSERT_FALSE(server->monitors().empty());

    xvfb.reset();  // the server goes away
    EXPECT_TRUE(server->monitors().empty());
    EXPECT_TRUE(server->isBroken());
    EXPECT_FALSE(handle.get());  // a fresh connection is tried, and there is no server
}

// Moving a monitor takes two requests (the server refuses to replace one in
// place); another client, such as a capture starting just then, must never
// find the monitor missing in between.
TEST(X11Server, AMovedMonitorNeverGoesMissingForAnotherClient) {
    auto xvfb = std::make_unique<testing::XvfbServer>(1280, 480);
    if (!xvfb->started()) GTEST_SKIP() << xvfb->failure();
    auto writer = Server::connect(xvfb->display());
    auto reader = Server::connect(xvfb->display());
    if (!writer || !reader) GTEST_SKIP() << "the X server lacks RandR 1.5";
    Monitor monitor;
    monitor.name = writer->atom("TW-Moving");
    monitor.width = 320;
    monitor.height = 240;
    monitor.widthMillimetres = 80;
    monitor.heightMillimetres = 60;
    ASSERT_TRUE(writer->setMonitor(monitor));

    std::atomic<bool> done = false;
    std::atomic<int> looks = 0, missing = 0;
    std::thread looker([&] {
        while (!done) {
            if (!reader->monitor(monitor.name)) ++missing;
            ++looks;
        }
    });
    for (int i = 0; i < 300; ++i) {
        monitor.x = (i % 2) * 640;
        ASSERT_TRUE(writer->setMonitor(monitor)) << i;
    }
    done = true;
    looker.join();
    EXPECT_GT(looks.load(), 30) << "the other client hardly looked: the test proves nothing";
    EXPECT_EQ(missing.load(), 0) << "of " << looks.load() << " looks";
    EXPECT_EQ(reader->monitor(monitor.name)->x, 640);
}

}  // namespace
}  // namespace tarnwick::x11
