// The `tarnwick` program keeps the window layout of the receiver's display
// while it streams in Extend with window layouts on: a snapshot file named by
// the SHA-256 of the display's key appears in "Window layouts" of the data
// folder, owner-only, and reads back as a snapshot of the virtual display.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "builtin/TarnWindowLayout.hpp"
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

void writeSettings(const std::filesystem::path& home) {
    const auto folder = home / ".config" / "tarnwick";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "app.tarnwick.Tarnwick.json") << R"({
	"app.tarnwick.preferences.loopbackReceiver": {"bool": true},
	"app.tarnwick.preferences.pairing": {"bool": false},
	"app.tarnwick.preferences.displayMode": {"string": "extend"},
	"app.tarnwick.preferences.restoreWindows": {"bool": true}
}
)";
}

std::optional<std::filesystem::path> layoutFile(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".json") return entry.path();
    return std::nullopt;
}

std::string tail(const std::string& text) { return text.size() > 4000 ? text.substr(text.size() - 4000) : text; }

TEST(AppWindowLayout, TheAppStreamingInExtendKeepsTheReceiverDisplaysLayoutFile) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    XvfbServer xvfb(8192, 4096);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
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
    writeSettings(home);
    const auto layouts = home / ".local" / "share" / "tarnwick" / "Window layouts";
    AppProcess app(home,
                   {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network",
                    "--retry", "1"},
                   {{"DISPLAY", xvfb.display()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(app.started());

    std::optional<std::filesystem::path> file;
    for (const auto end = std::chrono::steady_clock::now() + 30s;
         !(file = layoutFile(layouts)) && std::chrono::steady_clock::now() < end && !app.waitForExit(100ms);) {
    }
    ASSERT_TRUE(file) << "no layout file in " << layouts << "\n" << tail(app.standardError());
    EXPECT_TRUE(std::regex_match(file->filename().string(), std::regex("[0-9a-f]{64}\\.json")));
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(*file).permissions() & perms::all, perms::owner_read | perms::owner_write);
    EXPECT_EQ(std::filesystem::status(layouts).permissions() & perms::all, perms::owner_all);
    std::ifstream in(*file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto snapshot = TarnWindowLayout::load(text);
    ASSERT_TRUE(snapshot) << text;
    EXPECT_GT(snapshot->display.x, 0) << "the virtual display stands beside the screen: " << text;
    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s));
    screen.terminate();
}

}  // namespace
