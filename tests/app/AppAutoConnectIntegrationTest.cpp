// The `tarnwick` program connects to its saved iMac by itself: started without
// a URL or --connect in a network of the test's own where the Thunderbolt
// bridge "bridge0" is up (an XDomain peer in a sysfs the app alone sees),
// avahi-daemon publishes the receiver at the bridge's far end and the receiver
// peer listens there on 54321. The app's auto-connect finds the receiver over
// Bonjour on the bridge and goes to dial it; as the receiver was never paired,
// the pairing pre-check holds the dial for the person, so nothing reaches the peer.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Bytes.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/autoconnect/CableNetwork.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kControlPort = 54321;

// The app's settings in `home`: the saved Display known by its service name
// alone (no addresses to dial at once, so Bonjour must find it).
void writeSettings(const std::filesystem::path& home) {
    const auto previous = Environment::get("HOME");
    Environment::set("HOME", home.string());
    const auto file = HomePaths::preferences() / "app.tarnwick.Tarnwick.json";
    if (previous) Environment::set("HOME", *previous);
    std::filesystem::create_directories(file.parent_path());
    const std::string pair = "{\"identity\":\"service:Den\",\"service\":\"service:Den\"}";
    std::ofstream(file) << "{\n\t\"app.tarnwick.preferences.autoConnect.cable.v1\": {\n\t\t\"data\": \""
                        << base64Encode(bytesOf(pair)) << "\"\n\t}\n}\n";
}

std::string tail(const std::string& text) { return text.size() > 6000 ? text.substr(text.size() - 6000) : text; }

TEST(AppAutoConnect, TheAppFindsItsSavedReceiverOnTheBridgeByItself) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    CableNetwork cable;
    if (auto why = cable.start()) GTEST_SKIP() << *why;
    XvfbServer xvfb(4096, 2160);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus sessionBus;
    if (!sessionBus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";

    peer::ReceiverPeerConfig config;
    config.port = kControlPort;
    config.bindAddress = kCableIMacEnd;
    config.name = kCableReceiverName;
    config.displayProfile = peer::standInDisplayProfile({kCableReceiverName, 1920, 1080, 0});
    peer::ReceiverPeer receiver(std::move(config));
    ASSERT_TRUE(receiver.start()) << "the peer cannot listen on " << kCableIMacEnd << ":" << kControlPort;
    cable.publishReceiver(kControlPort);

    TempDir folder;
    const auto home = folder.path();
    writeSettings(home);
    // The app alone sees a sysfs Thunderbolt bus with the iMac's XDomain link.
    const std::string xdomain = "/sys/bus/thunderbolt/devices/0-1.1";
    const std::string script = "mount -t tmpfs tw-sysfs-bus /sys/bus && mkdir -p " + xdomain + " && printf '" +
                               "DEVTYPE=thunderbolt_xdomain\\n' > " + xdomain + "/uevent && printf '" +
                               kCablePeerUUID + "\\n' > " + xdomain + "/unique_id && exec " + appBinary().string();
    const std::map<std::string, std::string> environment{{"DISPLAY", xvfb.display()},
                                                         {"QT_QPA_PLATFORM", "xcb"},
                                                         {"DBUS_SESSION_BUS_ADDRESS", sessionBus.address()},
                                                         {"DBUS_SYSTEM_BUS_ADDRESS", cable.busAddress()}};
    AppProcess app(home, {"-m", "sh", "-c", script}, environment, "/usr/bin/unshare");
    ASSERT_TRUE(app.started());

    const std::string found = std::string("[autoconnect] Bonjour found the saved Display at ") + kCableIMacEnd +
                              " from " + kCableMacEnd;
    ASSERT_TRUE(app.waitForError(found, 30s)) << tail(app.standardError()) << "\n" << cable.daemonLog();
    EXPECT_TRUE(app.waitForError(std::string("[autoconnect] connecting to ") + kCableIMacEnd + " from " +
                                     kCableMacEnd + " (",
                                 5s))
        << tail(app.standardError());
    EXPECT_NE(app.standardError().find("[autoconnect] watching the cable (peers=1 bridgeActive=true"), std::string::npos)
        << tail(app.standardError());
    // Never paired: the pre-check keeps the dial for the person.
    EXPECT_TRUE(app.waitForError("[pairing] Pair with " + std::string(kCableIMacEnd) + " to connect securely.", 5s))
        << tail(app.standardError());
    EXPECT_FALSE(receiver.waitUntil([&] { return receiver.connectionsSeen() > 0; }, 2s))
        << "an unpaired receiver is not dialled unasked\n"
        << tail(app.standardError());

    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s)) << "the app outlived SIGTERM";
}

}  // namespace
