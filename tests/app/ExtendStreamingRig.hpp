#pragma once
// The `tarnwick` program streaming in Extend to the receiver peer, as the app
// tests need it: a private Xvfb whose screen is 1920 × 1080 (or another size)
// with room beside it, a private session bus, a temporary home with the
// loopback receiver, pairing off, Extend (or another mode, or none) and the
// given settings, and the peer on 127.0.0.1:54321 (call it from a process
// already in its own network).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick::testing {

// On another private X server of the same shape (started(), failure(),
// display()) where a test needs what Xvfb lacks; the member keeps the name
// of the Xvfb most tests run on.
template <class XServer>
struct ExtendStreamingRigOn {
    XServer xvfb{8192, 4096};
    PrivateDBus bus;
    TempDir folder;
    std::unique_ptr<AppProcess> screen;
    std::unique_ptr<peer::ReceiverPeer> peer;
    std::unique_ptr<AppProcess> app;
    // The receiver app's log the peer sends when asked; none: it does not answer.
    std::optional<std::string> receiverLog;
    // The peer reports its presentation every half second while pictures arrive.
    bool presentFeedback = false;
    // The receiver's display as the peer describes it.
    peer::StandInDisplay display{"Loopback peer", 1280, 800, 0};
    // This computer's screen, and the display mode the settings hold (none:
    // the app's own default, Mirror).
    std::string screenSize = "1920x1080";
    std::optional<std::string> displayMode = "extend";
    // More of the app's options after the connect's own (a capture preset, …).
    std::vector<std::string> moreArguments;

    // Empty when the machine lacks what the rig needs; otherwise why not.
    std::string skipReason() const {
        if (!xvfb.started()) return xvfb.failure();
        if (!bus.ok()) return "no private session bus (dbus-daemon)";
        return {};
    }

    // Sizes the screen, starts the peer and the app (without `launch`, only
    // the rest: launchApp() starts it); `settings` are more
    // "key": {"type": value} lines of the settings file.
    void start(const std::string& settings, std::map<std::string, std::string> environment = {}, bool launch = true) {
        using namespace std::chrono_literals;
        const std::filesystem::path home = folder.path();
        screen = std::make_unique<AppProcess>(home, std::vector<std::string>{screenSize},
                                              std::map<std::string, std::string>{{"DISPLAY", xvfb.display()}},
                                              screenSizeTool());
        ASSERT_TRUE(screen->waitForOutput("screen " + screenSize)) << screen->standardError();
        peer::ReceiverPeerConfig config;
        config.port = 54321;
        config.speaksPairing = false;
        config.displayProfile = peer::standInDisplayProfile(display);
        config.diagnosticsLog = receiverLog;
        config.presentFeedback = presentFeedback;
        peer = std::make_unique<peer::ReceiverPeer>(std::move(config));
        ASSERT_TRUE(peer->start());
        const auto folder = home / ".config" / "tarnwick";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "app.tarnwick.Tarnwick.json")
            << "{\n\t\"app.tarnwick.preferences.loopbackReceiver\": {\"bool\": true},\n"
               "\t\"app.tarnwick.preferences.pairing\": {\"bool\": false}"
            << (displayMode ? ",\n\t\"app.tarnwick.preferences.displayMode\": {\"string\": \"" + *displayMode + "\"}"
                            : std::string())
            << (settings.empty() ? "" : ",\n") << settings << "\n}\n";
        environment.try_emplace("DISPLAY", xvfb.display());
        environment.try_emplace("DBUS_SESSION_BUS_ADDRESS", bus.address());
        environment_ = std::move(environment);
        if (launch) launchApp();
    }

    // Starts the app (again, after it ended) with the home and environment of start().
    void launchApp() {
        std::vector<std::string> arguments{"--connect", "--receiver", "127.0.0.1", "--localip",
                                           "127.0.0.1", "--transport", "network", "--retry", "1"};
        arguments.insert(arguments.end(), moreArguments.begin(), moreArguments.end());
        app = std::make_unique<AppProcess>(folder.path(), arguments, environment_);
        ASSERT_TRUE(app->started());
    }

    std::string tail() const {
        const std::string text = app ? app->standardError() : std::string();
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }

    std::map<std::string, std::string> environment_;  // the app's, as start() made it

    ~ExtendStreamingRigOn() {
        if (app) {
            app->terminate();
            app->waitForExit(std::chrono::seconds(5));
        }
        if (screen) screen->terminate();
    }
};

using ExtendStreamingRig = ExtendStreamingRigOn<XvfbServer>;

// The settings line of saved sessions in Extend, one to each receiver address, in order.
inline std::string savedExtendSessions(const std::vector<std::string>& addresses) {
    nlohmann::json records = nlohmann::json::array();
    for (const auto& address : addresses)
        records.push_back({{"transportKind", "networkLink"}, {"localInterfaceIP", "127.0.0.1"},
                           {"receiverIP", address},          {"selectedReceiverID", ""},
                           {"capturePreset", "standard1440p"}, {"captureSource", "extendedDesktop"},
                           {"audioEnabled", false},          {"brightness", 1.0},
                           {"inputGestureMode", "native"}});
    return "\t\"app.tarnwick.preferences.sessions.v1\": {\"data\": \"" + base64Encode(bytesOf(records.dump())) + "\"}";
}

}  // namespace tarnwick::testing
