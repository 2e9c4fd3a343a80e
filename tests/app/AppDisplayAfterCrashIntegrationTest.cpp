// What a person finds on the X screen after `tarnwick` was ended by SIGKILL,
// as a crash or the kernel's out-of-memory killer ends it, while its virtual
// display stood beside the screen, left of it or on it (Mirror): on a private
// Xvfb and on a private Xorg whose display takes a spare output, within
// seconds `xrandr --listmonitors`, `xrandr` (the screen's size, the lit
// outputs) and where `xdotool` lets the pointer go read as before the app's
// first start. With its watcher killed as well, the screen stays as the app
// left it until the next start, which puts it back; a killed watcher leaves
// the display of a running app alone. A clean quit still puts the screen
// back. On the dummy driver 20 sessions in a row take the same spare output,
// which the pointer enters, and leave no output lit. In Mirror the screen
// keeps its own size.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/ScreenLayout.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/XorgDummyServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// Within seconds of the app's end, as the person would wait for it.
constexpr auto kWithinSeconds = 3s;

template <class Server>
using Rig = ExtendStreamingRigOn<Server>;

template <class Server>
std::string screenNow(const Rig<Server>& rig) {
    return screenAsRead(rig.xvfb.display(), kBesideX, kBesideY);
}

template <class Server>
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    return condition();
}

// The app's children that run as its display watcher.
std::vector<pid_t> displayWatchers(pid_t app) {
    std::vector<pid_t> watchers;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(app) + "/task", ec)) {
        std::ifstream children(task.path() / "children");
        pid_t child = 0;
        while (children >> child) {
            std::ifstream command("/proc/" + std::to_string(child) + "/cmdline");
            std::stringstream text;
            text << command.rdbuf();
            if (text.str().find("--display-watchdog") != std::string::npos) watchers.push_back(child);
        }
    }
    return watchers;
}

void sigkill(AppProcess& app) {
    ASSERT_TRUE(app.started());
    ::kill(app.pid(), SIGKILL);
    ASSERT_TRUE(app.waitForExit(5s));
}

std::string skipReason(const std::string& rigReason) {
    if (!rigReason.empty()) return rigReason;
    for (const char* tool : {"xrandr", "xdotool"})
        if (!hasProgram(tool)) return std::string(tool) + " is not installed";
    return {};
}

// The display stands where the mode puts it: beside the screen (Extend) or on its rectangle (Mirror).
template <class Server>
void waitUntilPlaced(Rig<Server>& rig, bool mirror) {
    ASSERT_TRUE(rig.app->waitForError("127.0.0.1: streaming", 40s)) << rig.tail();
    const std::string place = mirror ? "1920/" : "1280/";
    const std::string at = mirror ? "+0+0" : "+1920+0";
    ASSERT_TRUE(waitFor<Server>([&] {
        const std::string line = virtualMonitorLine(rig.xvfb.display());
        return line.find(place) != std::string::npos && line.find(at) != std::string::npos;
    }, 15s)) << listMonitors(rig.xvfb.display()) << rig.tail();
    std::this_thread::sleep_for(1s);  // the join's placement attempts are over
}

// Started as a person starts it, the display placed; then SIGKILL: within
// seconds the screen reads as before the first start.
template <class Server>
void theWatcherPutsTheScreenBack(bool mirror) {
    SCOPED_TRACE(mirror ? "Mirror" : "Extend");
    Rig<Server> rig;
    if (auto why = skipReason(rig.skipReason()); !why.empty()) GTEST_SKIP() << why;
    if (mirror) rig.displayMode = "mirror";
    rig.start("", {}, false);
    const std::string before = screenNow(rig);
    rig.launchApp();
    waitUntilPlaced(rig, mirror);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string during = screenNow(rig);
    EXPECT_NE(during, before) << "no display to put back";
    if (mirror) {
        EXPECT_NE(during.find("current 1920 x 1080"), std::string::npos) << "Mirror grew the screen\n" << during;
    }

    sigkill(*rig.app);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(waitFor<Server>([&] { return screenNow(rig) == before; }, kWithinSeconds))
        << "before the first start:\n" << before << "\nnow:\n" << screenNow(rig) << "\n" << rig.tail();
    EXPECT_NE(rig.app->standardError().find(") ended: the monitor \"iMac · 1280 × 800\""), std::string::npos)
        << rig.tail();
}

TEST(AppDisplayAfterCrash, OnXvfbTheScreenIsBackWithinSecondsOfASigkill) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    theWatcherPutsTheScreenBack<XvfbServer>(false);
    if (HasFatalFailure() || IsSkipped()) return;  // NOLINT
    theWatcherPutsTheScreenBack<XvfbServer>(true);
}

TEST(AppDisplayAfterCrash, OnASpareOutputTheScreenIsBackWithinSecondsOfASigkill) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    theWatcherPutsTheScreenBack<XorgDummyServer>(false);
    if (HasFatalFailure() || IsSkipped()) return;  // NOLINT
    theWatcherPutsTheScreenBack<XorgDummyServer>(true);
}

