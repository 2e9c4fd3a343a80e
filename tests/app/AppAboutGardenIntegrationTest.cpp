// The `tarnwick` program's about window under Xvfb: with a stored garden of
// ten hours of sunlight it shows the plant in the garden's frame, and while a
// session streams to the receiver peer its garden stays still.

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/StoredSettings.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// A fixed-offset zone in which it is now about noon, so that the garden shows its day.
std::string noonZone() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    const int offset = 12 - utc.tm_hour;  // -11 ... 12
    if (offset == 0) return "Etc/GMT";
    return offset > 0 ? "Etc/GMT-" + std::to_string(offset) : "Etc/GMT+" + std::to_string(-offset);
}

// The id of the about window on `display`, once it is mapped.
std::optional<std::string> aboutWindow(const std::string& display, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string tree = commandOutput("xwininfo -display " + display + " -root -tree 2>/dev/null");
        const size_t at = tree.find("\"About Tarnwick\"");
        if (at != std::string::npos) {
            const size_t start = tree.rfind("0x", at);
            if (start != std::string::npos) return tree.substr(start, tree.find(' ', start) - start);
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

QImage shootAboutWindow(const std::string& display, const std::string& window, const std::filesystem::path& file) {
    commandOutput("import -display " + display + " -window " + window + " " + file.string() + " 2>/dev/null");
    return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

std::filesystem::path gardenArtifacts() {
    const std::filesystem::path folder = testArtifacts("garden");
    std::filesystem::create_directories(folder);
    return folder;
}

// The garden's frame in a picture of the about window: its top row (the first
// sky pixel in a column right of the icon and left of the far hill) and its height.
struct GardenPlace {
    int top = -1;
    int height = 0;
};
GardenPlace gardenIn(const QImage& about) {
    const int column = about.width() * 3 / 4;
    for (int y = 0; y < about.height(); ++y) {
        const QRgb p = about.pixel(column, y);
        if (qRed(p) > 200 && qRed(p) - qBlue(p) > 30) return {y, int((about.width() - 48) * 116.0 / 230.0)};
    }
    return {};
}

// Dark pixels above the ground line in the middle of the garden: the plant.
int plantPixels(const QImage& about, const GardenPlace& garden) {
    int dark = 0;
    const int ground = garden.top + int(0.66 * garden.height) - 3;
    for (int y = garden.top + 4; y < ground; ++y) {
        for (int x = about.width() / 2 - 14; x <= about.width() / 2 + 14; ++x) {
            const QRgb p = about.pixel(x, y);
            dark += qRed(p) + qGreen(p) + qBlue(p) < 250;
        }
    }
    return dark;
}

bool hasScreenTools() { return hasProgram("xwininfo") && hasProgram("import"); }

TEST(AppAboutGarden, TheAboutWindowShowsThePlantOfTheStoredGarden) {
    if (!hasScreenTools()) GTEST_SKIP() << "xwininfo or ImageMagick's import is not installed";
    // The X server joins the test's own network, so its clients reach it there.
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    XvfbServer xvfb(1600, 1000);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    TempDir folder;
    writeSettings(folder.path(), {{"app.tarnwick.preferences.garden.sunlightSeconds", number(36000)}});
    AppProcess app(folder.path(), {"tarnwick://about"},
                   {{"DISPLAY", xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"TZ", noonZone()},
                    {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(app.started());
    const auto window = aboutWindow(xvfb.display(), 20s);
    ASSERT_TRUE(window) << tailOf(app.standardError(), 3000);
    std::this_thread::sleep_for(2s);  // past the opening's glow
    const QImage about = shootAboutWindow(xvfb.display(), *window, gardenArtifacts() / "about-window.png");
    ASSERT_FALSE(about.isNull());
    const GardenPlace garden = gardenIn(about);
    ASSERT_GE(garden.top, 0) << "no garden sky in the about window";
    EXPECT_GT(plantPixels(about, garden), 6);
    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s));
}

TEST(AppAboutGarden, TheAboutGardenIsStillWhileASessionStreams) {
    if (!hasScreenTools()) GTEST_SKIP() << "xwininfo or ImageMagick's import is not installed";
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    XvfbServer xvfb(8192, 4096);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    TempDir folder;
    // The X screen at 1920 × 1080 with the rest of the server's size free for the virtual display.
    AppProcess screen(folder.path(), {"1920x1080"}, {{"DISPLAY", xvfb.display()}}, screenSizeTool());
    ASSERT_TRUE(screen.waitForOutput("screen 1920x1080")) << screen.standardError();

    peer::ReceiverPeerConfig config;
    config.port = kControlPort;
    config.speaksPairing = false;
    config.displayProfile = peer::standInDisplayProfile({"Loopback peer", 1920, 1080, 0});
    peer::ReceiverPeer peer(std::move(config));
    ASSERT_TRUE(peer.start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;

    writeSettings(folder.path(), {{"app.tarnwick.preferences.loopbackReceiver", boolean(true)},
                                  {"app.tarnwick.preferences.pairing", boolean(false)},
                                  {"app.tarnwick.preferences.garden.sunlightSeconds", number(36000)}});
    const std::map<std::string, std::string> environment{{"DISPLAY", xvfb.display()},
                                                         {"QT_QPA_PLATFORM", "xcb"},
                                                         {"TZ", noonZone()},
                                                         {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    AppProcess app(folder.path(),
                   {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network",
                    "--retry", "1"},
                   environment);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(peer.waitUntil([&] { return peer.picture().appliedPackets() > 0; }, 30s))
        << "nothing streamed\n" << tailOf(app.standardError(), 3000);

    // A second copy hands the address to the running one, which opens its about window.
    auto handOver = environment;
    handOver["TK_APP_LOCK_WAIT"] = "1";
    AppProcess second(folder.path(), {"tarnwick://about"}, handOver);
    EXPECT_EQ(second.waitForExit(10s), 0) << second.standardError();
    ASSERT_TRUE(app.waitForError("[window] the about window is open", 10s))
        << tailOf(app.standardError(), 3000) << "\nthe second copy:\n" << tailOf(second.standardError(), 3000);
    const auto window = aboutWindow(xvfb.display(), 10s);
    ASSERT_TRUE(window);
    // Within the 1.4 s a day's opening glow would play, were the garden not still.
    std::this_thread::sleep_for(200ms);
    const QImage first = shootAboutWindow(xvfb.display(), *window, gardenArtifacts() / "about-streaming-1.png");
    std::this_thread::sleep_for(1s);
    const QImage later = shootAboutWindow(xvfb.display(), *window, gardenArtifacts() / "about-streaming-2.png");
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first, later) << "the garden moved while a session streamed";
    EXPECT_GT(plantPixels(first, gardenIn(first)), 6);

    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s)) << "the app outlived SIGTERM";
}

}  // namespace
