// The `tarnwick` program streaming in Extend with the lid display mode on, its
// lid from a stand-in logind on a private system bus: closing the lid turns
// the session to iMac only with the iMac's input in charge, opening it puts
// Extend back.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/SystemBusMock.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

std::string tail(const std::string& text) { return text.size() > 4000 ? text.substr(text.size() - 4000) : text; }

TEST(AppLid, ClosingTheLidWhileStreamingTurnsTheSessionToIMacOnly) {
    if (!hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    XvfbServer xvfb(8192, 4096);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus, systemBus;
    if (!bus.ok() || !systemBus.ok()) GTEST_SKIP() << "no private bus (dbus-daemon)";
    SystemBusMock logind(systemBus.address(), "logind", "org.freedesktop.login1");
    if (!logind.ready()) GTEST_SKIP() << "the logind template did not start";
    ASSERT_TRUE(logind.setBool(kPath, kManager, "LidClosed", false));

    TempDir folder;
    const std::filesystem::path home = folder.path();
    AppProcess screen(home, {"1920x1080"}, {{"DISPLAY", xvfb.display()}}, TARNWICK_SCREEN_SIZE_TOOL);
    for (const auto end = std::chrono::steady_clock::now() + 10s;
         screen.standardOutput().find("screen 1920x1080") == std::string::npos &&
         std::chrono::steady_clock::now() < end && !screen.waitForExit(20ms);) {
    }
    ASSERT_NE(screen.standardOutput().find("screen 1920x1080"), std::string::npos) << screen.standardError();

    peer::ReceiverPeerConfig config;
    config.port = 54321;
    config.speaksPairing = false;
    config.displayProfile = peer::standInDisplayProfile({"Loopback peer", 1280, 800, 0});
    peer::ReceiverPeer peer(std::move(config));
    ASSERT_TRUE(peer.start());
    const auto settings = home / ".config" / "tarnwick";
    std::filesystem::create_directories(settings);
    std::ofstream(settings / "app.tarnwick.Tarnwick.json") << R"({
	"app.tarnwick.preferences.loopbackReceiver": {"bool": true},
	"app.tarnwick.preferences.pairing": {"bool": false},
	"app.tarnwick.preferences.displayMode": {"string": "extend"},
	"app.tarnwick.preferences.lidDisplayMode": {"bool": true}
}
)";
    AppProcess app(home,
                   {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network",
                    "--retry", "1"},
                   {{"DISPLAY", xvfb.display()},
                    {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                    {"DBUS_SYSTEM_BUS_ADDRESS", systemBus.address()}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForError("127.0.0.1: streaming", 30s)) << tail(app.standardError());

    ASSERT_TRUE(logind.setBool(kPath, kManager, "LidClosed", true));
    EXPECT_TRUE(app.waitForError("[lid] closed (clamshell sleep: unknown) — iMac only; input → iMac", 5s))
        << tail(app.standardError());
    ASSERT_TRUE(logind.setBool(kPath, kManager, "LidClosed", false));
    EXPECT_TRUE(app.waitForError("[lid] open — Extend", 5s)) << tail(app.standardError());
    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s));
    screen.terminate();
}

}  // namespace
