// The setup walk's cable hook over the real service: the walk reads its own
// session's cable snapshot (a walk for the second iMac the second's), or the
// service's own without sessions, and takes USB, connected and the issue from
// it as its cable step expects.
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
    // The walk's session: the first of the service unless told.
    std::shared_ptr<DisplaySenderSession> own;
    std::function<std::optional<WalkCable>()> hook = setupWalkCableHook(
        service,
        [this]() -> std::shared_ptr<DisplaySenderSession> {
            if (own) return own;
            const auto sessions = service->sessions.get();
            return sessions.empty() ? nullptr : sessions.front();
        },
        [this] { return facts; });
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

// Two iMacs on the bridge, each session with its own local address: the walk
// for the second reads the second's address against the bridge, not the
// first's.
TEST(SetupWalkCable, TheWalkForTheSecondIMacReadsTheSecondsSnapshot) {
    Walk w;
    for (const char* local : {"169.254.10.1", "169.254.10.9"}) {
        w.service->addSession(TransportKind::thunderboltBridge);
        w.f.pump();
        auto s = w.service->sessions.get().back();
        s->link.transportKind.set(TransportKind::thunderboltBridge);
        s->link.receiverIP.set("169.254.10.2");
        s->link.localInterfaceIP.set(local);
        s->link.cablePortOutcome.set(CablePortOutcome::answered);  // the receiver answers on the cable
    }
    auto sessions = w.service->sessions.get();
    ASSERT_GE(sessions.size(), 2u);
    sessions.erase(sessions.begin(), sessions.end() - 2);
    w.facts.cable = bridge(true, {"169.254.10.1"});
    w.facts.settled = true;
    struct Case {
        size_t session;
        std::optional<CableGuide::Issue> issue;
    };
    for (const Case c : {Case{0, std::nullopt}, Case{1, CableGuide::Issue::wrongInterface}}) {
        w.own = sessions[c.session];
        const auto walk = w.hook();
        ASSERT_TRUE(walk);
        EXPECT_EQ(walk->issue, c.issue) << "the walk for iMac " << c.session + 1;
    }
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
