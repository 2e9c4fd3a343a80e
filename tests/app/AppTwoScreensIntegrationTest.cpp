// The `tarnwick` program on a desk of two screens of the person's: a private
// Xorg on the dummy driver with two lit outputs, the receiver peer, and the
// X tools (`xrandr --listmonitors`, `xrandr`, `xdotool`) as the person reads
// the screen before, during and after.
// - The main screen left, a second one right of it; the try-out streams in
//   Mirror and the person clicks Extend on the home window's Display page:
//   the iMac's display stands beside both screens, a window on the second
//   screen stays out of the iMac's picture and one moved onto the iMac's
//   display shows in it, and the quit gives the desk back as it was.
// - The main screen right of the second, the iMac's display put left of both
//   with xrandr: the quit brings the layout back; the next session brings the
//   display back there with the screens apart; a disconnect, and a SIGKILL
//   (the watcher), give each screen back its own place; another program's
//   output-less monitor stays where it is throughout. With the watcher
//   killed as well, the next start of the app gives them back.
// - One screen, the iMac's display saved right of it; a second screen lit
//   where that place was: the next session puts the display beside both and
//   says where.
// - Plain Xvfb whose screen cannot grow: Mirror makes its display on the
//   screen and streams it.

#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/LiveHomeWindowRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/ScreenLayout.hpp"
#include "tests/app/SolidWindow.hpp"
#include "tests/support/WindowManager.hpp"
#include "tests/support/XorgDummyServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {
// Its own names: the app's test sources are built together.
namespace twoScreens {

constexpr int kStreamWidth = 2560, kStreamHeight = 1440;

std::string xrandr(const std::string& display, const std::string& arguments) {
    return commandOutput("DISPLAY=" + display + " xrandr " + arguments + " 2>&1");
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    return condition();
}

// The line of `xrandr --listmonitors` that names `name`; empty when none does.
std::string monitorLine(const std::string& display, const std::string& name) {
    std::istringstream lines(listMonitors(display));
    const std::regex named("^ *[0-9]+: [+*]*" + std::regex_replace(name, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                           " [0-9]+/");
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, named)) return line;
    return {};
}

// The peer's pixel that shows the point (x, y) of the iMac's display of width × height.
std::optional<uint32_t> extendedAt(const peer::PeerPicture& picture, int width, int height, int x, int y) {
    return picture.pixel(int((x + 0.5) * kStreamWidth / width), int((y + 0.5) * kStreamHeight / height));
}

// Whether any pixel of the peer's picture (every fifth) has the window's colour.
bool pictureHolds(const peer::PeerPicture& picture, uint32_t colour) {
    const auto frame = picture.frame();
    for (int y = 0; y < frame.height; y += 5)
        for (int x = 0; x < frame.width; x += 5)
            if (nearColour(frame.pixels[size_t(y) * frame.width + x] & 0xFFFFFF, colour, 8)) return true;
    return false;
}

std::string missingTool() {
    for (const char* tool : {"xrandr", "xdotool"})
        if (!hasProgram(tool)) return std::string(tool) + " is not installed";
    return {};
}

