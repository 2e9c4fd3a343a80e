// The `tarnwick` program with its garden and its notices: under Xvfb with the
// receiver peer, the hello the peer reads carries the garden's night flag,
// stage and tree growth from the person's stored garden; and with a receiver
// published in a private mDNS world and a stand-in notification daemon
// (python3-dbusmock) on a private session bus, the daemon receives the
// iMac-ready notice.

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/Bytes.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/NotificationDaemonMock.hpp"
#include "tests/app/StoredSettings.hpp"
#include "tests/discovery/AvahiWorld.hpp"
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

// The app's settings file under the temporary home, with these entries.

TEST(AppGarden, TheHelloCarriesTheStoredGardensStage) {
    // The X server joins the test's own network, so its clients reach it there.
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    XvfbServer xvfb(4096, 2048);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";

    peer::ReceiverPeerConfig config;
    config.port = kControlPort;
    config.speaksPairing = false;
    config.displayProfile = peer::standInDisplayProfile({"Loopback peer", 1280, 720, 0});
    peer::ReceiverPeer peer(std::move(config));
    ASSERT_TRUE(peer.start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;

    TempDir folder;
    // A garden grown to 3.2 on the growth scale: the receiver's mascot stage 3.
    writeSettings(folder.path(), {{"app.tarnwick.preferences.loopbackReceiver", boolean(true)},
                                  {"app.tarnwick.preferences.pairing", boolean(false)},
                                  {"app.tarnwick.preferences.garden.sunlightSeconds", number(0)},
                                  {"app.tarnwick.preferences.garden.treeGrowth", number(3.2)}});
    AppProcess app(folder.path(),
                   {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network",
                    "--retry", "1"},
                   {{"DISPLAY", xvfb.display()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(peer.waitUntil([&] { return !peer.hello().empty(); }, 30s)) << tailOf(app.standardError(), 4000);

    // The hello as the receiver reads it: a JSON object.
    const Bytes hello = peer.hello();
    const auto fields = nlohmann::json::parse(hello.begin(), hello.end(), nullptr, false);
    ASSERT_TRUE(fields.is_object()) << std::string(hello.begin(), hello.end());
    EXPECT_EQ(fields.value("wickStage", -1), 3) << fields.dump();
    EXPECT_DOUBLE_EQ(fields.value("treeGrowth", -1.0), 3.2) << fields.dump();
    EXPECT_TRUE(fields.contains("night") && fields["night"].is_boolean()) << fields.dump();

    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s)) << "the app outlived SIGTERM";
}

TEST(AppNotices, TheNotificationServiceReceivesTheIMacReadyNotice) {
    if (!hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    if (!hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
    XvfbServer xvfb(4096, 2048);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    AvahiWorld world;
    if (auto why = world.start()) GTEST_SKIP() << *why;
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    TempDir folder;
    NotificationDaemon daemon(bus.address(), folder / "notices.log");
    ASSERT_TRUE(daemon.started());

    // The person's session with the iMac at the receiver's address: it comes
    // into reach while nothing is connected, and the app does not connect by
    // itself over the cable.
    const std::string saved = nlohmann::json::array({{{"transportKind", "networkLink"},
                                                      {"localInterfaceIP", ""},
                                                      {"receiverIP", "10.77.0.1"},
                                                      {"selectedReceiverID", ""},
                                                      {"capturePreset", "standard1440p"},
                                                      {"captureSource", "desktopMirror"},
                                                      {"audioEnabled", false},
                                                      {"brightness", 1.0},
                                                      {"inputGestureMode", "native"}}})
                                  .dump();
    writeSettings(folder.path(),
                  {{"app.tarnwick.preferences.autoConnectOnCable", boolean(false)},
                   {"app.tarnwick.preferences.sessions.v1", {{"data", base64Encode(bytesOf(saved))}}}});
    const pid_t publisher =
        world.publish({"Den", "_tarnwick._tcp", std::to_string(kControlPort),
                       "displayUUID=0F8FAD5B-D9CB-469F-A165-70867728950E", "name=Tarnwick Den", "computer=Den iMac",
                       "netIP=10.77.0.1", "model=iMac19,1", "version=2.1"});
    AppProcess app(folder.path(), {},
                   {{"DISPLAY", xvfb.display()},
                    {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                    {"DBUS_SYSTEM_BUS_ADDRESS", world.busAddress()}});
    ASSERT_TRUE(app.started());

    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (daemon.calls().find("Den iMac is ready to connect") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && !app.waitForExit(100ms)) {
    }
    EXPECT_NE(daemon.calls().find("Den iMac is ready to connect"), std::string::npos)
        << "notification daemon saw:\n" << daemon.calls() << "\napp:\n" << tailOf(app.standardError(), 4000);
    world.stop(publisher);
    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s)) << "the app outlived SIGTERM";
}

}  // namespace
