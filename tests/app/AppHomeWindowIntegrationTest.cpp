// The `tarnwick` program's home window under Xvfb while it streams to the
// receiver peer: the columns meet at the handle 219 from the left, the iMac's
// group stands open with its six pages, the garden corner shows its scene,
// and after two pages Ctrl+[ brings back the first; on the connection page
// the toolbar's key stops the stream.

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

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

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::filesystem::path artifacts() {
    const std::filesystem::path folder = std::filesystem::path(TARNWICK_TEST_ARTIFACTS) / "home";
    std::filesystem::create_directories(folder);
    return folder;
}

QImage shoot(const std::string& display, xcb_window_t window, const char* name) {
    const auto file = artifacts() / name;
    run("import -display " + display + " -window " + std::to_string(window) + " " + file.string() + " 2>/dev/null");
    return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

// The pixels of a region, to compare two pictures of the same place.
QImage region(const QImage& image, const QRect& rect) { return image.copy(rect); }

int darkPixels(const QImage& image, const QRect& rect) {
    int dark = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) dark += qGray(image.pixel(x, y)) < 120;
    return dark;
}

std::string tail(const std::string& text) { return text.size() > 3000 ? text.substr(text.size() - 3000) : text; }

TEST(AppHomeWindow, TheLiveWindowsColumnsGroupGardenAndHistory) {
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
    const QImage live = shoot(xvfb.display(), *window, "live.png");
    ASSERT_FALSE(live.isNull());

    // The handle between the sidebar's colour and the window's.
    const int y = live.height() - 200;
    const QRgb sidebar = live.pixel(210, y), handle = live.pixel(219, y), pane = live.pixel(230, y);
    EXPECT_NE(sidebar, pane);
    EXPECT_NE(handle, sidebar);
    EXPECT_NE(handle, pane);
    // The group is open: the connection page's row (the sixth) has its words.
    // The rows sit where a 720-tall window puts them (menu bar included).
    const int menuBar = live.height() - 720;
    EXPECT_GT(darkPixels(live, QRect(60, menuBar + 340, 70, 16)), 20);
    // The garden corner holds a picture, not the plain sidebar.
    std::set<QRgb> colours;
    for (int gy = live.height() - 140; gy < live.height() - 70; gy += 3)
        for (int gx = 15; gx < 205; gx += 3) colours.insert(live.pixel(gx, gy));
    EXPECT_GT(colours.size(), 10u);

    // Sound, then Camera; Ctrl+[ returns to Sound.
    const QRect heading(280, menuBar + 10, 400, 40);
    ASSERT_TRUE(person.clickIn(*window, 85, menuBar + 236));
    std::this_thread::sleep_for(500ms);
    const QImage sound = shoot(xvfb.display(), *window, "sound.png");
    ASSERT_TRUE(person.clickIn(*window, 85, menuBar + 292));
    std::this_thread::sleep_for(500ms);
    const QImage camera = shoot(xvfb.display(), *window, "camera.png");
    EXPECT_NE(region(sound, heading), region(camera, heading));
    ASSERT_TRUE(person.pressWithControlIn(*window, 0x5b));  // bracketleft
    std::this_thread::sleep_for(500ms);
    const QImage back = shoot(xvfb.display(), *window, "back.png");
    EXPECT_EQ(region(back, heading), region(sound, heading));
    // The keyboard page of the live iMac.
    ASSERT_TRUE(person.clickIn(*window, 85, menuBar + 264));
    std::this_thread::sleep_for(1500ms);  // the sound page has left, the keyboard page risen
    const QImage keyboard = shoot(xvfb.display(), *window, "keyboard.png");
    EXPECT_NE(region(keyboard, heading), region(back, heading));

    // The connection page of the live iMac, and the toolbar's key at the
    // trailing end, which reads Disconnect and stops the stream.
    ASSERT_TRUE(person.clickIn(*window, 85, menuBar + 348));
    std::this_thread::sleep_for(500ms);
    const QImage connection = shoot(xvfb.display(), *window, "connection.png");
    EXPECT_NE(region(connection, heading), region(back, heading));
    const QRect key(connection.width() - 100, menuBar + 36, 88, 18);
    EXPECT_GT(darkPixels(connection, key), 20) << "the key shows its label";
    ASSERT_TRUE(person.clickIn(*window, connection.width() - 50, menuBar + 45));
    EXPECT_TRUE(app.waitForError("connect: teardown reason=sender_user_stop", 10s)) << tail(app.standardError());
    std::this_thread::sleep_for(500ms);
    shoot(xvfb.display(), *window, "stopped.png");

    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s)) << "the app outlived SIGTERM";
}

}  // namespace
