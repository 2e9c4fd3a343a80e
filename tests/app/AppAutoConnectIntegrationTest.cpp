// The `tarnwick` program connects to its iMac by itself, in a network of the
// test's own where the Thunderbolt bridge "bridge0" is up (an XDomain peer in a
// sysfs the app alone sees), avahi-daemon publishes the receiver at the
// bridge's far end and the receiver peer listens there on 54321, in the
// iMac's own network. Started
// without a URL or --connect, the app finds its saved receiver over Bonjour
// and goes to dial it, but holds a dial to a receiver it never paired with;
// once the person has paired and streamed, a short drop of the link is
// reconnected by the app itself and the picture comes back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/PrivateKeyring.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/autoconnect/CableNetwork.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

class AppOnTheCable : public ::testing::Test {
protected:
    void SetUp() override {
        // The X server joins the test's own network, so its clients reach it there.
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        if (auto why = cable.start()) GTEST_SKIP() << *why;
        xvfb = std::make_unique<XvfbServer>(8192, 4096);
        if (!xvfb->started()) GTEST_SKIP() << xvfb->failure();
        if (!sessionBus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
        peer::ReceiverPeerConfig config;
        config.port = kControlPort;
        config.bindAddress = kCableIMacEnd;
        config.name = kCableReceiverName;
        config.displayProfile = peer::standInDisplayProfile({kCableReceiverName, 1920, 1080, 2});
        receiver = std::make_unique<peer::ReceiverPeer>(std::move(config));
        bool listening = false;
        ASSERT_TRUE(cable.inIMacNetwork([&] { listening = receiver->start().has_value(); }));
        ASSERT_TRUE(listening) << "the peer cannot listen on " << kCableIMacEnd << ":" << kControlPort;
        cable.publishReceiver(kControlPort);
    }

    // The app's settings: the saved Display known by its service name alone
    // (no addresses to dial at once, so Bonjour must find it).
    void writeSettings() const {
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

    CableNetwork cable;
    std::unique_ptr<XvfbServer> xvfb;
    PrivateDBus sessionBus;
    std::unique_ptr<peer::ReceiverPeer> receiver;
    TempDir folder;
};

TEST_F(AppOnTheCable, TheAppFindsItsSavedReceiverOnTheBridgeByItselfAndHoldsAnUnpairedDial) {
    writeSettings();
    auto app = startApp("");
    ASSERT_TRUE(app->started());

    const std::string found = std::string("[autoconnect] Bonjour found the saved Display at ") + kCableIMacEnd +
                              " from " + kCableMacEnd;
    ASSERT_TRUE(app->waitForError(found, 30s)) << tailOf(app->standardError(), 6000) << "\n" << cable.daemonLog();
    EXPECT_TRUE(app->waitForError(std::string("[autoconnect] connecting to ") + kCableIMacEnd + " from " +
                                      kCableMacEnd + " (",
                                  5s))
        << tailOf(app->standardError(), 6000);
    EXPECT_NE(app->standardError().find("[autoconnect] watching the cable (peers=1 bridgeActive=true"),
              std::string::npos)
        << tailOf(app->standardError(), 6000);
    // Never paired: the pre-check keeps the dial for the person, naming the
    // receiver by the name it was discovered under.
    EXPECT_TRUE(app->waitForError("[pairing] Pair with " + std::string(kCableReceiverName) + " to connect securely.", 5s))
        << tailOf(app->standardError(), 6000);
    EXPECT_FALSE(receiver->waitUntil([&] { return receiver->connectionsSeen() > 0; }, 2s))
        << "an unpaired receiver is not dialled unasked\n"
        << tailOf(app->standardError(), 6000);

    app->terminate();
    EXPECT_TRUE(app->waitForExit(5s)) << "the app outlived SIGTERM";
}

// Whether the session bus at `address` has a Secret Service.
TEST_F(AppOnTheCable, OncePairedAShortDropIsReconnectedByTheAppItselfAndThePictureReturns) {
    for (const char* program : {"gnome-keyring-daemon", "dbus-send"})
        if (!hasProgram(program)) GTEST_SKIP() << "no " << program << " for the pairing keys";
    // The pairing keys' Secret Service, unlocked, on the app's session bus.
    std::ofstream(folder.path() / "keyring-password") << "secret";
    AppProcess keyring(folder.path(),
                       {"-c", "exec gnome-keyring-daemon --foreground --unlock --components=secrets < '" +
                                  (folder.path() / "keyring-password").string() + "'"},
                       {{"DBUS_SESSION_BUS_ADDRESS", sessionBus.address()}}, "/bin/sh");
    bool keys = false;
    for (auto until = std::chrono::steady_clock::now() + 10s; !keys && std::chrono::steady_clock::now() < until;) {
        keys = hasSecretService(sessionBus.address());
        if (!keys && keyring.waitForExit(100ms)) break;
    }
    if (!keys) GTEST_SKIP() << "no private keyring: " << keyring.standardError();
    // The X screen at 1920 × 1080 with the rest of the server's size free for the virtual display.
    AppProcess screen(folder.path(), {"1920x1080"}, {{"DISPLAY", xvfb->display()}}, screenSizeTool());
    ASSERT_TRUE(screen.waitForOutput("screen 1920x1080")) << screen.standardError();

    // The person connects once over the bridge and confirms the pairing code.
    auto app = startApp(std::string("--connect --receiver ") + kCableIMacEnd + " --localip " + kCableMacEnd +
                        " --transport thunderbolt --retry 1");
    ASSERT_TRUE(app->started());
    Person person(xvfb->display());
    ASSERT_TRUE(person.ok());
    std::optional<xcb_window_t> window;
    for (auto until = std::chrono::steady_clock::now() + 30s; !window && std::chrono::steady_clock::now() < until;) {
        // The code shows on the setup walk's pairing page; Return answers that the codes match.
        if (app->standardError().find("[setup] the walk shows the code to compare") != std::string::npos)
            window = person.windowWithRole("mac-setup");
        if (!window && app->waitForExit(100ms)) break;
    }
    ASSERT_TRUE(window) << "no walk showing the code among " << person.titles() << "\npeer: " << receiver->log() << "\n"
                        << tailOf(app->standardError(), 6000);
    ASSERT_TRUE(receiver->waitUntil([&] { return receiver->code().has_value(); }, 10s)) << receiver->log();
    ASSERT_TRUE(person.pressIn(*window, 0xff0d));  // Return
    ASSERT_TRUE(receiver->waitUntil([&] { return receiver->picture().appliedPackets() > 0; }, 30s))
        << "no picture after the pairing\npeer: " << receiver->log() << "\n"
        << tailOf(app->standardError(), 6000);

    // The iMac's end drops for about three seconds, once auto-connect has
    // taken the cable in as up (it waits a second for a link to hold, and the
    // first picture can come sooner): a drop before that is no drop to it.
    ASSERT_TRUE(app->waitForError("[autoconnect] cable connected", 10s)) << tailOf(app->standardError(), 6000);
    const size_t connections = receiver->connectionsSeen();
    ASSERT_TRUE(cable.imacIp("link set imac0 down"));
    ASSERT_TRUE(app->waitForError("[autoconnect] cable disconnected", 10s)) << tailOf(app->standardError(), 6000);
    ASSERT_TRUE(cable.imacIp("link set imac0 up"));
    ASSERT_TRUE(app->waitForError("reconnecting immediately", 15s)) << tailOf(app->standardError(), 6000);
    EXPECT_NE(app->standardError().find("[autoconnect] stream/session interrupted by link flap ("), std::string::npos)
        << tailOf(app->standardError(), 6000);
    EXPECT_TRUE(receiver->waitUntil([&] { return receiver->connectionsSeen() > connections; }, 15s))
        << "the app dials the receiver again by itself\n"
        << tailOf(app->standardError(), 6000);
    const size_t applied = receiver->picture().appliedPackets();
    EXPECT_TRUE(receiver->waitUntil([&] { return receiver->picture().appliedPackets() > applied; }, 30s))
        << "the picture returns\npeer: " << receiver->log() << "\n"
        << tailOf(app->standardError(), 6000);

    app->terminate();
    EXPECT_TRUE(app->waitForExit(5s)) << "the app outlived SIGTERM";
}

}  // namespace
