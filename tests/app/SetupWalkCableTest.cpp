// The setup walk's cable hook over the real service: the walk reads the
// first session's cable snapshot, or the service's own without sessions, and
// takes USB, connected and the issue from it as its cable step expects.
#include <gtest/gtest.h>

#include "app/SetupWalkCable.hpp"
#include "ui/panel/SessionStatus.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"

namespace tarnwick {
namespace {

CableMonitor::State bridge(bool active, std::vector<std::string> bridgeIPs, std::vector<std::string> usbIPs = {}) {
    CableMonitor::State s;
    s.peers = {"D1"};
    s.bridgeActive = active;
    s.bridgeIPs = std::move(bridgeIPs);
    s.usbIPs = std::move(usbIPs);
    s.usbGate = false;
    return s;
}

TEST(SetupWalkCable, TheWalkReadsUSBAndConnectedFromTheCableState) {
    CableMonitor::State usbOnly;
    usbOnly.usbIPs = {"169.254.20.1"};
    usbOnly.usbGate = true;
    CableMonitor::State usbNotAllowed = usbOnly;
    usbNotAllowed.usbGate = false;
    struct Case {
        const char* name;
        CableMonitor::State cable;
        bool usb;
        bool connected;
    };
    const Case cases[] = {
        {"nothing", CableMonitor::State{}, false, false},
        {"the bridge up", bridge(true, {"169.254.10.1"}), false, true},
        {"the bridge up beside a USB address", bridge(true, {"169.254.10.1"}, {"169.254.20.1"}), false, true},
        {"an active bridge without an address beside USB", bridge(true, {}, {"169.254.20.1"}), true, false},
        {"an inactive bridge beside USB", bridge(false, {"169.254.10.1"}, {"169.254.20.1"}), true, false},
        {"USB alone, allowed", usbOnly, true, true},
        {"USB alone, not allowed yet", usbNotAllowed, true, false},
    };
    for (const auto& c : cases) {
        CableGuide::Snapshot snapshot;
        snapshot.cable = c.cable;
        const auto walk = walkCable(snapshot);
        EXPECT_EQ(walk.usb, c.usb) << c.name;
        EXPECT_EQ(walk.connected, c.connected) << c.name;
    }
}

struct Walk {
    testing::ServiceFixture f;
    std::shared_ptr<DisplaySenderService> service = f.start(false);
    CableFacts facts;
    std::function<std::optional<WalkCable>()> hook = setupWalkCableHook(service, [this] { return facts; });
};

// The first session's snapshot: its Thunderbolt choice and address meet the
// settled cable's issues.
TEST(SetupWalkCable, TheHookReadsTheFirstSessionsSnapshot) {
    Walk w;
    w.service->addSession(TransportKind::thunderboltBridge);
    w.f.pump();
    auto session = w.service->sessions.get().front();
    session->link.transportKind.set(TransportKind::thunderboltBridge);
    session->link.receiverIP.set("169.254.10.2");
    session->link.localInterfaceIP.set("169.254.10.9");
    w.facts.cable = bridge(true, {"169.254.10.1"});
    w.facts.settled = true;
    auto walk = w.hook();
    ASSERT_TRUE(walk);
    EXPECT_EQ(walk->issue, std::optional(CableGuide::Issue::wrongInterface));
    EXPECT_TRUE(walk->connected);
    session->link.transportKind.set(TransportKind::networkLink);
    EXPECT_EQ(w.hook()->issue, std::nullopt) << "a network session has no cable issue";
}

// Without sessions the service's own snapshot counts as a configured
// Thunderbolt choice, so a settled bridge without a peer's address is told;
// the VPN monitor's policy denial names the blocked local network.
TEST(SetupWalkCable, WithoutSessionsTheServicesOwnSnapshotCounts) {
    Walk w;
    w.service->sessions.set({});
    w.facts.cable = bridge(false, {});
    w.facts.settled = true;
    auto walk = w.hook();
    ASSERT_TRUE(walk);
    EXPECT_EQ(walk->issue, std::optional(CableGuide::Issue::bridgeInactive));
    w.facts.vpnDeniesCableLink = true;
    EXPECT_EQ(w.hook()->issue, std::optional(CableGuide::Issue::localNetworkDenied));
    w.facts.noVPNDetected = false;
    EXPECT_EQ(w.hook()->issue, std::optional(CableGuide::Issue::vpnBlocked));
    std::weak_ptr<DisplaySenderService> weak = w.service;
    auto hook = w.hook;
    w.service.reset();
    w.f.service.reset();
    if (weak.expired()) {
        EXPECT_EQ(hook(), std::nullopt) << "a gone service answers none";
    }
}

}  // namespace
}  // namespace tarnwick
