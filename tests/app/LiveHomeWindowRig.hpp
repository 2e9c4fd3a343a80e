#pragma once
// The `tarnwick` program's home window as the live home tests need it: a
// private Xvfb whose screen the screen-size tool makes 1280 × 800, a private
// session bus, the receiver peer on 127.0.0.1:54321 (no pairing, a 1920 × 1080
// display), a temporary home whose settings file has the loopback receiver,
// pairing off and the first run done, and the app connecting over the network
// on the X server; `start` returns once pictures reach the peer and the home
// window is mapped. Pictures of the window go to test-artifacts/home. Call it
// from a process already in its own network.

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "tests/app/AppProcess.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick::testing {

// On another private X server of the same shape (started(), failure(),
// display()) where a test needs what Xvfb lacks, of another largest size;
// the member keeps the name of the Xvfb most tests run on.
template <class XServer, int ServerWidth = 4096, int ServerHeight = 2048>
struct LiveHomeWindowRigOn {
    XServer xvfb{ServerWidth, ServerHeight};
    PrivateDBus bus;
    TempDir folder;
    std::unique_ptr<AppProcess> screen;
    std::unique_ptr<peer::ReceiverPeer> peer;
    std::unique_ptr<AppProcess> app;
    std::unique_ptr<Person> person;
    std::optional<xcb_window_t> window;
    std::map<std::string, std::string> environment_;  // the app's, as `start` made it
    // The copy of the app that `launchApp` starts: the build tree's unless a test names another.
    std::filesystem::path program = appBinary();
    // Runs once the screen is sized and the peer listens, before the app starts
    // (another screen lit beside this one, say); a fatal failure in it stops `start`.
    std::function<void()> beforeLaunch;

    // Empty when the machine has what the rig needs; otherwise why not.
    std::string skipReason() const {
        if (!hasProgram("import")) return "ImageMagick's import is not installed";
        if (!xvfb.started()) return xvfb.failure();
        if (!bus.ok()) return "no private session bus (dbus-daemon)";
        return {};
    }

    // Sizes the screen, starts the peer and the app with `settings` (more
    // entries of the settings file) and `environment` (more variables), and
    // waits for the stream and the window.
    void start(nlohmann::json settings = nlohmann::json::object(),
               std::map<std::string, std::string> environment = {}) {
        using namespace std::chrono_literals;
        const std::filesystem::path home = folder.path();
        screen = std::make_unique<AppProcess>(home, std::vector<std::string>{"1280x800"},
                                              std::map<std::string, std::string>{{"DISPLAY", xvfb.display()}},
                                              screenSizeTool());
        ASSERT_TRUE(screen->waitForOutput("screen 1280x800")) << screen->standardError();

        peer::ReceiverPeerConfig config;
        config.port = 54321;
        config.speaksPairing = false;
        config.displayProfile = peer::standInDisplayProfile({"Loopback peer", 1920, 1080, 0});
        peer = std::make_unique<peer::ReceiverPeer>(std::move(config));
        ASSERT_TRUE(peer->start()) << "the peer cannot listen on 127.0.0.1:54321";

        const auto settingsFolder = home / ".config" / "tarnwick";
        std::filesystem::create_directories(settingsFolder);
        settings["app.tarnwick.preferences.loopbackReceiver"] = {{"bool", true}};
        settings["app.tarnwick.preferences.pairing"] = {{"bool", false}};
        settings["app.tarnwick.preferences.firstRunDone"] = {{"bool", true}};
        std::ofstream(settingsFolder / "app.tarnwick.Tarnwick.json") << settings.dump(1, '\t');
        environment.insert({{"DISPLAY", xvfb.display()},
                            {"QT_QPA_PLATFORM", "xcb"},
                            {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
        environment_ = std::move(environment);
        if (beforeLaunch) beforeLaunch();
        if (::testing::Test::HasFatalFailure()) return;
        launchApp();
    }

    // Ends the app with SIGTERM and starts it again as `start` did; returns
    // once it streams again and its home window is mapped.
    void restartApp() {
        using namespace std::chrono_literals;
        app->terminate();
        ASSERT_TRUE(app->waitForExit(10s)) << "the app outlived SIGTERM";
        launchApp();
    }

    // Sends SIGTERM and waits for the app to end.
    void endApp() {
        using namespace std::chrono_literals;
        app->terminate();
        ASSERT_TRUE(app->waitForExit(10s)) << "the app outlived SIGTERM";
    }

    // Starts the app again after endApp.
    void launchApp() {
        using namespace std::chrono_literals;
        const std::size_t connections = peer->connectionsSeen();
        const std::size_t applied = peer->picture().appliedPackets();
        app = std::make_unique<AppProcess>(folder.path(),
                                           std::vector<std::string>{"--connect", "--receiver", "127.0.0.1", "--localip",
                                                                    "127.0.0.1", "--transport", "network", "--retry", "1"},
                                           environment_, program);
        ASSERT_TRUE(app->started());
        ASSERT_TRUE(peer->waitUntil(
            [&] { return peer->connectionsSeen() > connections && peer->picture().appliedPackets() > applied; }, 30s))
            << "nothing streamed\n" << tail();

        if (!person) person = std::make_unique<Person>(xvfb.display());
        ASSERT_TRUE(person->ok());
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!(window = person->windowWithRole("main")) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(window) << person->titles();
        std::this_thread::sleep_for(1s);  // the group's opening is over
    }

    // The window's picture, kept as `name`; null when it could not be taken.
    QImage shoot(const char* name) const {
        const std::filesystem::path shots = testArtifacts("home");
        std::filesystem::create_directories(shots);
        const auto file = shots / name;
        const std::string command = "import -display " + xvfb.display() + " -window " + std::to_string(*window) + " " +
                                    file.string() + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) return QImage();
        return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
    }

    // The window's own top in a picture: the rows sit where a 720-tall window
    // puts them, below the menu bar.
    static int menuBar(const QImage& shot) { return shot.height() - 720; }

    std::string tail() const {
        const std::string text = app ? app->standardError() : std::string();
        return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
    }

    ~LiveHomeWindowRigOn() {
        if (app) {
            app->terminate();
            app->waitForExit(std::chrono::seconds(5));
        }
        if (screen) screen->terminate();
    }
};

using LiveHomeWindowRig = LiveHomeWindowRigOn<XvfbServer>;

}  // namespace tarnwick::testing
