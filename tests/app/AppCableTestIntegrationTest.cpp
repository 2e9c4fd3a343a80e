// The `tarnwick` program runs a cable test asked for through its automation:
// under Xvfb, streaming to the receiver peer (pairing off, a loopback receiver
// allowed, the peer's address trusted for URLs), a second copy hands over
// "tarnwick://cabletest"; the running app starts the test on the live session
// and the peer receives the test's burst over that same link.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "protocol/MonitorPacket.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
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

TEST(AppCableTest, ACableTestFromAURLRunsOnTheStreamingSession) {
    // The X server joins the test's own network, so its clients reach it there.
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    XvfbServer xvfb(8192, 4096);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";

    peer::ReceiverPeerConfig config;
    config.port = kControlPort;
    config.speaksPairing = false;
    config.displayProfile = peer::standInDisplayProfile({"Loopback peer", 1280, 720, 0});
    peer::ReceiverPeer peer(std::move(config));
    ASSERT_TRUE(peer.start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;

    TempDir folder;
    // The X screen at 1920 × 1080 with the rest of the server's size free for the virtual display.
    AppProcess screen(folder.path(), {"1920x1080"}, {{"DISPLAY", xvfb.display()}}, screenSizeTool());
    ASSERT_TRUE(screen.waitForOutput("screen 1920x1080")) << screen.standardError();
    const auto settings = folder.path() / ".config" / "tarnwick";  // the settings folder under that home
    std::filesystem::create_directories(settings);
    // The person has already allowed URLs to act on the receiver at 127.0.0.1.
    std::ofstream(settings / "app.tarnwick.Tarnwick.json")
        << nlohmann::json{{"app.tarnwick.preferences.loopbackReceiver", {{"bool", true}}},
                          {"app.tarnwick.preferences.pairing", {{"bool", false}}},
                          {"app.tarnwick.preferences.urlTrusted.127.0.0.1", {{"bool", true}}}}
               .dump(1, '\t')
        << "\n";
    const std::map<std::string, std::string> environment{{"DISPLAY", xvfb.display()},
                                                         {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    AppProcess app(folder.path(),
                   {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network",
                    "--retry", "1"},
                   environment);
    ASSERT_TRUE(app.started());
    // Streaming: the peer's picture is being built from the app's tiles.
    ASSERT_TRUE(peer.waitUntil([&] { return peer.picture().appliedPackets() > 0; }, 30s))
        << "peer: " << peer.log() << "\n" << tailOf(app.standardError(), 4000);
    ASSERT_EQ(peer.packetsReceived(MonitorPacketType::testData), 0u) << "no burst before the test is asked for";

    const auto connectionsBefore = peer.connectionsSeen();
    auto asking = environment;
    asking["TK_APP_LOCK_WAIT"] = "1";
    AppProcess second(folder.path(), {"tarnwick://cabletest"}, asking);
    EXPECT_EQ(second.waitForExit(10s), 0) << "the second copy hands the URL over and ends\n" << second.standardError();

    EXPECT_TRUE(app.waitForError("[automation] starting the cable test", 10s)) << tailOf(app.standardError(), 4000);
    // The test's burst reaches the receiver over the link that streams, not a new one.
    EXPECT_TRUE(peer.waitUntil([&] { return peer.packetsReceived(MonitorPacketType::testData) > 0; }, 10s))
        << "the peer received no test data\npeer: " << peer.log() << "\n" << tailOf(app.standardError(), 4000);
    // The burst lasts about a second: wait until no more test data comes, then
    // the session has taken the burst's outcome without a failure.
    size_t seen = 0;
    auto quietSince = std::chrono::steady_clock::now();
    for (const auto until = quietSince + 10s; std::chrono::steady_clock::now() < until && !app.waitForExit(50ms);) {
        const size_t now = peer.packetsReceived(MonitorPacketType::testData);
        if (now != seen) {
            seen = now;
            quietSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quietSince > 500ms) {
            break;
        }
    }
    EXPECT_EQ(app.standardError().find("test failed:"), std::string::npos) << tailOf(app.standardError(), 4000);
    EXPECT_EQ(peer.connectionsSeen(), connectionsBefore)
        << "peer: " << peer.log() << "\n" << tailOf(app.standardError(), 4000);

    // The session streams on after the test: quitting still sends the receiver its teardown.
    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s)) << "the app outlived SIGTERM";
    EXPECT_TRUE(peer.waitUntil([&] { return peer.packetsReceived(MonitorPacketType::teardown) > 0; }, 2s))
        << "no teardown reached the peer\n" << tailOf(app.standardError(), 4000);
    screen.terminate();
}

}  // namespace
