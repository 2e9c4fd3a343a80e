// The record of the app's screen changes on a private Xvfb: a change is on
// the root window before the server makes it and gone once undone; what a
// process that ended left is put back once (by the next start or by that
// process's watcher), leaving what the person changed since; the record of a
// running process, or of another process than the watcher's, is left alone.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/ProcessIdentity.hpp"
#include "platform/x11/X11ScreenChangeRecord.hpp"
#include "tests/support/XScreenSize.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick::x11 {
namespace {

Monitor display(Server& server) {
    Monitor m;
    m.name = server.atom("iMac · 1080p");
    m.nameText = "iMac · 1080p";
    m.x = 1920;
    m.width = 1280;
    m.height = 800;
    m.widthMillimetres = 149;
    m.heightMillimetres = 93;
    return m;
}

std::string size(Server& server) {
    const auto s = server.screenSize();
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// The root window's property of that prefix, as xprop lists it.
Atom recordProperty(Server& server) {
    xcb_connection_t* c = server.connection();
    Reply<xcb_list_properties_reply_t> list{
        xcb_list_properties_reply(c, xcb_list_properties(c, server.root()), nullptr)};
    if (!list) return noAtom;
    const xcb_atom_t* atoms = xcb_list_properties_atoms(list.value);
    for (int i = 0; i < xcb_list_properties_atoms_length(list.value); ++i)
        if (server.atomName(atoms[i]).rfind("_TARNWICK_SCREEN_CHANGES_", 0) == 0) return atoms[i];
    return noAtom;
}

// A process that has ended, as one the app ran in.
ScreenChanges::Owner endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    const auto started = processStartTime(child);  // a zombie still tells it
    int status = 0;
    ::waitpid(child, &status, 0);
    return {child, started.value_or(0)};
}

struct Screen {
    testing::XvfbServer xvfb{4096, 2048};
    std::unique_ptr<testing::XScreenSize> sized;
    std::shared_ptr<Server> server;

    std::string skipReason() {
        if (!xvfb.started()) return xvfb.failure();
        sized = std::make_unique<testing::XScreenSize>(xvfb.display(), 1920, 1080);
        if (!sized->ok()) return sized->failure();
        server = Server::connect(xvfb.display());
        return server ? "" : "the X server lacks RandR 1.5";
    }

    // The app's display beside the screen, the screen grown for it.
    void addDisplay() {
        std::lock_guard guard(server->requestMutex());
        ScreenChangeRecord record(*server);
        ASSERT_TRUE(record.fitScreen(1920, 0, 1280, 800));
        ASSERT_TRUE(record.setMonitor(display(*server)));
    }

    // The record as a process that ended without its clean-up left it.
    void leftBy(const ScreenChanges::Owner& owner) {
        ScreenChangeRecord record(*server);
        auto changes = record.read();
        changes.owner = owner;
        const std::string text = changes.toJson();
        ASSERT_TRUE(server->setProperty(server->root(), recordProperty(*server), server->atom("UTF8_STRING"),
                                        ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
    }
};

TEST(X11ScreenChangeRecord, EachChangeIsOnTheRootWindowUntilItIsUndone) {
    Screen screen;
    if (auto why = screen.skipReason(); !why.empty()) GTEST_SKIP() << why;
    Server& server = *screen.server;
    screen.addDisplay();
    if (HasFatalFailure()) return;
    ScreenChangeRecord record(server);
    const auto me = thisProcess();
    ScreenChanges expected;
    expected.owner = ScreenChanges::Owner{me.pid, me.started};
    expected.size = ScreenChanges::Size{{1920, 1080}, {{3200, 1080}}};
    expected.monitors = {{"iMac · 1080p", {{1920, 0, 1280, 800}}}};
    EXPECT_EQ(record.read(), expected);
    EXPECT_EQ(size(server), "3200x1080");

    std::lock_guard guard(server.requestMutex());
    ASSERT_TRUE(record.deleteMonitor(display(server).name));
    EXPECT_TRUE(record.read().monitors.empty());
    record.shrinkScreen();
    EXPECT_EQ(size(server), "1920x1080");
    EXPECT_EQ(record.read(), ScreenChanges{});
    EXPECT_EQ(recordProperty(server), noAtom) << "nothing left to put back, no record left";
}

TEST(X11ScreenChangeRecord, WhatAnEndedProcessLeftIsPutBackOnceAndARunningOnesIsLeftAlone) {
    Screen screen;
    if (auto why = screen.skipReason(); !why.empty()) GTEST_SKIP() << why;
    Server& server = *screen.server;
    screen.addDisplay();
    if (HasFatalFailure()) return;
    // This process runs: neither a start nor its watcher touches its display.
    EXPECT_TRUE(putBackScreen(server, {}).empty());
    EXPECT_TRUE(putBackScreen(server, {static_cast<int32_t>(::getpid())}).empty());
    EXPECT_TRUE(server.monitor(display(server).name));

    const auto ended = endedProcess();
    screen.leftBy(ended);
    // The watcher of another process leaves it.
    EXPECT_TRUE(putBackScreen(server, {ended.pid + 1}).empty());
    EXPECT_TRUE(server.monitor(display(server).name));
    const std::vector<std::string> lines = putBackScreen(server, {ended.pid});
    EXPECT_EQ(lines, (std::vector<std::string>{"the monitor \"iMac · 1080p\" (1280x800+1920+0) is gone",
                                               "the X screen is back to 1920 x 1080"}));
    EXPECT_FALSE(server.monitor(display(server).name));
    EXPECT_EQ(size(server), "1920x1080");
    // The next start comes after the watcher: nothing is left to put back.
    EXPECT_TRUE(putBackScreen(server, {}).empty());
    EXPECT_EQ(recordProperty(server), noAtom);
}

TEST(X11ScreenChangeRecord, TheNextStartLeavesWhatThePersonChangedSince) {
    Screen screen;
    if (auto why = screen.skipReason(); !why.empty()) GTEST_SKIP() << why;
    Server& server = *screen.server;
    screen.addDisplay();
    if (HasFatalFailure()) return;
    screen.leftBy(endedProcess());
    auto person = Server::connect(screen.xvfb.display());
    ASSERT_TRUE(person);
    ASSERT_TRUE(person->setScreenSize(3840, 1200));
    EXPECT_EQ(putBackScreen(server, {}),
              std::vector<std::string>{"the monitor \"iMac · 1080p\" (1280x800+1920+0) is gone"});
    EXPECT_EQ(size(server), "3840x1200");
}

}  // namespace
}  // namespace tarnwick::x11
