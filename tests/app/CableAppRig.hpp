#pragma once
// The `tarnwick` program on the auto-connect tests' cable network: in a
// network of the test's own the Thunderbolt bridge "bridge0" is up (an
// XDomain peer in a sysfs the app alone sees), avahi-daemon publishes the
// receiver at the bridge's far end and the receiver peer listens there on
// 54321, in the iMac's own network. A private Xvfb and session bus carry the
// app; the pairing keys' Secret Service is started on demand. Call it from a
// process already in its own network (enterPrivateNetwork).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/PrivateKeyring.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/autoconnect/CableNetwork.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick::testing {

// The receiver peer "Den" as it listens at the iMac's end of the cable, pairing on.
inline peer::ReceiverPeerConfig cableReceiverConfig() {
    peer::ReceiverPeerConfig config;
    config.port = kControlPort;
    config.bindAddress = kCableIMacEnd;
    config.name = kCableReceiverName;
    config.displayProfile = peer::standInDisplayProfile({kCableReceiverName, 1920, 1080, 2});
    return config;
}

struct CableAppRig {
    CableNetwork cable;
    std::unique_ptr<XvfbServer> xvfb;
    PrivateDBus sessionBus;
    std::unique_ptr<peer::ReceiverPeer> receiver;
    TempDir folder;
    std::unique_ptr<PrivateKeyring> keyring;
    std::unique_ptr<AppProcess> screen;

    // The cable, the X server, the bus and the receiver peer listening at the
    // iMac's end and published there; empty once they run, otherwise why not
    // (a reason to skip; a fault of the rig is also added as a failure).
    std::string start() {
        if (auto why = cable.start()) return *why;
        xvfb = std::make_unique<XvfbServer>(8192, 4096);
        if (!xvfb->started()) return xvfb->failure();
        if (!sessionBus.ok()) return "no private session bus (dbus-daemon)";
        receiver = std::make_unique<peer::ReceiverPeer>(cableReceiverConfig());
        bool listening = false;
        if (!cable.inIMacNetwork([&] { listening = receiver->start().has_value(); }) || !listening)
            return failed(std::string("the peer cannot listen on ") + kCableIMacEnd + ":" + std::to_string(kControlPort));
        cable.publishReceiver(kControlPort);
        return {};
    }

    // The pairing keys' Secret Service, unlocked, on the app's session bus, and
    // the X screen at 1920 × 1080 with the rest of the server's size free for
    // the virtual display; empty once both are there, otherwise why not (as above).
    std::string prepareForPairing() {
        keyring = std::make_unique<PrivateKeyring>(folder.path(), sessionBus.address());
        if (!keyring->failure().empty()) return keyring->failure();
        screen = std::make_unique<AppProcess>(folder.path(), std::vector<std::string>{"1920x1080"},
                                              std::map<std::string, std::string>{{"DISPLAY", xvfb->display()}},
                                              screenSizeTool());
        if (!screen->waitForOutput("screen 1920x1080"))
            return failed("the screen cannot be sized: " + screen->standardError());
        return {};
    }

    // The app's settings: the saved Display known by its service name alone
    // (no addresses to dial at once, so Bonjour must find it).
    void writeSavedDisplay() const {
        const auto previous = Environment::get("HOME");
        Environment::set("HOME", folder.path().string());
        const auto file = HomePaths::preferences() / "app.tarnwick.Tarnwick.json";
        if (previous) Environment::set("HOME", *previous);
        std::filesystem::create_directories(file.parent_path());
        const std::string pair = "{\"identity\":\"service:Den\",\"service\":\"service:Den\"}";
        std::ofstream(file) << "{\n\t\"app.tarnwick.preferences.autoConnect.cable.v1\": {\n\t\t\"data\": \""
                            << base64Encode(bytesOf(pair)) << "\"\n\t}\n}\n";
    }

    // The app with `arguments`, seeing a sysfs Thunderbolt bus with the iMac's XDomain link.
    std::unique_ptr<AppProcess> startApp(const std::string& arguments) const {
        const std::string xdomain = "/sys/bus/thunderbolt/devices/0-1.1";
        const std::string script = "mount -t tmpfs tw-sysfs-bus /sys/bus && mkdir -p " + xdomain +
                                   " && printf 'DEVTYPE=thunderbolt_xdomain\\n' > " + xdomain + "/uevent && printf '" +
                                   kCablePeerUUID + "\\n' > " + xdomain + "/unique_id && exec " +
                                   appBinary().string() + " " + arguments;
        const std::map<std::string, std::string> environment{{"DISPLAY", xvfb->display()},
                                                             {"QT_QPA_PLATFORM", "xcb"},
                                                             {"DBUS_SESSION_BUS_ADDRESS", sessionBus.address()},
                                                             {"DBUS_SYSTEM_BUS_ADDRESS", cable.busAddress()}};
        return std::make_unique<AppProcess>(folder.path(), std::vector<std::string>{"-m", "sh", "-c", script},
                                            environment, "/usr/bin/unshare");
    }

    // The person confirms the code on the setup walk's pairing page (Return)
    // and the picture reaches the receiver; empty then, otherwise what went wrong.
    std::string confirmPairing(AppProcess& app) {
        using namespace std::chrono_literals;
        Person person(xvfb->display());
        if (!person.ok()) return "the person cannot reach the X server";
        std::optional<xcb_window_t> window;
        for (auto until = std::chrono::steady_clock::now() + 30s; !window && std::chrono::steady_clock::now() < until;) {
            if (app.standardError().find("[setup] the walk shows the code to compare") != std::string::npos)
                window = person.windowWithRole("mac-setup");
            if (!window && app.waitForExit(100ms)) break;
        }
        if (!window)
            return "no walk showing the code among " + person.titles() + "\npeer: " + receiver->log() + "\n" +
                   tailOf(app.standardError(), 6000);
        if (!receiver->waitUntil([&] { return receiver->code().has_value(); }, 10s)) return "no code at the peer: " + receiver->log();
        if (!person.pressIn(*window, 0xff0d)) return "Return cannot be pressed";
        if (!receiver->waitUntil([&] { return receiver->picture().appliedPackets() > 0; }, 30s))
            return "no picture after the pairing\npeer: " + receiver->log() + "\n" + tailOf(app.standardError(), 6000);
        return {};
    }

private:
    static std::string failed(const std::string& why) {
        ADD_FAILURE() << why;
        return why;
    }
};

}  // namespace tarnwick::testing
