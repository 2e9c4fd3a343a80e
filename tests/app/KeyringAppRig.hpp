#pragma once
// The `tarnwick` program with its pairing keys at hand, as the app tests of a
// pairing need it: a private Xvfb (or another X server of the same shape)
// whose screen is 1920 × 1080 with room beside it, a private session bus with
// gnome-keyring unlocked on it (the Secret Service the app keeps its keys in)
// and a temporary home with the given settings (call it from a process
// already in its own network).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/AppProcess.hpp"
#include "tests/app/PrivateKeyring.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick::testing {

template <class XServer>
struct KeyringAppRigOn {
    XServer xvfb{8192, 4096};
    PrivateDBus bus;
    TempDir folder;
    std::unique_ptr<AppProcess> keyring;
    std::unique_ptr<AppProcess> screen;
    std::unique_ptr<AppProcess> app;

    // Starts the keyring; empty when the machine has all the rig needs, otherwise why not.
    std::string prepare() {
        if (!xvfb.started()) return xvfb.failure();
        if (!bus.ok()) return "no private session bus (dbus-daemon)";
        for (const char* program : {"gnome-keyring-daemon", "dbus-send"})
            if (!hasProgram(program)) return std::string("no ") + program + " for the pairing keys";
        std::ofstream(folder.path() / "keyring-password") << "secret";
        keyring = std::make_unique<AppProcess>(
            folder.path(),
            std::vector<std::string>{"-c", "exec gnome-keyring-daemon --foreground --unlock --components=secrets < '" +
                                               (folder.path() / "keyring-password").string() + "'"},
            std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}, "/bin/sh");
        using namespace std::chrono_literals;
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            if (hasSecretService(bus.address())) return {};
            if (keyring->waitForExit(100ms)) break;
        }
        return "no private keyring: " + keyring->standardError();
    }

    // Sizes the screen, writes `settings` ("key": {"type": value} lines) and
    // starts the app with `arguments` on the X server and the bus.
    void start(std::vector<std::string> arguments, const std::string& settings) {
        const std::filesystem::path home = folder.path();
        screen = std::make_unique<AppProcess>(home, std::vector<std::string>{"1920x1080"},
                                              std::map<std::string, std::string>{{"DISPLAY", xvfb.display()}},
                                              screenSizeTool());
        ASSERT_TRUE(screen->waitForOutput("screen 1920x1080")) << screen->standardError();
        const auto settingsFolder = home / ".config" / "tarnwick";
        std::filesystem::create_directories(settingsFolder);
        std::ofstream(settingsFolder / "app.tarnwick.Tarnwick.json") << "{\n" << settings << "\n}\n";
        launch(std::move(arguments));
    }

    // Starts the app (again, after it ended) with `arguments` in the same home.
    void launch(std::vector<std::string> arguments) {
        app = std::make_unique<AppProcess>(folder.path(), std::move(arguments),
                                           std::map<std::string, std::string>{{"DISPLAY", xvfb.display()},
                                                                              {"QT_QPA_PLATFORM", "xcb"},
                                                                              {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
        ASSERT_TRUE(app->started());
    }

    std::string tail() const {
        const std::string text = app ? app->standardError() : std::string();
        return text.size() > 5000 ? text.substr(text.size() - 5000) : text;
    }

    ~KeyringAppRigOn() {
        if (app) {
            app->terminate();
            app->waitForExit(std::chrono::seconds(10));
        }
        if (screen) screen->terminate();
    }
};

using KeyringAppRig = KeyringAppRigOn<XvfbServer>;

}  // namespace tarnwick::testing
