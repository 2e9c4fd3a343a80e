// `tarnwick --connect --receiver HOST` on a LAN, without --localip: in a
// network of the test's own, this computer's one interface carries a
// desktop's name (eth0, wlp2s0, …) and a private address, and the receiver
// peer listens at the far end of that link, in a network of its own. The app
// finds the address that reaches the receiver whatever the interface is
// called, and dials from it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/app/KeyringAppRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/NamedNetwork.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kLocal = "192.168.77.1";
constexpr const char* kReceiver = "192.168.77.20";

bool ip(const std::string& arguments) { return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0; }

// The receiver's own network, joined to the test's by a veth pair whose near
// end carries `interfaceName`; empty once the link is up, otherwise why not.
std::string joinReceiverNetwork(NamedNetwork& lan, const std::string& interfaceName) {
    if (::geteuid() != 0) return "needs root for the networks";
    if (!hasProgram("ip")) return "iproute2 is not installed";
    if (!lan.make()) return "cannot make a network namespace";
    if (!ip("link add " + interfaceName + " type veth peer name lan0 netns " + lan.name())) return "no veth links here";
    const bool up = ip("addr add " + std::string(kLocal) + "/24 dev " + interfaceName) &&
                    ip("link set " + interfaceName + " up") && lan.ip("addr add " + std::string(kReceiver) + "/24 dev lan0") &&
                    lan.ip("link set lan0 up") && lan.ip("link set lo up");
    return up ? std::string() : "the link does not come up";
}

class AppConnectAnyInterface : public ::testing::TestWithParam<const char*> {};

TEST_P(AppConnectAnyInterface, ConnectWithoutLocalipDialsFromTheInterfaceThatReachesTheReceiver) {
    const std::string interfaceName = GetParam();
    // The X server joins the test's own network, so its clients reach it there.
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    NamedNetwork lan("tw-lan");
    if (auto why = joinReceiverNetwork(lan, interfaceName); !why.empty()) GTEST_SKIP() << why;
    KeyringAppRig rig;
    if (auto why = rig.prepare(); !why.empty()) GTEST_SKIP() << why;
    peer::ReceiverPeerConfig config;
    config.port = 54321;
    config.bindAddress = kReceiver;
    config.name = "Den";
    config.displayProfile = peer::standInDisplayProfile({"Den", 1920, 1080, 2});
    peer::ReceiverPeer peer(std::move(config));
    bool listening = false;
    ASSERT_TRUE(lan.inside([&] { listening = peer.start().has_value(); }));
    ASSERT_TRUE(listening) << "the peer cannot listen on " << kReceiver << ":54321";
    rig.start({"--connect", "--receiver", kReceiver}, "");

    ASSERT_TRUE(peer.waitUntil([&] { return peer.connectionsSeen() > 0; }, 40s)) << "the app did not dial\n"
                                                                                 << rig.tail();
    EXPECT_EQ(peer.lastClientAddress(), kLocal);
    EXPECT_NE(rig.app->standardError().find(std::string("[automation] ") + kLocal + " on " + interfaceName +
                                            " reaches " + kReceiver),
              std::string::npos)
        << rig.tail();
    EXPECT_EQ(rig.app->standardError().find("no local address reaches it"), std::string::npos) << rig.tail();
}

INSTANTIATE_TEST_SUITE_P(Names, AppConnectAnyInterface, ::testing::Values("eth0", "wlp2s0", "enp3s0", "br0"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