// Layout one: the main screen (1280 × 800, DUMMY0) at +0+0 and a second
// 1920 × 1080 one (DUMMY1) right of it, at +1280+0; the peer's display is
// 1920 × 1080. Extend clicked in the home window puts it right of both.
TEST(AppTwoScreens, ExtendChosenInTheHomeWindowPutsTheIMacBesideBothScreens) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    if (auto why = missingTool(); !why.empty()) GTEST_SKIP() << why;
    LiveHomeWindowRigOn<XorgDummyServer, 8192, 4096> rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    WindowManager windowManager(rig.xvfb.display(), rig.folder.path() / "openbox");
    ASSERT_TRUE(windowManager.running()) << "openbox is not installed";
    const std::string& display = rig.xvfb.display();
    std::string before;
    rig.beforeLaunch = [&] {
        ASSERT_EQ(rig.xvfb.lightOutput("DUMMY1", 1280, 0, 1920, 1080), "");
        before = screenAsRead(display, 3700, 300);
    };
    rig.start();  // Mirror, the try-out's mode
    if (HasFatalFailure()) return;
    ASSERT_NE(before.find("lit: DUMMY1 connected 1920x1080+1280+0"), std::string::npos) << before;
    EXPECT_NE(monitorLine(display, "iMac · 1080p").find(" 1280/"), std::string::npos)
        << "the Mirror display is not on the main screen\n" << listMonitors(display);

    SolidWindow onTheSecond(display, 1280 + 300, 200, 400, 300);
    const QImage home = rig.shoot("two-screens-home.png");
    ASSERT_FALSE(home.isNull());
    const int top = LiveHomeWindowRig::menuBar(home);
    const size_t connections = rig.peer->connectionsSeen();
    ASSERT_TRUE(rig.person->clickIn(*rig.window, 85, top + 208));  // the iMac's display page
    ASSERT_TRUE(rig.app->waitForError("display header: ", 10s)) << rig.tail();
    std::this_thread::sleep_for(1500ms);
    rig.shoot("two-screens-display-page.png");
    ASSERT_TRUE(rig.person->clickIn(*rig.window, 757, top + 202));  // Extend
    ASSERT_TRUE(rig.app->waitForError("is its own desktop again", 10s)) << rig.tail();

    // Beside both screens, on an output of its own the pointer enters.
    EXPECT_TRUE(waitFor([&] { return monitorLine(display, "iMac · 1080p").find("+3200+0") != std::string::npos; }, 5s))
        << listMonitors(display) << rig.tail();
    const std::string during = screenAsRead(display, 3700, 300);
    EXPECT_NE(during.find("pointer: x:3700 y:300"), std::string::npos) << during;
    EXPECT_NE(during.find("lit: DUMMY1 connected 1920x1080+1280+0"), std::string::npos) << "the second screen moved\n"
                                                                                        << during;
    EXPECT_NE(rig.app->standardError().find("would stand on the screen DUMMY1 (1920x1080+1280+0); it stands beside it "
                                            "at +3200+0"),
              std::string::npos)
        << rig.tail();
    // The window on the second screen is out of the iMac's picture; one on
    // the iMac's display is in it.
    std::this_thread::sleep_for(1500ms);  // the capture restarted on the extension
    EXPECT_FALSE(pictureHolds(rig.peer->picture(), kSolidColour)) << "the iMac shows the second screen";
    onTheSecond.moveTo(3200 + 100, 60);
    EXPECT_TRUE(rig.peer->waitUntil([&] {
        auto pixel = extendedAt(rig.peer->picture(), 1920, 1080, 100 + 200, 60 + 150);
        return pixel && nearColour(*pixel & 0xFFFFFF, kSolidColour, 8);
    }, 2s)) << "the window moved onto the iMac's display did not show\n" << rig.tail();
    EXPECT_EQ(rig.peer->connectionsSeen(), connections) << "the switch reconnected";
    rig.shoot("two-screens-extend.png");

    rig.endApp();
    EXPECT_TRUE(waitFor([&] { return screenAsRead(display, 3700, 300) == before; }, 3s))
        << "before:\n" << before << "\nafter:\n" << screenAsRead(display, 3700, 300);
}

// The peer's display (1280 × 800) as the app names it.
constexpr const char* kIMac = "iMac · 1280 × 800";

// Layout two: the second screen (DUMMY1) at +0+0 and the main one (DUMMY0)
// right of it at +1920+0, both 1920 × 1080, and another program's monitor
// ("half", no output of its own) on the left half of the second one; the app
// (Extend, the peer's 1280 × 800 display) not started yet.
struct LayoutTwo {
    ExtendStreamingRigOn<XorgDummyServer> rig;
    const std::string& display = rig.xvfb.display();
    std::string before;  // the screen as read once lit

