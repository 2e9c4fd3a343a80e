// The cable monitor's Linux readers in a network namespace of the test's own:
// veth pairs named as the cables are (bridge0 for the Thunderbolt bridge, usb0
// for the USB cable, bridge100 for a sharing bridge), rtnetlink's table and
// change notifications, and XDomain peers in a fake sysfs tree.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "autoconnect/AutoConnect.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/support/FakeFileTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

bool ip(const std::string& arguments) { return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0; }

// Refreshes until the state holds (netlink applies a change a moment later).
bool refreshUntil(CableMonitor& monitor, const std::function<bool(const CableMonitor::State&)>& done) {
    for (int i = 0; i < 200; ++i) {
        monitor.refresh();
        if (done(monitor.state)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(CableMonitorLinux, ReadsTheBridgeTheUSBCableAndThePeerButNoSharingBridge) {
    if (!testing::hasProgram("ip")) GTEST_SKIP() << "iproute2 is not installed";
    if (auto why = testing::enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    if (!ip("link add bridge0 type veth peer name imac0")) GTEST_SKIP() << "no veth links here";
    ASSERT_TRUE(ip("link add usb0 type veth peer name imacusb0"));
    ASSERT_TRUE(ip("link add bridge100 type veth peer name share0"));
    testing::TempDir sysfs;
    testing::FakeFileTree tree(sysfs.path());
    tree.write("bus/thunderbolt/devices/0-1.1/uevent", "DEVTYPE=thunderbolt_xdomain\n");
    tree.write("bus/thunderbolt/devices/0-1.1/unique_id", "6A1E8F2C-0000-4000-8000-00000000BEEF\n");
    tree.write("bus/thunderbolt/devices/0-1/uevent", "DEVTYPE=thunderbolt_device\n");

    std::atomic<int> wakes{0};
    ManualClock clock;
    auto monitor = std::make_shared<CableMonitor>(CableMonitor::System::onLinux(sysfs.path().string()), clock.clock(),
                                                  [&wakes](std::function<void()>) { ++wakes; });
    monitor->start();
    EXPECT_FALSE(monitor->state.thunderboltUp());

    for (const char* step : {"addr add 169.254.10.1/16 dev bridge0", "addr add 169.254.20.1/16 dev usb0",
                             "addr add 169.254.50.1/16 dev bridge100", "link set imac0 up", "link set imacusb0 up",
                             "link set share0 up", "link set bridge0 up", "link set usb0 up", "link set bridge100 up"})
        ASSERT_TRUE(ip(step)) << step;
    ASSERT_TRUE(refreshUntil(*monitor, [](const auto& s) { return s.thunderboltUp() && !s.usbIPs.empty(); }))
        << monitor->state.description();
    EXPECT_EQ(monitor->state.peers, std::vector<std::string>{"6A1E8F2C-0000-4000-8000-00000000BEEF"});
    EXPECT_EQ(monitor->state.bridgeIPs, std::vector<std::string>{"169.254.10.1"});
    EXPECT_EQ(monitor->state.usbIPs, std::vector<std::string>{"169.254.20.1"});
    EXPECT_GT(wakes.load(), 0) << "rtnetlink's notifications wake the monitor";
    const auto bridge = monitor->bridgeAddresses();
    ASSERT_EQ(bridge.size(), 1u);
    EXPECT_EQ(bridge.begin()->second, std::vector<std::string>{"169.254.10.1"});

    // The iMac's end goes down: the bridge loses its link, Thunderbolt is down.
    ASSERT_TRUE(ip("link set imac0 down"));
    ASSERT_TRUE(refreshUntil(*monitor, [](const auto& s) { return !s.bridgeActive; }));
    EXPECT_FALSE(monitor->state.thunderboltUp());
}

}  // namespace
}  // namespace tarnwick