// The person puts the display left of the screen; a clean quit puts the
// screen back; the next session brings the display back there, the screen's
// own output moved right for it; after SIGKILL the screen is back, its
// output at the top left.
template <class Server>
void leftOfTheScreenThenASigkill() {
    Rig<Server> rig;
    if (auto why = skipReason(rig.skipReason()); !why.empty()) GTEST_SKIP() << why;
    rig.start("", {}, false);
    const std::string display = rig.xvfb.display(), before = screenNow(rig);
    rig.launchApp();
    waitUntilPlaced(rig, false);
    if (::testing::Test::HasFatalFailure()) return;
    putLeftOfTheScreen(display, static_cast<Server*>(nullptr), 1280);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(rig.app->waitForError("is saved for this iMac (-1280,0 from the main display)", 5s))
        << listMonitors(display) << rig.tail();

    rig.app->terminate();
    ASSERT_TRUE(rig.app->waitForExit(10s));
    EXPECT_TRUE(waitFor<Server>([&] { return screenNow(rig) == before; }, kWithinSeconds))
        << "a clean quit left\n" << screenNow(rig);

    rig.launchApp();
    ASSERT_TRUE(rig.app->waitForError("is back at its saved place for this iMac (-1280,0 from the main display)", 40s))
        << rig.tail();
    ASSERT_EQ(screenOrigin(display), "1280,0") << listMonitors(display);
    std::this_thread::sleep_for(1s);
    sigkill(*rig.app);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(waitFor<Server>([&] { return screenNow(rig) == before; }, kWithinSeconds))
        << "before the first start:\n" << before << "\nnow:\n" << screenNow(rig) << "\n" << rig.tail();
    EXPECT_EQ(screenOrigin(display), "0,0");
    EXPECT_NE(rig.app->standardError().find("is back at +0+0"), std::string::npos) << rig.tail();
}

TEST(AppDisplayAfterCrash, OnXvfbADisplayLeftOfTheScreenLeavesNothingAfterASigkill) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    leftOfTheScreenThenASigkill<XvfbServer>();
}

TEST(AppDisplayAfterCrash, OnASpareOutputADisplayLeftOfTheScreenLeavesNothingAfterASigkill) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    leftOfTheScreenThenASigkill<XorgDummyServer>();
}

// The watcher killed first leaves the running display alone; the app killed
// after it leaves the screen as it was; the next start (no session asked
// for) puts it back.
template <class Server>
void theNextStartPutsTheScreenBack() {
    Rig<Server> rig;
    if (auto why = skipReason(rig.skipReason()); !why.empty()) GTEST_SKIP() << why;
    rig.start("", {}, false);
    const std::string before = screenNow(rig);
    rig.launchApp();
    waitUntilPlaced(rig, false);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string during = screenNow(rig);
    const auto watchers = displayWatchers(rig.app->pid());
    ASSERT_EQ(watchers.size(), 1u) << "the app runs no display watcher";
    ::kill(watchers.front(), SIGKILL);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(screenNow(rig), during) << "a killed watcher changed the running display";
    EXPECT_EQ(rig.app->standardError().find("put back after"), std::string::npos) << rig.tail();

    sigkill(*rig.app);
    if (::testing::Test::HasFatalFailure()) return;
    std::this_thread::sleep_for(kWithinSeconds);
    ASSERT_EQ(screenNow(rig), during) << "something other than the next start put the screen back";

    AppProcess next(rig.folder.path(), {}, rig.environment_);
    ASSERT_TRUE(next.waitForError("put back after an earlier run ended: the monitor \"iMac · 1280 × 800\"", 20s))
        << tailOf(next.standardError(), 3000);
    EXPECT_TRUE(waitFor<Server>([&] { return screenNow(rig) == before; }, kWithinSeconds))
        << "before the first start:\n" << before << "\nnow:\n" << screenNow(rig);
    next.terminate();
}

TEST(AppDisplayAfterCrash, OnXvfbWithoutItsWatcherTheNextStartPutsTheScreenBack) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    theNextStartPutsTheScreenBack<XvfbServer>();
}

TEST(AppDisplayAfterCrash, OnASpareOutputWithoutItsWatcherTheNextStartPutsTheScreenBack) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    theNextStartPutsTheScreenBack<XorgDummyServer>();
}

// The running app ends its session and begins a new one 20 times (as
// `tarnwick --disconnect` and `--connect` ask it): each display takes the
// output the first one took, the pointer enters it, and when it ends no
// output is lit but the screen's own.
TEST(AppDisplayAfterCrash, OnTheDummyDriverTwentySessionsTakeOneSpareOutputAndLeaveNoneLit) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    Rig<XorgDummyServer> rig;
    if (auto why = skipReason(rig.skipReason()); !why.empty()) GTEST_SKIP() << why;
    rig.start("", {}, false);
    const std::string display = rig.xvfb.display(), before = screenNow(rig);
    const auto ask = [&](std::vector<std::string> command) {
        AppProcess copy(rig.folder.path(), std::move(command), rig.environment_);
        EXPECT_EQ(copy.waitForExit(20s), 0) << copy.standardError();
    };
    rig.launchApp();
    std::string firstOutput;
    for (int session = 1; session <= 20; ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        waitUntilPlaced(rig, false);
        if (HasFatalFailure()) return;
        const std::string line = virtualMonitorLine(display);
        const std::string output = line.substr(line.find_last_of(' ') + 1);
        if (session == 1) firstOutput = output;
        EXPECT_EQ(output, firstOutput) << listMonitors(display);
        const std::string inside = commandOutput("DISPLAY=" + display + " xdotool mousemove 2560 400 getmouselocation");
        EXPECT_EQ(inside.rfind("x:2560 y:400 ", 0), 0u) << "the pointer cannot enter the display: " << inside;
        const size_t ended = timesIn(rig.app->standardError(), "connect: teardown reason=");
        ask({"--disconnect"});
        ASSERT_TRUE(waitFor<XorgDummyServer>([&] { return screenNow(rig) == before; }, 10s))
            << "the session's end left\n" << screenNow(rig) << rig.tail();
        ASSERT_GT(timesIn(rig.app->standardError(), "connect: teardown reason="), ended);
        if (session < 20)
            ask({"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network"});
    }
}

}  // namespace
