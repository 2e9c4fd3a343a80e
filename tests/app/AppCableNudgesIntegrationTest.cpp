// The `tarnwick` program tells the iMac over the nudge channel that this
// computer locked its screen and went to sleep. In a network of the test's
// own, the Thunderbolt bridge "bridge0" is up (an XDomain peer in a sysfs the
// app alone sees); avahi-daemon publishes the iMac's nudge service "Den" at
// the bridge's far end, where the test listens for its datagrams; the app
// knows Den's nudge key (its port in the settings, the key in a private
// keyring); and python3-dbusmock's logind, on the app's system bus, locks the
// session and announces the sleep.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discovery/NudgeDatagram.hpp"
#include "discovery/NudgeKeyStore.hpp"
#include "pairing/PairingStore.hpp"
#include "platform/Keychain.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/PrivateKeyring.hpp"
#include "tests/autoconnect/CableNetwork.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/SystemBusMock.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

const std::string kDenKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr uint16_t kNudgePort = 54399;

class AppCableNudges : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        if (auto why = cable.start()) GTEST_SKIP() << *why;
        if (!sessionBus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
        logind = std::make_unique<SystemBusMock>(cable.busAddress(), "logind", "org.freedesktop.login1");
        if (!logind->ready()) GTEST_SKIP() << "the logind mock did not start";
        ASSERT_TRUE(logind->addLoginSession("c1"));
        keyring = std::make_unique<PrivateKeyring>(folder.path(), sessionBus.address());
        if (!keyring->failure().empty()) GTEST_SKIP() << keyring->failure();
        // Where the iMac's nudge service listens: its end of the bridge.
        bool bound = false;
        ASSERT_TRUE(cable.inIMacNetwork([&] {
            listener = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(kNudgePort);
            ::inet_pton(AF_INET, kCableIMacEnd, &address.sin_addr);
            bound = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        }));
        ASSERT_TRUE(bound) << "cannot listen on " << kCableIMacEnd << ":" << kNudgePort;
        // Den's host at the iMac's end, and its nudge service there.
        publish({"-a", "-R", "den.local", kCableIMacEnd});
        publish({"-s", "-H", "den.local", "Den", "_tarnwick-nudge._udp", std::to_string(kNudgePort)});
        rememberDensKey();
    }
    void TearDown() override {
        if (listener >= 0) ::close(listener);
    }

    void publish(std::vector<std::string> arguments) {
        publishers.push_back(std::make_unique<AppProcess>(
            folder.path(), std::move(arguments),
            std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", cable.busAddress()}}, "/usr/bin/avahi-publish"));
    }

    // Den's nudge credential as a paired session keeps it: its port in the
    // app's settings, its key in the keyring on the app's session bus.
    void rememberDensKey() {
        const auto previousHome = Environment::get("HOME");
        const auto previousBus = Environment::get("DBUS_SESSION_BUS_ADDRESS");
        Environment::set("HOME", folder.path().string());
        Environment::set("DBUS_SESSION_BUS_ADDRESS", sessionBus.address());
        const auto file = HomePaths::preferences() / "app.tarnwick.Tarnwick.json";
        std::filesystem::create_directories(file.parent_path());
        // The Secret Service itself: in a test process the system keychain is
        // an in-memory stand-in the app would never see.
        NudgeKeyStore store(UserDefaults::atPath(file),
                            NudgeSecretStore::keychain(std::make_shared<KeychainSecretStore>(
                                "app.tarnwick.nudge", false, makeSecretServiceKeychain())));
        stored = store.save("service:Den", kDenKey, kNudgePort);
        if (previousHome) Environment::set("HOME", *previousHome);
        if (previousBus) Environment::set("DBUS_SESSION_BUS_ADDRESS", *previousBus);
        else Environment::unset("DBUS_SESSION_BUS_ADDRESS");
    }

    // The app with the iMac's XDomain link in a sysfs of its own.
    std::unique_ptr<AppProcess> startApp() const {
        const std::string xdomain = "/sys/bus/thunderbolt/devices/0-1.1";
        const std::string script = "mount -t tmpfs tw-sysfs-bus /sys/bus && mkdir -p " + xdomain +
                                   " && printf 'DEVTYPE=thunderbolt_xdomain\\n' > " + xdomain + "/uevent && printf '" +
                                   kCablePeerUUID + "\\n' > " + xdomain + "/unique_id && exec " +
                                   appBinary().string();
        const std::map<std::string, std::string> environment{{"QT_QPA_PLATFORM", "offscreen"},
                                                             {"DBUS_SESSION_BUS_ADDRESS", sessionBus.address()},
                                                             {"DBUS_SYSTEM_BUS_ADDRESS", cable.busAddress()}};
        return std::make_unique<AppProcess>(folder.path(), std::vector<std::string>{"-m", "sh", "-c", script},
                                            environment, "/usr/bin/unshare");
    }

    // The request word of the next signed "TKN1" datagram Den gets within `limit`.
    std::optional<uint32_t> nextWord(std::chrono::milliseconds limit) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        const Bytes key = *nudgeKeyData(kDenKey);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            Bytes datagram(512);
            const ssize_t n = ::recv(listener, datagram.data(), datagram.size(), 0);
            if (n != static_cast<ssize_t>(kNudgeRequestSize)) continue;
            datagram.resize(size_t(n));
            if (stringOf(ByteView(datagram).first(4)) != "TKN1") continue;
            if (Bytes(datagram.begin() + 32, datagram.end()) != hmacSha256(key, ByteView(datagram).first(32))) continue;
            return (uint32_t(datagram[4]) << 24) | (uint32_t(datagram[5]) << 16) | (uint32_t(datagram[6]) << 8) |
                   datagram[7];
        }
        return std::nullopt;
    }

    TempDir folder;
    CableNetwork cable;
    PrivateDBus sessionBus;
    std::unique_ptr<SystemBusMock> logind;
    std::unique_ptr<PrivateKeyring> keyring;
    std::vector<std::unique_ptr<AppProcess>> publishers;
    bool stored = false;
    int listener = -1;
};

TEST_F(AppCableNudges, TheLockAndTheSleepReachTheIMacAsTheMacState) {
    ASSERT_TRUE(stored) << "Den's nudge key could not be kept";
    auto app = startApp();
    ASSERT_TRUE(app->started());
    // Auto-connect watches the cable (and the session's events) from here on.
    ASSERT_TRUE(app->waitForError("[autoconnect] watching the cable (peers=1 bridgeActive=true", 30s))
        << tailOf(app->standardError(), 6000) << "\n" << cable.daemonLog();
    EXPECT_FALSE(nextWord(1s)) << "awake and unlocked is news only after asleep or locked";

    ASSERT_TRUE(logind->lockLoginSession("c1", true));
    auto word = nextWord(20s);
    ASSERT_TRUE(word)
        << "Den heard nothing of the lock\n" << tailOf(app->standardError(), 6000) << "\n" << cable.daemonLog();
    EXPECT_EQ(*word, 4u + 16u) << "locked";

    ASSERT_TRUE(logind->prepareForSleep(true));
    word = nextWord(10s);
    ASSERT_TRUE(word) << "Den heard nothing of the sleep\n" << tailOf(app->standardError(), 6000);
    EXPECT_EQ(*word, 4u + 8u + 16u) << "asleep and locked";

    app->terminate();
    EXPECT_TRUE(app->waitForExit(5s)) << "the app outlived SIGTERM";
}

}  // namespace
