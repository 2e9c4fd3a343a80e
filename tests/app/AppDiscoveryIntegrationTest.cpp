// The `tarnwick` program finds a receiver through mDNS and connects to it
// from a URL once the person allows it: avahi-daemon (in a network namespace,
// on a private system bus) publishes the receiver peer's service; the app
// lists it; a second copy hands over "tarnwick://connect"; the trust dialog
// shows on a private Xvfb, nothing reaches the peer while it is up, and the
// test answers it through the window, after which the app links to the peer.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/discovery/AvahiWorld.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kQuestion = "Connect to the iMac?";

// The app's settings in `home`: a receiver on this machine allowed, pairing off.
void writeDiscoverySettings(const std::filesystem::path& home) {
    const auto previous = Environment::get("HOME");
    Environment::set("HOME", home.string());
    const auto file = HomePaths::preferences() / "app.tarnwick.Tarnwick.json";
    if (previous) Environment::set("HOME", *previous);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "{\n\t\"app.tarnwick.preferences.loopbackReceiver\": {\n\t\t\"bool\": true\n\t},\n"
                           "\t\"app.tarnwick.preferences.pairing\": {\n\t\t\"bool\": false\n\t}\n}\n";
}

TEST(AppDiscovery, TheAppListsAnAnnouncedReceiverAndAURLConnectsToItOnceThePersonAllows) {
    // The X server joins the test's own network, so its clients reach it there.
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    XvfbServer xvfb(8192, 4096);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    AvahiWorld world;
    if (auto why = world.start()) GTEST_SKIP() << *why;

    peer::ReceiverPeerConfig config;
    config.port = kControlPort;
    config.speaksPairing = false;
    config.name = "Den";
    config.displayProfile = peer::standInDisplayProfile({"Den", 1920, 1080, 0});
    peer::ReceiverPeer peer(std::move(config));
    ASSERT_TRUE(peer.start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;
    // The service names the peer's address in its TXT record, as a receiver names its own.
    world.publish({"Den", "_tarnwick._tcp", std::to_string(kControlPort), "name=Den",
                   "displayUUID=01111111-2222-4333-8444-555555555555", "ip=127.0.0.1", "netIP=127.0.0.1"});

    TempDir folder;
    const auto home = folder.path();
    // The X screen at 1920 × 1080 with the rest of the server's size free for the virtual display.
    AppProcess screen(home, {"1920x1080"}, {{"DISPLAY", xvfb.display()}}, screenSizeTool());
    ASSERT_TRUE(screen.waitForOutput("screen 1920x1080")) << screen.standardError();
    writeDiscoverySettings(home);
    const std::map<std::string, std::string> environment{{"DISPLAY", xvfb.display()},
                                                         {"QT_QPA_PLATFORM", "xcb"},
                                                         {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                                         {"DBUS_SYSTEM_BUS_ADDRESS", world.busAddress()}};
    AppProcess app(home, {}, environment);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForError("[discovery] 1 receiver: Den at 127.0.0.1", 20s)) << tailOf(app.standardError(), 4000);

    auto askingEnvironment = environment;
    askingEnvironment["TK_APP_LOCK_WAIT"] = "1";
    AppProcess asking(home, {"tarnwick://connect?localip=127.0.0.1&transport=network"}, askingEnvironment);
    EXPECT_EQ(asking.waitForExit(10s), 0) << "the second copy hands the URL over and ends";

    Person person(xvfb.display());
    ASSERT_TRUE(person.ok());
    std::optional<xcb_window_t> dialog;
    for (auto until = std::chrono::steady_clock::now() + 40s; !dialog && std::chrono::steady_clock::now() < until;) {
        dialog = person.windowTitled(kQuestion);
        if (!dialog) app.waitForExit(100ms);
    }
    ASSERT_TRUE(dialog) << "no trust dialog among " << person.titles() << "\n" << tailOf(app.standardError(), 4000);
    EXPECT_FALSE(peer.waitUntil([&] { return peer.connectionsSeen() > 0; }, 1s))
        << "nothing reaches the receiver before the person allows it";

    constexpr uint32_t kReturn = 0xff0d;  // the dialog's default button: Allow
    ASSERT_TRUE(person.pressIn(*dialog, kReturn));
    // The link is up once the peer has answered the app's hello with its display profile.
    EXPECT_TRUE(peer.waitUntil([&] { return peer.log().find("hello answered") != std::string::npos; }, 30s))
        << "peer: " << peer.log() << "\n" << tailOf(app.standardError(), 4000);
    EXPECT_NE(app.standardError().find("[automation] connecting to 127.0.0.1 from 127.0.0.1"), std::string::npos)
        << tailOf(app.standardError(), 4000);

    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s)) << "the app outlived SIGTERM";
    screen.terminate();
}

}  // namespace
