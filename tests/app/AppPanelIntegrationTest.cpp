// The panel's reading of a session in the running `tarnwick`, streaming to the
// receiver peer on a private Xvfb as scripts/run starts it: the session reads
// connecting until the first picture, then streaming with the date its stream
// started, and a person's stop tears it down and brings it back to idle.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

void writeLoopbackSettings(const std::filesystem::path& home) {
    const auto folder = home / ".config" / "tarnwick";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "app.tarnwick.Tarnwick.json")
        << "{\n\t\"app.tarnwick.preferences.loopbackReceiver\": {\n\t\t\"bool\": true\n\t},\n"
           "\t\"app.tarnwick.preferences.pairing\": {\n\t\t\"bool\": false\n\t}\n}\n";
}

std::string lastLines(const std::string& text, size_t count = 40) {
    size_t at = text.size();
    for (size_t n = 0; n < count && at > 0; ++n) at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at);
}

TEST(AppPanel, ASessionReadsConnectingThenStreamingThenIdle) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    XvfbServer xvfb(8192, 4096);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    TempDir folder;
    AppProcess screen(folder.path(), {"1920x1080"}, {{"DISPLAY", xvfb.display()}}, TARNWICK_SCREEN_SIZE_TOOL);
    const auto sized = std::chrono::steady_clock::now() + 10s;
    while (screen.standardOutput().find("screen 1920x1080") == std::string::npos &&
           std::chrono::steady_clock::now() < sized && !screen.waitForExit(20ms)) {
    }
    ASSERT_NE(screen.standardOutput().find("screen 1920x1080"), std::string::npos) << screen.standardError();

    peer::ReceiverPeerConfig config;
    config.port = 54321;
    config.speaksPairing = false;
    config.displayProfile = peer::standInDisplayProfile({"Loopback peer", 1920, 1080, 0});
    peer::ReceiverPeer peer(std::move(config));
    ASSERT_TRUE(peer.start());
    writeLoopbackSettings(folder.path());
    AppProcess app(folder.path(),
                   {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network",
                    "--retry", "1"},
                   {{"DISPLAY", xvfb.display()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(app.started());

    ASSERT_TRUE(app.waitForError("is streaming, streaming since", 30s)) << lastLines(app.standardError());
    const std::string log = app.standardError();
    const std::regex streaming(R"(\[panel\] session ([0-9A-Fa-f-]+) is streaming, streaming since [0-9.]+)");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(log, found, streaming));
    const std::string id = found[1];
    const auto connecting = log.find("[panel] session " + id + " is connecting");
    ASSERT_NE(connecting, std::string::npos) << "connecting before the first picture";
    EXPECT_LT(connecting, log.find("[panel] session " + id + " is streaming"));
    EXPECT_EQ(log.find("[panel] session " + id + " is problem"), std::string::npos);

    // Quit stops every session as the person's stop does.
    app.terminate();
    EXPECT_TRUE(app.waitForExit(10s));
    const std::string after = app.standardError();
    EXPECT_NE(after.find("connect: teardown reason=sender_user_stop connected=true streaming=true"), std::string::npos)
        << lastLines(after);
    EXPECT_NE(after.find("[panel] session " + id + " is idle", connecting), std::string::npos) << lastLines(after);
    screen.terminate();
}

}  // namespace
