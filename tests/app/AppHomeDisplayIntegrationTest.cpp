// The `tarnwick` program's display page under Xvfb while it streams to the
// receiver peer, which names no model: the page's header reads the live line
// for an unknown iMac with the capture preset's size and the display's
// refresh, and the page is kept as a picture.

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kControlPort = 54321;  // the receiver's control port

std::string tail(const std::string& text) { return text.size() > 3000 ? text.substr(text.size() - 3000) : text; }

std::string escaped(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

TEST(AppHomeDisplay, TheLiveHeaderNamesThePresetsSizeAndRefreshOfAnUnknownIMac) {
    if (!hasProgram("import")) GTEST_SKIP() << "ImageMagick's import is not installed";
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    XvfbServer xvfb(4096, 2048);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    TempDir folder;
    AppProcess screen(folder.path(), {"1280x800"}, {{"DISPLAY", xvfb.display()}}, TARNWICK_SCREEN_SIZE_TOOL);
    ASSERT_TRUE(screen.waitForOutput("screen 1280x800")) << screen.standardError();

    peer::ReceiverPeerConfig config;
    config.port = kControlPort;
    config.speaksPairing = false;
    config.displayProfile = peer::standInDisplayProfile({"Loopback peer", 1920, 1080, 0});
    peer::ReceiverPeer peer(std::move(config));
    ASSERT_TRUE(peer.start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;

    const auto settings = folder.path() / ".config" / "tarnwick";
    std::filesystem::create_directories(settings);
    std::ofstream(settings / "app.tarnwick.Tarnwick.json")
        << nlohmann::json{{"app.tarnwick.preferences.loopbackReceiver", {{"bool", true}}},
                          {"app.tarnwick.preferences.pairing", {{"bool", false}}},
                          {"app.tarnwick.preferences.firstRunDone", {{"bool", true}}}}
               .dump(1, '\t');
    AppProcess app(folder.path(),
                   {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network",
                    "--retry", "1"},
                   {{"DISPLAY", xvfb.display()},
                    {"QT_QPA_PLATFORM", "xcb"},
                    {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(peer.waitUntil([&] { return peer.picture().appliedPackets() > 0; }, 30s))
        << "nothing streamed\n" << tail(app.standardError());

    Person person(xvfb.display());
    ASSERT_TRUE(person.ok());
    std::optional<xcb_window_t> window;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!(window = person.windowTitled("Tarnwick")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(window) << person.titles();
    std::this_thread::sleep_for(1s);  // the group's opening is over
    const auto shots = std::filesystem::path(TARNWICK_TEST_ARTIFACTS) / "home";
    std::filesystem::create_directories(shots);
    auto shoot = [&](const char* name) {
        const auto file = shots / name;
        const int status = std::system(("import -display " + xvfb.display() + " -window " + std::to_string(*window) +
                                        " " + file.string() + " 2>/dev/null")
                                           .c_str());
        return status == 0 ? QImage(QString::fromStdString(file.string())) : QImage();
    };
    const QImage before = shoot("display-before.png");
    ASSERT_FALSE(before.isNull());
    // The iMac's group stands open: its first page is the display page. The
    // rows sit where a 720-tall window puts them (menu bar included).
    const int menuBar = before.height() - 720;
    ASSERT_TRUE(person.clickIn(*window, 85, menuBar + 208));

    // The unknown iMac's line with the size and refresh filled in.
    const std::string filled = LocalizationStore::shared().text(
        "sender.home.showing_unknown", DisplaySenderLanguage::english,
        {{"model", ""}, {"width", "WIDTH"}, {"height", "HEIGHT"}, {"hertz", "HERTZ"}});
    std::string pattern = "display header: " + escaped(filled);
    pattern = std::regex_replace(pattern, std::regex("WIDTH"), "(2560|3200|3840|4096|5120)");
    pattern = std::regex_replace(pattern, std::regex("HEIGHT"), "(1440|1800|2160|2304|2880)");
    pattern = std::regex_replace(pattern, std::regex("HERTZ"), "([0-9]+)");
    const std::regex line(pattern);
    std::smatch match;
    std::string log;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        log = app.standardError();
        if (std::regex_search(log, match, line)) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(match.empty()) << "no live header line\n" << tail(log);
    EXPECT_EQ(match[1].str() + "x" + match[2].str(), "2560x1440") << "the session's preset is standard1440p";
    const int hertz = std::stoi(match[3].str());
    EXPECT_TRUE(hertz >= 1 && hertz <= 240) << hertz;

    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(shoot("display-live.png").isNull());

    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s)) << "the app outlived SIGTERM";
}

}  // namespace
