// The machine's events on Linux, from real sources the test starts: a private
// X server whose monitors change and whose screen saver goes on and off, and a
// private bus on which logind's PrepareForSleep is signalled (and spoofed by a
// connection without logind's name, which must not count).
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "display/x11/X11VirtualDisplayPlatform.hpp"
#include "platform/x11/X11Server.hpp"
#include "session/DisplayChangeFlags.hpp"
#include "session/PowerOffWatch.hpp"
#include "session/SystemEventWatch.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XScreenSize.hpp"
#include "tests/support/XorgDummyServer.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The events a watch reported, as text, waited for with a deadline.
class EventLog {
public:
    SystemEventHandlers handlers() {
        SystemEventHandlers h;
        h.systemWillSleep = [this] { add("will sleep"); };
        h.screensDidSleep = [this] { add("screens sleep"); };
        h.screensDidWake = [this] { add("screens wake"); };
        h.displayReconfigured = [this](uint32_t display, uint32_t flags) {
            add(std::to_string(display) + " " + displayChangeFlagNames(flags));
        };
        return h;
    }
    // The lock and the system's own wake alone.
    SystemEventHandlers lockAndWakeHandlers() {
        SystemEventHandlers h;
        h.screenLockChanged = [this](bool locked) { add(locked ? "locked" : "unlocked"); };
        h.systemDidWake = [this] { add("woke"); };
        return h;
    }
    // Waits until `count` events arrived (at most `limit`); the events so far.
    std::vector<std::string> waitFor(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
        return events_;
    }
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

int run(const std::string& command) { return std::system(command.c_str()); }

TEST(LinuxSystemEventWatch, MonitorChangesAndTheScreenSaverArriveAsDisplayAndScreenEvents) {
    if (!hasProgram("xrandr") || !hasProgram("xset")) GTEST_SKIP() << "xrandr or xset is not installed";
    XvfbServer xvfb(4096, 2160);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    auto server = x11::Server::connect(xvfb.display());
    if (!server) GTEST_SKIP() << "the X server lacks RandR 1.5";
    // The screen's own output at 2560 × 1440 in a screen that may grow.
    const std::string env = "DISPLAY=" + xvfb.display() + " ";
    for (const char* mode :
         {"2560x1440 0 2560 2561 2562 2563 1440 1441 1442 1443", "1280x720 0 1280 1281 1282 1283 720 721 722 723"})
        ASSERT_EQ(run(env + "xrandr --newmode " + mode), 0);
    ASSERT_EQ(run(env + "xrandr --addmode screen 2560x1440 && " + env + "xrandr --addmode screen 1280x720"), 0);
    ASSERT_EQ(run(env + "xrandr --output screen --mode 2560x1440 --fb 2560x1440"), 0);
    EventLog events;
    auto watch = watchSystemEventsOnLinux(events.handlers(), {xvfb.display(), "unix:path=/nonexistent/bus"});
    ASSERT_TRUE(watch) << "the X server alone is enough to watch";
    const auto id = std::to_string(server->atom("TW-Wake-Test"));
    const auto screen = std::to_string(server->atom("screen"));

    // A monitor set by a client is noticed with the next RandR notification
    // (here the screen's size); the size alone changes no display.
    ASSERT_EQ(run(env + "xrandr --setmonitor TW-Wake-Test 1280/300x720/170+1280+0 none"), 0);
    ASSERT_EQ(run(env + "xrandr --fb 3000x1600"), 0);
    EXPECT_EQ(events.waitFor(1), std::vector<std::string>{id + " add|enabled|desktopShapeChanged"});
    // A new mode of the screen's own output.
    ASSERT_EQ(run(env + "xrandr --output screen --mode 1280x720"), 0);
    EXPECT_EQ(events.waitFor(2).back(), screen + " setMode|desktopShapeChanged");
    ASSERT_EQ(run(env + "xrandr --delmonitor TW-Wake-Test"), 0);
    ASSERT_EQ(run(env + "xrandr --fb 3000x1700"), 0);
    EXPECT_EQ(events.waitFor(3).back(), id + " remove|disabled|desktopShapeChanged");

    ASSERT_EQ(run(env + "xset s activate"), 0);
    EXPECT_EQ(events.waitFor(4).back(), "screens sleep");
    ASSERT_EQ(run(env + "xset s reset"), 0);
    EXPECT_EQ(events.waitFor(5).back(), "screens wake");

    watch.reset();  // ends the watch: nothing more arrives
    ASSERT_EQ(run(env + "xrandr --setmonitor TW-Wake-Late 640/150x480/110+0+0 none"), 0);
    ASSERT_EQ(run(env + "xrandr --fb 3000x1800"), 0);
    EXPECT_EQ(events.waitFor(6, std::chrono::milliseconds(300)).size(), 5u);
}

// On Xorg with a spare output the virtual display shows on an output of its
// own; a person who moves that output with xrandr moves the display. The
// watch reports the move of the display (nothing else changed), and the
// display's monitor stands at the output's new place, where the capture reads it.
TEST(LinuxSystemEventWatch, AVirtualDisplayMovedWithItsOutputIsReportedAndFollowsIt) {
    if (!hasProgram("xrandr")) GTEST_SKIP() << "xrandr is not installed";
    XorgDummyServer xorg(8192, 4096);
    if (!xorg.started()) GTEST_SKIP() << xorg.failure();
    XScreenSize screen(xorg.display(), 1920, 1080);
    ASSERT_TRUE(screen.ok()) << screen.failure();
    auto platform = X11VirtualDisplayPlatform::connect(xorg.display());
    ASSERT_TRUE(platform);
    VirtualDisplayDescriptor descriptor;
    descriptor.name = "Watch Test";
    descriptor.maxPixelsWide = 1280;
    descriptor.maxPixelsHigh = 800;
    auto display = platform->createDisplay(descriptor);
    ASSERT_TRUE(display);
    VirtualDisplaySettings settings;
    settings.modes = {{1280, 800, 60, std::nullopt}};
    ASSERT_TRUE(display->applySettings(settings));
    const DisplayID id = display->displayID();
    auto server = x11::Server::connect(xorg.display());
    ASSERT_TRUE(server);
    const auto monitor = server->monitor(id);
    ASSERT_TRUE(monitor && monitor->outputs.size() == 1u) << "the display took no spare output";
    const std::string output = server->outputName(monitor->outputs.front()).value_or("");
    ASSERT_EQ(monitor->x, 1920);

    EventLog events;
    auto watch = watchSystemEventsOnLinux(events.handlers(), {xorg.display(), "unix:path=/nonexistent/bus"});
    ASSERT_TRUE(watch);
    const std::string env = "DISPLAY=" + xorg.display() + " ";
    ASSERT_EQ(run(env + "xrandr --output " + output + " --pos 1920x300"), 0);
    EXPECT_EQ(events.waitFor(1), std::vector<std::string>{std::to_string(id) + " moved|desktopShapeChanged"});
    const auto moved = server->monitor(id);
    ASSERT_TRUE(moved);
    EXPECT_EQ((std::vector<int64_t>{moved->x, moved->y, moved->width, moved->height}),
              (std::vector<int64_t>{1920, 300, 1280, 800}));
    watch.reset();
}

// A connection to the private bus that may take logind's name and signals PrepareForSleep.
class SleepSignaller {
public:
    SleepSignaller(const std::string& address, bool takeName) {
        if (sd_bus_new(&bus_) < 0) return;
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        if (sd_bus_start(bus_) < 0) return;
        ok_ = !takeName || sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0;
    }
    ~SleepSignaller() {
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    bool ok() const { return ok_; }
    void prepareForShutdown(bool stopping) {
        sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForShutdown",
                           "b", static_cast<int>(stopping));
        sd_bus_flush(bus_);
    }
    void prepareForSleep(bool sleeping) {
        sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                           static_cast<int>(sleeping));
        sd_bus_flush(bus_);
    }

