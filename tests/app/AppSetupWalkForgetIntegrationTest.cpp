// Forgetting an iMac while its setup walk is open, through `tarnwick` on a
// desktop with openbox and a tray, clicked through XTest at the app's default
// timings: "Den" (the receiver peer) streams; the person sets up a second
// iMac in the home window, whose walk opens; then forgets that iMac with
// Forget… → Forget. The walk ends with it: its window closes within a
// second or two and shows no page after, never Den's state (Den's stream,
// Den's name), and Den streams on. Pictures go to test-artifacts/setup-walk-forget.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "tests/app/DesktopRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/SolidWindow.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

TEST(AppSetupWalkForget, TheWalkOfAForgottenIMacEndsWithItAndNeverShowsAnother) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    DesktopRig rig("setup-walk-forget");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    if (!hasProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    rig.startDesktop();
    rig.startPeer({"Den", 1920, 1080, 0});
    if (HasFatalFailure()) return;
    rig.writeSettings({{"app.tarnwick.preferences.firstRunDone", boolean(true)}});
    rig.startApp({"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network"});
    ASSERT_TRUE(rig.app->waitForError("127.0.0.1: streaming", 40s)) << rig.tail();
    const auto main = rig.waitForRole("main");
    ASSERT_TRUE(main) << rig.person->titles() << rig.tail();
    std::this_thread::sleep_for(1s);
    auto& person = *rig.person;

    rig.shoot(*main, "0-home.png");
    // A second iMac, set up from the sidebar: its walk opens for it.
    const size_t before = rig.app->standardError().size();
    ASSERT_TRUE(person.clickIn(*main, 92, 376));  // "Set up an iMac", below the streaming iMac's pages
    ASSERT_TRUE(rig.waitForTitle(*main, "iMac 2")) << person.title(*main);
    static const std::regex opens(R"(\[setup\] the walk opens on step \d+ for the iMac ([0-9A-Fa-f-]+))");
    std::smatch match;
    std::string since;
    ASSERT_TRUE(rig.waitFor([&] {
        since = rig.app->standardError().substr(before);
        return std::regex_search(since, match, opens);
    }, 10s)) << "setting up an iMac opened no walk\n" << rig.tail();
    const std::string key = match[1];
    const auto walk = rig.waitForRole("mac-setup", 10s);
    ASSERT_TRUE(walk) << person.titles();
    // Out of the way of the home window's Forget… button.
    commandOutput("DISPLAY=" + rig.xvfb.display() + " xdotool windowmove " + std::to_string(*walk) + " 1000 520 2>&1");
    std::this_thread::sleep_for(1500ms);
    rig.shoot(*walk, "1-walk-open.png");
    rig.shoot(*main, "1-home.png");

    // Forget… → Forget on the second iMac's page.
    const auto question = rig.askToForget(*main);
    ASSERT_TRUE(question) << "no question\n" << rig.tail();
    std::this_thread::sleep_for(500ms);
    const size_t asked = rig.app->standardError().size();
    ASSERT_TRUE(rig.answerForget(*question));
    EXPECT_TRUE(rig.app->waitForError("[setup] the walk for the iMac " + key + " ends: the iMac was forgotten", 3s))
        << rig.tail();
    EXPECT_TRUE(rig.waitFor([&] { return !person.windowWithRole("mac-setup"); }, 2s))
        << "the walk stays open for an iMac that was forgotten";
    rig.waitFor([&] { return !person.windowWithRole("forget-confirmation"); }, 2s);
    rig.shoot(*main, "2-forgotten.png");
    std::this_thread::sleep_for(3s);  // the walk's own watch would have moved on meanwhile
    const std::string after = rig.app->standardError().substr(asked);
    EXPECT_EQ(after.find("[setup] the walk shows step"), std::string::npos) << "the walk moved on\n" << after;
    EXPECT_EQ(after.find("[setup] the walk opens"), std::string::npos) << "a walk opened for another iMac\n" << after;
    EXPECT_FALSE(person.windowWithRole("mac-setup")) << "the walk came back";
    // Den streams on: a window that comes shows in its picture.
    const size_t pictures = rig.peer->picture().appliedPackets();
    SolidWindow shown(rig.xvfb.display(), 600, 600, 300, 200);
    EXPECT_TRUE(rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() > pictures; }, 5s))
        << "Den's picture stopped\n" << rig.tail();
    EXPECT_EQ(after.find("127.0.0.1: Connection"), std::string::npos) << after;
}

}  // namespace
