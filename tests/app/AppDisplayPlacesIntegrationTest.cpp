// Every display of the app has a place of its own, and the person's screens
// never move for it: the `tarnwick` program on a private Xorg with the dummy
// driver, the receiver peers, and the X tools (`xrandr --listmonitors`,
// `xrandr`) as the person reads the desk.
// - Three screens and a 1280 × 800 iMac in Mirror; Extend chosen through
//   tarnwick://displaymode: the iMac's display stands right of all three,
//   no screen moves, a window on the main screen stays out of the iMac's
//   picture, and the log names the screen in the way where it stands. A
//   screen that grows pushes the display aside and one that shrinks back
//   brings it back; nothing is saved, and the next session puts it there
//   again. Put left of the screens by the person, the display comes back
//   there next time; Mirror then gives the screens their places back and the
//   X screen shrinks to them.
// - Two iMacs of one name (receivers that report no computer name), each used
//   alone in Extend, each keeps its own place: one put left of the screen,
//   the other beside it. Together, each picture shows only its own display's
//   windows; `--disconnect --session 1` leaves no gap in `xrandr
//   --listmonitors`, and `--connect --session 1` brings the first back to
//   its own place, each picture still its own.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/ScreenLayout.hpp"
#include "tests/app/SolidWindow.hpp"
#include "tests/support/XorgDummyServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {
// Its own names: the app's test sources are built together.
namespace places {

constexpr int kStreamWidth = 2560, kStreamHeight = 1440;
constexpr uint32_t kDenColour = 0xC83250, kLoftColour = 0x2850C8, kMainColour = 0x30A040;
constexpr const char* kIMac = "iMac · 1280 × 800";
constexpr const char* kSecondIMac = "iMac · 1280 × 800 (2)";

std::string xrandr(const std::string& display, const std::string& arguments) {
    return commandOutput("DISPLAY=" + display + " xrandr " + arguments + " 2>&1");
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    return condition();
}

// "current W x H" of `xrandr`.
std::string screenSize(const std::string& display) {
    std::smatch current;
    const std::string all = xrandr(display, "");
    return std::regex_search(all, current, std::regex("current [0-9]+ x [0-9]+")) ? current.str() : all;
}

// Whether the peer's picture shows `colour` where the point (x, y) of a
// 1280 × 800 display lands in the stream.
bool shows(const peer::ReceiverPeer& peer, int x, int y, uint32_t colour) {
    auto pixel = peer.picture().pixel(int((x + 0.5) * kStreamWidth / 1280), int((y + 0.5) * kStreamHeight / 800));
    return pixel && nearColour(*pixel & 0xFFFFFF, colour, 8);
}

// Whether any pixel of the peer's picture (every fifth) has the colour.
bool pictureHolds(const peer::ReceiverPeer& peer, uint32_t colour) {
    const auto frame = peer.picture().frame();
    for (int y = 0; y < frame.height; y += 5)
        for (int x = 0; x < frame.width; x += 5)
            if (nearColour(frame.pixels[size_t(y) * frame.width + x] & 0xFFFFFF, colour, 8)) return true;
    return false;
}

// The output the display named `name` took, as `xrandr --listmonitors` ends its line.
std::string outputOf(const std::string& display, const std::string& name) {
    std::istringstream lines(listMonitors(display));
    for (std::string line; std::getline(lines, line);)
        if (line.find(" " + name + " ") != std::string::npos) return line.substr(line.find_last_of(' ') + 1);
    return {};
}

// Gives a screen of the dummy driver a new mode, as the desktop's display settings do.
void giveMode(const std::string& display, const std::string& output, int width, int height) {
    const std::string name = "places-" + std::to_string(width) + "x" + std::to_string(height);
    const auto n = [](int v) { return std::to_string(v); };
    xrandr(display, "--newmode " + name + " 0 " + n(width) + " " + n(width + 1) + " " + n(width + 2) + " " +
                        n(width + 3) + " " + n(height) + " " + n(height + 1) + " " + n(height + 2) + " " + n(height + 3));
    xrandr(display, "--addmode " + output + " " + name);
    xrandr(display, "--output " + output + " --mode " + name);
}

// A second copy of the app handing `arguments` to the running one.
void ask(ExtendStreamingRigOn<XorgDummyServer>& rig, std::vector<std::string> arguments) {
    AppProcess copy(rig.folder.path(), std::move(arguments), rig.environment_);
    EXPECT_EQ(copy.waitForExit(20s), 0) << copy.standardError();
}

std::string missingTool() {
    for (const char* tool : {"xrandr", "xdotool"})
        if (!hasProgram(tool)) return std::string(tool) + " is not installed";
    return {};
}

constexpr const char* kThreeScreens =
    "DUMMY0 1920/508x1080/286+0+0|DUMMY1 1920/508x1080/286+1920+0|DUMMY2 1920/508x1080/286+3840+0";

// Whether the person's three screens stand where they stood.
bool screensInPlace(const std::string& display) {
    std::istringstream wanted(kThreeScreens);
    for (std::string screen; std::getline(wanted, screen, '|');)
        if (listMonitors(display).find(screen) == std::string::npos) return false;
    return true;
}

TEST(AppDisplayPlaces, OnThreeScreensTheIMacStandsRightOfAllAndNoScreenMovesForIt) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    if (auto why = missingTool(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRigOn<XorgDummyServer> rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.displayMode.reset();  // Mirror, the default
    rig.start("\t\"app.tarnwick.preferences.urlTrusted.127.0.0.1\": {\"bool\": true}", {}, false);
    const std::string& display = rig.xvfb.display();
    ASSERT_EQ(rig.xvfb.lightOutput("DUMMY1", 1920, 0, 1920, 1080), "");
    ASSERT_EQ(rig.xvfb.lightOutput("DUMMY2", 3840, 0, 1920, 1080), "");
    ASSERT_TRUE(screensInPlace(display)) << listMonitors(display);
    const std::string before = screenAsRead(display, 300, 300);
    const auto choose = [&](const std::string& mode) { ask(rig, {"tarnwick://displaymode?mode=" + mode}); };

    rig.launchApp();
    ASSERT_TRUE(rig.app->waitForError("127.0.0.1: streaming", 40s)) << rig.tail();
    SolidWindow onMain(display, 300, 200, 400, 300, kMainColour);
    ASSERT_TRUE(rig.peer->waitUntil([&] { return pictureHolds(*rig.peer, kMainColour); }, 5s)) << "no mirror\n"
                                                                                               << rig.tail();
    choose("extend");
    ASSERT_TRUE(rig.app->waitForError("is its own desktop again", 10s)) << rig.tail();
    EXPECT_TRUE(waitFor([&] { return monitorPlace(display, kIMac) == "1280x800+5760+0"; }, 5s)) << listMonitors(display);
    EXPECT_TRUE(screensInPlace(display)) << "a screen moved for the iMac's display\n" << listMonitors(display);
    EXPECT_NE(rig.app->standardError().find("would stand on the screen DUMMY1 (1920x1080+1920+0); it stands beside it "
                                            "at +5760+0"),
              std::string::npos)
        << rig.tail();
    // The window on the main screen stays out of the iMac's picture; one on the iMac's display is in it.
    std::this_thread::sleep_for(1500ms);  // the capture restarted on the extension
    EXPECT_FALSE(pictureHolds(*rig.peer, kMainColour)) << "the iMac shows a screen of the person's";
    SolidWindow onIMac(display, 5760 + 100, 100, 320, 200, kDenColour);
    EXPECT_TRUE(rig.peer->waitUntil([&] { return shows(*rig.peer, 260, 200, kDenColour); }, 3s)) << rig.tail();

    // The third screen grows: the display steps aside; back at its size, it closes up.
    giveMode(display, "DUMMY2", 2560, 1440);
    EXPECT_TRUE(waitFor([&] { return monitorPlace(display, kIMac) == "1280x800+6400+0"; }, 3s)) << listMonitors(display);
    giveMode(display, "DUMMY2", 1920, 1080);
    EXPECT_TRUE(waitFor([&] { return monitorPlace(display, kIMac) == "1280x800+5760+0"; }, 3s)) << listMonitors(display);
    EXPECT_TRUE(screensInPlace(display)) << listMonitors(display);

    // Nothing of it is saved: the next session puts the display right of all three again.
    rig.app->terminate();
    ASSERT_TRUE(rig.app->waitForExit(10s));
    EXPECT_EQ(rig.app->standardError().find("is saved for this iMac"), std::string::npos) << rig.tail();
    EXPECT_TRUE(waitFor([&] { return screenAsRead(display, 300, 300) == before; }, 3s))
        << "the quit left\n" << screenAsRead(display, 300, 300) << "\nnot\n" << before;
    rig.launchApp();  // Extend now: the mode chosen for this iMac
    ASSERT_TRUE(rig.app->waitForError("Tarnwick: extended desktop recovery attempt 1 for ", 40s)) << rig.tail();
    EXPECT_TRUE(waitFor([&] { return monitorPlace(display, kIMac) == "1280x800+5760+0"; }, 5s)) << listMonitors(display);
    EXPECT_TRUE(screensInPlace(display)) << listMonitors(display);

    // The person puts it left of the screens: saved, and the next session brings it back there.
    std::this_thread::sleep_for(1s);  // the join's attempts are over
    xrandr(display, "--output " + outputOf(display, kIMac) + " --left-of DUMMY0");
    ASSERT_TRUE(rig.app->waitForError("is saved for this iMac (-1280,0 from the main display)", 5s))
        << listMonitors(display) << rig.tail();
    rig.app->terminate();
    ASSERT_TRUE(rig.app->waitForExit(10s));
    EXPECT_TRUE(waitFor([&] { return screenAsRead(display, 300, 300) == before; }, 3s)) << screenAsRead(display, 300, 300);
    rig.launchApp();
    ASSERT_TRUE(rig.app->waitForError("is back at its saved place for this iMac (-1280,0 from the main display)", 40s))
        << rig.tail();
    EXPECT_EQ(monitorPlace(display, kIMac), "1280x800+0+0") << listMonitors(display);
    EXPECT_EQ(monitorPlace(display, "DUMMY2"), "1920x1080+5120+0") << listMonitors(display);
    EXPECT_EQ(screenSize(display), "current 7040 x 1080");

    // Mirror: the screens go back to their places, and no strip is left beside them.
    std::this_thread::sleep_for(1s);
    choose("mirror");
    EXPECT_TRUE(waitFor([&] { return monitorPlace(display, kIMac) == "1920x1080+0+0" && screensInPlace(display); }, 5s))
        << listMonitors(display) << rig.tail();
    EXPECT_EQ(screenSize(display), "current 5760 x 1080");
    rig.app->terminate();
    ASSERT_TRUE(rig.app->waitForExit(10s));
    EXPECT_TRUE(waitFor([&] { return screenAsRead(display, 300, 300) == before; }, 3s)) << screenAsRead(display, 300, 300);
}

// The main screen alone, 1920 × 1080; two peers named alike on 127.0.0.1 ("Den") and
// 127.0.0.2 ("Loft"), each 1280 × 800, neither naming its computer.
struct TwoOfOneName {
    ExtendStreamingRigOn<XorgDummyServer> rig;
    std::unique_ptr<peer::ReceiverPeer> loft;
    const std::string& display = rig.xvfb.display();

    void start() {
        rig.start(savedExtendSessions({"127.0.0.1", "127.0.0.2"}), {}, false);
        peer::ReceiverPeerConfig config;
        config.port = kControlPort;
        config.bindAddress = "127.0.0.2";
        config.speaksPairing = false;
        config.displayProfile = peer::standInDisplayProfile(rig.display);  // the same name as Den's
        loft = std::make_unique<peer::ReceiverPeer>(std::move(config));
        ASSERT_TRUE(loft->start()) << "no second peer on 127.0.0.2";
    }
    // The app with only the session `number` connected, to `address`.
    void launchWith(const std::string& number, const std::string& address) {
        rig.app = std::make_unique<AppProcess>(rig.folder.path(),
                                               std::vector<std::string>{"--connect", "--session", number, "--receiver",
                                                                        address, "--localip", "127.0.0.1", "--transport",
                                                                        "network"},
                                               rig.environment_);
        ASSERT_TRUE(rig.app->waitForError(address + ": streaming", 40s)) << rig.tail();
        ASSERT_TRUE(rig.app->waitForError("Tarnwick: extended desktop recovery attempt 1 for ", 10s)) << rig.tail();
        std::this_thread::sleep_for(1s);  // the join's attempts are over
    }
    void quit() {
        rig.app->terminate();
        ASSERT_TRUE(rig.app->waitForExit(10s));
    }
};

TEST(AppDisplayPlaces, TwoIMacsOfOneNameEachKeepTheirOwnPlaceAndTheirOwnPicture) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    if (auto why = missingTool(); !why.empty()) GTEST_SKIP() << why;
    TwoOfOneName desk;
    if (auto why = desk.rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    desk.start();
    if (HasFatalFailure()) return;
    auto& rig = desk.rig;
    const std::string& display = desk.display;
    const std::string before = listMonitors(display);

    // Den alone: the person puts its display left of the screen.
    desk.launchWith("1", "127.0.0.1");
    if (HasFatalFailure()) return;
    ASSERT_EQ(monitorPlace(display, kIMac), "1280x800+1920+0") << listMonitors(display);
    xrandr(display, "--output " + outputOf(display, kIMac) + " --left-of DUMMY0");
    ASSERT_TRUE(rig.app->waitForError("is saved for this iMac (-1280,0 from the main display)", 5s))
        << listMonitors(display) << rig.tail();
    desk.quit();
    // Loft alone: beside the screen, where nobody put Den.
    desk.launchWith("2", "127.0.0.2");
    if (HasFatalFailure()) return;
    EXPECT_EQ(monitorPlace(display, kIMac), "1280x800+1920+0") << "Loft took Den's place\n" << listMonitors(display);
    EXPECT_EQ(monitorPlace(display, "DUMMY0"), "1920x1080+0+0") << listMonitors(display);
    EXPECT_EQ(rig.app->standardError().find("is back at its saved place"), std::string::npos) << rig.tail();
    desk.quit();
    ASSERT_EQ(listMonitors(display), before);

    // Both: Den left of the screen, Loft beside it.
    desk.launchWith("1", "127.0.0.1");
    if (HasFatalFailure()) return;
    ask(rig, {"--connect", "--session", "2", "--receiver", "127.0.0.2", "--localip", "127.0.0.1", "--transport",
              "network"});
    ASSERT_TRUE(rig.app->waitForError("127.0.0.2: streaming", 40s)) << rig.tail();
    ASSERT_TRUE(waitFor([&] { return monitorPlace(display, kSecondIMac) == "1280x800+3200+0"; }, 10s))
        << listMonitors(display) << rig.tail();
    EXPECT_EQ(monitorPlace(display, kIMac), "1280x800+0+0") << listMonitors(display);
    EXPECT_EQ(monitorPlace(display, "DUMMY0"), "1920x1080+1280+0") << listMonitors(display);
    SolidWindow onDen(display, 200, 200, 320, 200, kDenColour, true);
    SolidWindow onLoft(display, 3200 + 200, 200, 320, 200, kLoftColour, true);
    const auto eachOwn = [&] {
        EXPECT_TRUE(rig.peer->waitUntil([&] { return shows(*rig.peer, 360, 300, kDenColour); }, 5s)) << rig.tail();
        EXPECT_TRUE(desk.loft->waitUntil([&] { return shows(*desk.loft, 360, 300, kLoftColour); }, 5s)) << rig.tail();
        EXPECT_FALSE(pictureHolds(*rig.peer, kLoftColour)) << "Den shows Loft's window";
        EXPECT_FALSE(pictureHolds(*desk.loft, kDenColour)) << "Loft shows Den's window";
    };
    eachOwn();

    // Den ends: the screen goes back, Loft closes up beside it, its window with it; no gap.
    ask(rig, {"--disconnect", "--session", "1"});
    ASSERT_TRUE(waitFor([&] { return monitorPlace(display, kIMac).empty(); }, 10s)) << listMonitors(display);
    EXPECT_TRUE(waitFor([&] { return monitorPlace(display, kSecondIMac) == "1280x800+1920+0"; }, 5s))
        << "a gap where Den's display stood\n" << listMonitors(display);
    EXPECT_EQ(monitorPlace(display, "DUMMY0"), "1920x1080+0+0") << listMonitors(display);
    EXPECT_EQ(screenSize(display), "current 3200 x 1080");
    EXPECT_TRUE(waitFor([&] { return onLoft.place() == "2120,200"; }, 3s)) << onLoft.place();

    // Den comes back to its own place; each picture is still its own.
    ask(rig, {"--connect", "--session", "1", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport",
              "network"});
    EXPECT_TRUE(waitFor([&] { return monitorPlace(display, kIMac) == "1280x800+0+0"; }, 30s))
        << listMonitors(display) << rig.tail();
    EXPECT_TRUE(waitFor([&] { return monitorPlace(display, kSecondIMac) == "1280x800+3200+0"; }, 5s))
        << listMonitors(display);
    std::this_thread::sleep_for(1s);
    onDen.moveTo(200, 200);
    onLoft.moveTo(3200 + 200, 200);
    eachOwn();
    desk.quit();
    EXPECT_EQ(listMonitors(display), before);
}

}  // namespace places
}  // namespace