    void light() {
        rig.start("", {}, false);
        ASSERT_EQ(rig.xvfb.lightOutput("DUMMY1", 1920, 0, 1920, 1080), "");
        xrandr(display, "--output DUMMY1 --pos 0x0 --output DUMMY0 --pos 1920x0 --fb 3840x1080");
        xrandr(display, "--setmonitor half 960/254x1080/286+0+0 none");
        ASSERT_NE(monitorLine(display, "half").find("960/254x1080/286+0+0"), std::string::npos) << listMonitors(display);
        ASSERT_NE(monitorLine(display, "DUMMY0").find("+1920+0"), std::string::npos) << listMonitors(display);
        before = now();
    }

    // The screen as read, the pointer sent onto the second screen.
    std::string now() const { return screenAsRead(display, 300, 300); }

    // A session: the iMac's display stands beside both screens; once it
    // joined, the person puts it left of both with xrandr, which moves the
    // screens right by its width, and the app saves the place.
    void sessionLeftOfBoth() {
        rig.launchApp();
        ASSERT_TRUE(rig.app->waitForError("Tarnwick: extended desktop recovery attempt 1 for ", 40s)) << rig.tail();
        ASSERT_TRUE(waitFor([&] { return monitorLine(display, kIMac).find("+3840+0") != std::string::npos; }, 10s))
            << listMonitors(display);
        const std::string line = monitorLine(display, kIMac);
        xrandr(display, "--output " + line.substr(line.find_last_of(' ') + 1) + " --left-of DUMMY1");
        ASSERT_TRUE(rig.app->waitForError("is saved for this iMac (-3200,0 from the main display)", 5s))
            << listMonitors(display) << rig.tail();
    }
};

TEST(AppTwoScreens, APlaceLeftOfBothScreensComesBackAndSoDoesThePersonsLayout) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    if (auto why = missingTool(); !why.empty()) GTEST_SKIP() << why;
    LayoutTwo desk;
    if (auto why = desk.rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    desk.light();
    if (HasFatalFailure()) return;
    auto& rig = desk.rig;
    const std::string& display = desk.display;
    const auto now = [&] { return desk.now(); };
    const std::string& before = desk.before;

    // The first session: beside both; once it joined, the person puts it left of both.
    desk.sessionLeftOfBoth();
    if (HasFatalFailure()) return;
    rig.app->terminate();
    ASSERT_TRUE(rig.app->waitForExit(10s));
    EXPECT_TRUE(waitFor([&] { return now() == before; }, 3s)) << "the quit left\n" << now() << "\nnot\n" << before;

    // The next session: back left of both, the screens apart beside it.
    rig.launchApp();
    ASSERT_TRUE(rig.app->waitForError("is back at its saved place for this iMac (-3200,0 from the main display)", 40s))
        << rig.tail();
    const std::string during = now();
    EXPECT_NE(monitorLine(display, kIMac).find("1280/"), std::string::npos) << during;
    EXPECT_NE(monitorLine(display, kIMac).find("+0+0"), std::string::npos) << during;
    EXPECT_NE(monitorLine(display, "DUMMY1").find("1920/508x1080/286+1280+0"), std::string::npos) << during;
    EXPECT_NE(monitorLine(display, "DUMMY0").find("1920/508x1080/286+3200+0"), std::string::npos) << during;
    EXPECT_NE(monitorLine(display, "half").find("+0+0"), std::string::npos) << "another program's monitor moved\n"
                                                                            << during;
    EXPECT_NE(during.find("pointer: x:300 y:300"), std::string::npos) << "the pointer cannot enter the iMac's display\n"
                                                                      << during;
    std::this_thread::sleep_for(1s);  // the join's attempts are over
    const auto ask = [&](std::vector<std::string> command) {
        AppProcess copy(rig.folder.path(), std::move(command), rig.environment_);
        EXPECT_EQ(copy.waitForExit(20s), 0) << copy.standardError();
    };
    ask({"--disconnect"});
    EXPECT_TRUE(waitFor([&] { return now() == before; }, 5s)) << "the disconnect left\n" << now() << "\nnot\n" << before;

    // Once more, ended by SIGKILL: the watcher gives each screen its place back.
    ask({"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network"});
    ASSERT_TRUE(waitFor([&] { return monitorLine(display, "DUMMY0").find("+3200+0") != std::string::npos; }, 30s))
        << listMonitors(display) << rig.tail();
    std::this_thread::sleep_for(1s);
    ::kill(rig.app->pid(), SIGKILL);
    ASSERT_TRUE(rig.app->waitForExit(5s));
    EXPECT_TRUE(waitFor([&] { return now() == before; }, 3s)) << "after SIGKILL\n" << now() << "\nnot\n" << before;
    const std::string log = rig.app->standardError();
    EXPECT_NE(log.find(") ended: output DUMMY1 is back at +0+0"), std::string::npos) << rig.tail();
    EXPECT_NE(log.find(") ended: output DUMMY0 is back at +1920+0"), std::string::npos) << rig.tail();
    EXPECT_EQ(log.find("\"half\""), std::string::npos) << "another program's monitor was put back as the app's";
}

