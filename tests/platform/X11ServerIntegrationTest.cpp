// The shared X server connection against a private Xvfb: one connection per
// display while it is held, its property and idle-time helpers, and a server
// that goes away seen as a broken connection.

#include <gtest/gtest.h>

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/x11/X11Server.hpp"
#include "tests/support/X11RequestCount.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick::x11 {
namespace {

// A 320 x 240 monitor of that name at (x, 0).
Monitor smallMonitor(Server& server, const char* name, int32_t x) {
    Monitor monitor;
    monitor.name = server.atom(name);
    monitor.x = x;
    monitor.width = 320;
    monitor.height = 240;
    monitor.widthMillimetres = 80;
    monitor.heightMillimetres = 60;
    return monitor;
}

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

// The monitors are read many times a second (the cursor's display on every
// look): each monitor's name is asked of the server once per connection.
TEST(X11Server, MonitorNamesAreAskedOnce) {
    auto xvfb = std::make_unique<testing::XvfbServer>(640, 480);
    if (!xvfb->started()) GTEST_SKIP() << xvfb->failure();
    auto writer = Server::connect(xvfb->display());
    if (!writer) GTEST_SKIP() << "the X server lacks RandR 1.5";
    const Monitor added = smallMonitor(*writer, "TW-Named", 320);
    ASSERT_TRUE(writer->setMonitor(added));

    auto reader = Server::connect(xvfb->display());
    ASSERT_TRUE(reader);
    std::vector<Monitor> first, second;
    const unsigned firstRequests = testing::requestsSentBy(reader->connection(), [&] { first = reader->monitors(); });
    const unsigned secondRequests = testing::requestsSentBy(reader->connection(), [&] { second = reader->monitors(); });
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(firstRequests, 1 + first.size()) << "the list, and each name";
    EXPECT_EQ(secondRequests, 1u) << "the list alone";
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(second[i].nameText, first[i].nameText);
    EXPECT_EQ(reader->monitor(added.name)->nameText, "TW-Named");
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
    Monitor monitor = smallMonitor(*writer, "TW-Moving", 0);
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

// Whether another client's request is answered within `limit`: a grab of the
// server holds it back until the grab ends.
bool answeredWithin(xcb_connection_t* other, std::chrono::milliseconds limit) {
    const auto cookie = xcb_get_input_focus(other);
    xcb_flush(other);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        void* reply = nullptr;
        if (xcb_poll_for_reply(other, cookie.sequence, &reply, nullptr) && reply) {
            std::free(reply);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd readable{xcb_get_file_descriptor(other), POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(std::min<int64_t>(left.count(), 20)));
    }
}

// A monitor replaced inside a caller's grab (as a display's end or a display
// configuration does it) leaves that grab held: no other client is served
// until the caller lets go, so none sees the configuration half made.
TEST(X11Server, AReplaceInsideAGrabKeepsTheGrab) {
    auto xvfb = std::make_unique<testing::XvfbServer>(1280, 480);
    if (!xvfb->started()) GTEST_SKIP() << xvfb->failure();
    auto writer = Server::connect(xvfb->display());
    auto other = Server::connect(xvfb->display());
    if (!writer || !other) GTEST_SKIP() << "the X server lacks RandR 1.5";
    Monitor monitor = smallMonitor(*writer, "TW-Grabbed", 0);
    ASSERT_TRUE(writer->setMonitor(monitor));
    ASSERT_TRUE(answeredWithin(other->connection(), std::chrono::seconds(5)));

    writer->grab();
    writer->grab();  // a step of the caller's that grabs for itself
    monitor.x = 640;
    ASSERT_TRUE(writer->setMonitor(monitor));  // takes and lets go a grab of its own
    writer->ungrab();
    EXPECT_EQ(writer->grabDepth(), 1);
    EXPECT_FALSE(answeredWithin(other->connection(), std::chrono::milliseconds(400)))
        << "another client was served inside the caller's grab";
    writer->ungrab();
    EXPECT_EQ(writer->grabDepth(), 0);
    EXPECT_TRUE(answeredWithin(other->connection(), std::chrono::seconds(5))) << "the grab outlived its last ungrab";
    EXPECT_EQ(other->monitor(monitor.name)->x, 640);
    writer->ungrab();  // one too many lets go of nothing
    EXPECT_EQ(writer->grabDepth(), 0);
}

}  // namespace
}  // namespace tarnwick::x11