    // The login session's Lock or Unlock.
    void sessionSignal(const char* member) {
        sd_bus_emit_signal(bus_, "/org/freedesktop/login1/session/_31", "org.freedesktop.login1.Session", member, "");
        sd_bus_flush(bus_);
    }

private:
    sd_bus* bus_ = nullptr;
    bool ok_ = false;
};

// A private bus with logind's name held by one connection and an impostor on another.
class LogindBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        if (!bus.ok()) GTEST_SKIP() << "the private bus did not start";
        logind = std::make_unique<SleepSignaller>(bus.address(), true);
        impostor = std::make_unique<SleepSignaller>(bus.address(), false);
        ASSERT_TRUE(logind->ok() && impostor->ok());
    }
    std::unique_ptr<SystemEventWatch> watch(SystemEventHandlers handlers) {
        return watchSystemEventsOnLinux(std::move(handlers), {"unix:no-such-x-server", bus.address()});
    }
    PrivateDBus bus;
    std::unique_ptr<SleepSignaller> logind, impostor;
    EventLog events;
};

TEST_F(LogindBus, OnlyLogindsOwnSleepSignalsCount) {
    auto watching = watch(events.handlers());
    ASSERT_TRUE(watching) << "the bus alone is enough to watch";

    impostor->prepareForSleep(true);
    logind->prepareForSleep(true);
    EXPECT_EQ(events.waitFor(1), std::vector<std::string>{"will sleep"});
    impostor->prepareForSleep(false);
    logind->prepareForSleep(false);
    EXPECT_EQ(events.waitFor(2), (std::vector<std::string>{"will sleep", "screens wake"}));
    logind->prepareForSleep(true);
    EXPECT_EQ(events.waitFor(3).back(), "will sleep") << "no impostor event slipped in between";
}

TEST_F(LogindBus, LockUnlockAndWakeArrive) {
    auto watching = watch(events.lockAndWakeHandlers());
    ASSERT_TRUE(watching);
    impostor->sessionSignal("Lock");
    logind->sessionSignal("Lock");
    EXPECT_EQ(events.waitFor(1), std::vector<std::string>{"locked"});
    logind->sessionSignal("Unlock");
    logind->prepareForSleep(false);
    EXPECT_EQ(events.waitFor(3), (std::vector<std::string>{"locked", "unlocked", "woke"}));
}

TEST_F(LogindBus, PowerOffIsHeardOnlyFromLogindAndOnlyAsItBegins) {
    auto watching = watchPowerOffOnLinux([this] { events.add("will power off"); }, bus.address());
    ASSERT_TRUE(watching);
    impostor->prepareForShutdown(true);
    logind->prepareForShutdown(false);  // a cancelled power-off
    logind->prepareForShutdown(true);
    EXPECT_EQ(events.waitFor(1), std::vector<std::string>{"will power off"});
    EXPECT_EQ(events.waitFor(2, std::chrono::milliseconds(300)).size(), 1u);
    watching.reset();
    logind->prepareForShutdown(true);
    EXPECT_EQ(events.waitFor(2, std::chrono::milliseconds(300)).size(), 1u) << "a dropped watch hears nothing";
}

TEST(LinuxSystemEventWatch, NothingToWatchGivesNoWatch) {
    EventLog events;
    EXPECT_FALSE(watchSystemEventsOnLinux(events.handlers(), {"unix:no-such-x-server", "unix:path=/nonexistent/bus"}));
}

}  // namespace