// The display watcher killed first, then the app, in a session that moved
// both screens: nobody puts the layout back until the app's next start
// (no session asked for), which does within seconds.
TEST(AppTwoScreens, WithoutItsWatcherTheNextStartPutsBothScreensBack) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    if (auto why = missingTool(); !why.empty()) GTEST_SKIP() << why;
    LayoutTwo desk;
    if (auto why = desk.rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    desk.light();
    if (HasFatalFailure()) return;
    desk.sessionLeftOfBoth();
    if (HasFatalFailure()) return;
    auto& rig = desk.rig;
    const std::string& display = desk.display;
    ASSERT_TRUE(waitFor([&] { return monitorLine(display, "DUMMY0").find("+3200+0") != std::string::npos; }, 5s))
        << listMonitors(display);
    std::this_thread::sleep_for(1s);  // the join's attempts are over
    const std::string during = desk.now();
    const auto watcher = displayWatcherOf(rig.app->pid());
    ASSERT_TRUE(watcher) << "the app runs no display watcher\n" << rig.tail();
    ::kill(*watcher, SIGKILL);
    ::kill(rig.app->pid(), SIGKILL);
    ASSERT_TRUE(rig.app->waitForExit(5s));
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(desk.now(), during) << "something other than the next start put the layout back";
    EXPECT_NE(monitorLine(display, kIMac).find("+0+0"), std::string::npos) << during;
    EXPECT_NE(monitorLine(display, "DUMMY1").find("+1280+0"), std::string::npos) << during;

    AppProcess next(rig.folder.path(), {}, rig.environment_);
    EXPECT_TRUE(waitFor([&] { return desk.now() == desk.before; }, 5s)) << "the next start left\n"
                                                                        << desk.now() << "\nnot\n"
                                                                        << desk.before << "\n"
                                                                        << next.standardError();
    EXPECT_EQ(monitorLine(display, kIMac), "") << listMonitors(display);
    EXPECT_NE(monitorLine(display, "DUMMY1").find("1920/508x1080/286+0+0"), std::string::npos) << listMonitors(display);
    EXPECT_NE(monitorLine(display, "DUMMY0").find("1920/508x1080/286+1920+0"), std::string::npos)
        << listMonitors(display);
    const std::string log = next.standardError();
    EXPECT_NE(log.find("put back after an earlier run ended: output DUMMY1 is back at +0+0"), std::string::npos) << log;
    EXPECT_NE(log.find("put back after an earlier run ended: output DUMMY0 is back at +1920+0"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("\"half\""), std::string::npos) << "another program's monitor was put back as the app's";
    next.terminate();
}

// Layout one's main screen alone (1920 × 1080, DUMMY0 at +0+0): the first
// session saves the iMac's display right of it, at +1920+0; then a second
// screen is plugged in there. The next session keeps the display off both,
// beside them at +3840+0, and the log says so.
TEST(AppTwoScreens, ASavedPlaceThatAScreenNowCoversMovesBesideBothScreens) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    if (auto why = missingTool(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRigOn<XorgDummyServer> rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.start("", {}, false);
    const std::string& display = rig.xvfb.display();

    rig.launchApp();
    ASSERT_TRUE(rig.app->waitForError("Tarnwick: extended desktop recovery attempt 1 for ", 40s)) << rig.tail();
    ASSERT_TRUE(waitFor([&] { return monitorLine(display, kIMac).find("+1920+0") != std::string::npos; }, 10s))
        << listMonitors(display);
    std::this_thread::sleep_for(1s);  // the join's attempts are over
    rig.app->terminate();
    ASSERT_TRUE(rig.app->waitForExit(10s));
    ASSERT_NE(rig.app->standardError().find("is saved for this iMac (1920,0 from the main display)"), std::string::npos)
        << rig.tail();
    ASSERT_EQ(rig.xvfb.lightOutput("DUMMY1", 1920, 0, 1920, 1080), "");

    rig.launchApp();
    ASSERT_TRUE(rig.app->waitForError(
        "would stand on the screen DUMMY1 (1920x1080+1920+0); it stands beside it at +3840+0", 40s))
        << listMonitors(display) << rig.tail();
    std::this_thread::sleep_for(1s);
    const std::string during = screenAsRead(display, 4000, 300);
    EXPECT_NE(monitorLine(display, kIMac).find("1280/"), std::string::npos) << during;
    EXPECT_NE(monitorLine(display, kIMac).find("+3840+0"), std::string::npos) << during;
    EXPECT_NE(monitorLine(display, "DUMMY0").find("1920/508x1080/286+0+0"), std::string::npos) << during;
    EXPECT_NE(monitorLine(display, "DUMMY1").find("1920/508x1080/286+1920+0"), std::string::npos) << during;
    EXPECT_NE(during.find("pointer: x:4000 y:300"), std::string::npos) << "the pointer cannot enter the iMac's display\n"
                                                                       << during;
    EXPECT_EQ(rig.app->standardError().find("is back at its saved place"), std::string::npos) << rig.tail();
}

// A server whose screen is 1920 × 1080 and can grow no bigger.
struct FixedXvfb : XvfbServer {
    FixedXvfb(int, int) : XvfbServer(1920, 1080) {}
};

TEST(AppTwoScreens, OnAScreenThatCannotGrowMirrorMakesItsDisplayAndStreams) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    if (auto why = missingTool(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRigOn<FixedXvfb> rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.displayMode.reset();  // Mirror, the default
    rig.start("");
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.app->waitForError("127.0.0.1: streaming", 40s)) << rig.tail();
    EXPECT_NE(virtualMonitorLine(rig.xvfb.display()).find("1920/"), std::string::npos) << listMonitors(rig.xvfb.display());
    EXPECT_NE(virtualMonitorLine(rig.xvfb.display()).find("+0+0"), std::string::npos) << listMonitors(rig.xvfb.display());
    SolidWindow window(rig.xvfb.display(), 400, 300, 640, 360);
    EXPECT_TRUE(rig.peer->waitUntil([&] { return pictureHolds(rig.peer->picture(), kSolidColour); }, 5s))
        << "the screen did not reach the peer\n" << rig.tail();
    EXPECT_EQ(rig.app->standardError().find("cannot grow"), std::string::npos) << rig.tail();
}

}  // namespace twoScreens
}  // namespace
