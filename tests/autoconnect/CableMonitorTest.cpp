/*
 * Drives the cable monitor with links, peers and time held by the test, so no real interface is
 * read. The fixture's lambdas read its fields at each call; a test edits a field and then calls
 * refresh() or advances the clock, and the monitor sees the new value. The static readers and
 * State::description() are checked on plain values, without a running monitor.
 */
#include <gtest/gtest.h>

#include "autoconnect/CableMonitor.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {
namespace {

using Link = InterfaceStore::Link;

struct MonitorFixture {
    ManualClock clock;
    std::vector<Link> links;
    std::vector<std::string> peers;
    int changes = 0;
    std::shared_ptr<CableMonitor> monitor;

    // The lambdas capture `this`, so a fixture must stay where it was built; the tests keep it as
    // a local. Work the monitor posts runs at once, inside the posting call, so results can be
    // checked on the next line. start() is left to the test, which can fill in links and peers
    // first.
    MonitorFixture() {
        CableMonitor::System system;
        system.links = [this] { return links; };
        system.peers = [this] { return peers; };
        system.isWifi = [](const std::string& name) { return name == "wlan0"; };
        monitor = std::make_shared<CableMonitor>(system, clock.clock(), [](std::function<void()> f) { f(); });
        monitor->onChange = [this](const CableMonitor::State&) { ++changes; };
    }
};

TEST(CableMonitor, USBIsAllowedThreeSecondsAfterThunderboltIsGone) {
    MonitorFixture f;
    f.monitor->start();
    EXPECT_EQ(f.monitor->state.msSinceThunderboltLost, 0);
    EXPECT_FALSE(f.monitor->state.usbAllowed());
    f.clock.advance(2.9);
    f.monitor->refresh();  // only the millisecond count moved
    EXPECT_EQ(f.changes, 0);
    // 2.9 + 2.1 makes 5.0 s since the start. No refresh() is called here: the monitor's own timer
    // on the manual clock notices that the three seconds have passed.
    f.clock.advance(2.1);  // the 5 s reconcile
    EXPECT_TRUE(f.monitor->state.usbAllowed());
    EXPECT_EQ(f.changes, 1);
    f.clock.advance(10);
    EXPECT_EQ(f.changes, 1);
}

TEST(CableMonitor, ThunderboltNeedsAPeerAnActiveBridgeAndAnAddress) {
    MonitorFixture f;
    f.peers = {"D1"};
    f.links = {{"bridge0", 7, false, {"169.254.1.2"}}};
    f.monitor->start();
    EXPECT_FALSE(f.monitor->state.thunderboltUp());
    f.clock.advance(5);
    EXPECT_TRUE(f.monitor->state.usbAllowed());
    // Peer and address were there from the start, so the link state alone decides now.
    f.links[0].active = true;
    f.monitor->refresh();
    EXPECT_TRUE(f.monitor->state.thunderboltUp());
    // Thunderbolt coming up sets the loss count back to 0 and takes back the USB permission gained
    // during the 5 s without it.
    EXPECT_EQ(f.monitor->state.msSinceThunderboltLost, 0);
    EXPECT_FALSE(f.monitor->state.usbAllowed());
    // The gate allows USB by itself, even with Thunderbolt up and a loss count of 0.
    f.monitor->usbGate = [] { return true; };
    f.monitor->refresh();
    EXPECT_TRUE(f.monitor->state.usbAllowed());
}

TEST(CableMonitor, ReadsOnlyCableInterfaces) {
    const std::vector<Link> links = {
        {"eth7", 2, true, {"169.254.3.4"}},    {"eth0", 3, true, {"192.168.1.2"}},
        {"wlan0", 4, true, {"169.254.8.8"}},   {"bridge0", 5, true, {"169.254.9.9", "169.254.1.2"}},
        {"bridge100", 6, true, {"169.254.5.5"}},  // a sharing bridge is no cable
    };
    // eth7 alone is left: eth0 has no 169.254 address, wlan0 is Wi-Fi, and the bridges are not USB
    // cables.
    EXPECT_EQ(CableMonitor::readUSBIPs(links, [](const std::string& n) { return n == "wlan0"; }),
              std::vector<std::string>{"169.254.3.4"});
    // The addresses come back sorted, not in the order the link lists them.
    EXPECT_EQ(CableMonitor::readBridgeIPs(links), (std::vector<std::string>{"169.254.1.2", "169.254.9.9"}));
    EXPECT_FALSE(CableMonitor::readBridgeActive({{"bridge100", 6, true, {}}}));
}

TEST(CableMonitor, USBAddressesByInterfaceLeaveOutALinkThatIsDown) {
    MonitorFixture f;
    f.links = {{"usb0", 9, true, {"169.254.20.9", "169.254.20.1"}},
               {"usb1", 10, false, {"169.254.30.1"}},  // addressed, but its link is down
               {"wlan0", 4, true, {"169.254.8.8"}}};
    // The key is the link's index, 9, not its name, and the addresses under it are sorted.
    const std::map<uint32_t, std::vector<std::string>> expected{{9, {"169.254.20.1", "169.254.20.9"}}};
    EXPECT_EQ(f.monitor->usbAddresses(), expected);
}

TEST(CableMonitor, Description) {
    CableMonitor::State s;
    s.peers = {"a", "b"};
    s.bridgeActive = true;
    s.bridgeIPs = {"169.254.1.2", "169.254.9.9"};
    EXPECT_EQ(s.description(), "peers=2 bridgeActive=true bridgeIPs=169.254.1.2,169.254.9.9 usbIPs=");
}

TEST(CableMonitor, USBGate) {
    for (auto [text, usb] : std::vector<std::pair<std::string, bool>>{
             {" USB\n", true}, {"usb", true}, {"thunderbolt", false}, {"", false}})
        EXPECT_EQ(preferLinkIsUSB(text), usb) << text;
    auto defaults = UserDefaults::ephemeral();
    EXPECT_FALSE(defaultUSBGate(*defaults));
    defaults->set("app.tarnwick.preferences.usbLink", false);
    // A false under the other key does not mask this true.
    defaults->set("preferUSB", true);
    EXPECT_TRUE(defaultUSBGate(*defaults));
}

}  // namespace
}  // namespace tarnwick
