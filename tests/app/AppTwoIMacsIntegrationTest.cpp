// Two iMacs at once: the `tarnwick` program with two saved sessions, one to
// the receiver peer "Den" on 127.0.0.1 and one to the peer "Loft" on
// 127.0.0.2 (both in the test's private network), streaming in Extend on a
// private Xorg with the person's two screens lit. Each iMac gets a RandR
// monitor of its own beside the screens, and each peer's picture is its own
// display's; `tarnwick --disconnect --session 1` ends Den's display, and Loft
// streams on, on its own display, which closes up beside the screens where
// Den's stood, its window with it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/ScreenLayout.hpp"
#include "tests/app/SolidWindow.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/XorgDummyServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {
// Its own names: the app's test sources are built together.
namespace twoIMacs {

constexpr int kStreamWidth = 2560, kStreamHeight = 1440;
constexpr uint32_t kDenColour = 0xC83250, kLoftColour = 0x2850C8;

// Whether the peer's picture shows `colour` where the point (x, y) of a
// 1280 × 800 display lands in the stream.
bool shows(const peer::ReceiverPeer& peer, int x, int y, uint32_t colour) {
    auto pixel = peer.picture().pixel(int((x + 0.5) * kStreamWidth / 1280), int((y + 0.5) * kStreamHeight / 800));
    return pixel && nearColour(*pixel & 0xFFFFFF, colour, 8);
}

TEST(AppTwoIMacs, EachStreamsItsOwnDisplayAndEndingOneLeavesTheOther) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    if (!hasProgram("xrandr")) GTEST_SKIP() << "xrandr is not installed";
    ExtendStreamingRigOn<XorgDummyServer> rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.display.name = "Den";
    rig.start(savedExtendSessions({"127.0.0.1", "127.0.0.2"}), {}, false);
    const std::string& display = rig.xvfb.display();
    ASSERT_EQ(rig.xvfb.lightOutput("DUMMY1", 1920, 0, 1920, 1080), "");
    peer::ReceiverPeerConfig config;
    config.port = kControlPort;
    config.bindAddress = "127.0.0.2";
    config.speaksPairing = false;
    config.displayProfile = peer::standInDisplayProfile({"Loft", 1280, 800, 0});
    peer::ReceiverPeer loft(std::move(config));
    ASSERT_TRUE(loft.start()) << "no second peer on 127.0.0.2";
    const std::string before = listMonitors(display);

    rig.launchApp();  // the first session, to Den
    ASSERT_TRUE(rig.app->waitForError("127.0.0.1: streaming", 40s)) << rig.tail();
    AppProcess second(rig.folder.path(),
                      {"--connect", "--session", "2", "--receiver", "127.0.0.2", "--localip", "127.0.0.1", "--transport",
                       "network"},
                      rig.environment_);
    EXPECT_EQ(second.waitForExit(20s), 0) << second.standardError();
    ASSERT_TRUE(rig.app->waitForError("127.0.0.2: streaming", 40s)) << rig.tail();

    // A monitor each, beside both screens and beside each other.
    const std::string den = "iMac · 1280 × 800", loftName = "iMac · 1280 × 800 (2)";
    ASSERT_TRUE(rig.peer->waitUntil([&] { return monitorPlace(display, loftName) == "1280x800+5120+0"; }, 10s))
        << listMonitors(display) << rig.tail();
    EXPECT_EQ(monitorPlace(display, den), "1280x800+3840+0") << listMonitors(display);

    // Each peer's picture is its own display's.
    SolidWindow onDen(display, 3840 + 200, 200, 320, 200, kDenColour);
    SolidWindow onLoft(display, 5120 + 200, 200, 320, 200, kLoftColour, true);
    EXPECT_TRUE(rig.peer->waitUntil([&] { return shows(*rig.peer, 360, 300, kDenColour); }, 5s)) << rig.tail();
    EXPECT_TRUE(loft.waitUntil([&] { return shows(loft, 360, 300, kLoftColour); }, 5s)) << rig.tail();
    EXPECT_FALSE(shows(*rig.peer, 360, 300, kLoftColour));
    EXPECT_FALSE(shows(loft, 360, 300, kDenColour)) << "both iMacs show one picture";

    // Den's session ends: its display goes, Loft's closes up where Den's
    // stood and streams on, the window on it still on it.
    AppProcess disconnect(rig.folder.path(), {"--disconnect", "--session", "1"}, rig.environment_);
    EXPECT_EQ(disconnect.waitForExit(20s), 0) << disconnect.standardError();
    ASSERT_TRUE(rig.peer->waitUntil([&] { return monitorPlace(display, den).empty(); }, 10s)) << listMonitors(display);
    EXPECT_TRUE(loft.waitUntil([&] { return monitorPlace(display, loftName) == "1280x800+3840+0"; }, 5s))
        << "a gap where Den's display stood\n" << listMonitors(display);
    EXPECT_TRUE(loft.waitUntil([&] { return onLoft.place() == "4040,200"; }, 3s))
        << "the window on Loft's display stayed behind at " << onLoft.place() << "\n" << rig.tail();
    onLoft.moveTo(3840 + 700, 400);
    EXPECT_TRUE(loft.waitUntil([&] { return shows(loft, 860, 500, kLoftColour); }, 3s))
        << "Loft's picture stopped with Den's session\n" << rig.tail();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(rig.app->standardError().find("the display left the X screen"), std::string::npos) << rig.tail();
    EXPECT_EQ(timesIn(rig.app->standardError(), "connect: teardown reason="), 1u) << rig.tail();

    rig.app->terminate();
    ASSERT_TRUE(rig.app->waitForExit(10s));
    EXPECT_EQ(listMonitors(display), before);
}

}  // namespace twoIMacs
}  // namespace
