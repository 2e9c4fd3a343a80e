// The panel's cable guide over the real service and auto-connect's cable: it
// says nothing until the cable has been quiet for 5 s, and words a dead
// Thunderbolt bridge by how long auto-connect has seen it dead.

#include <gtest/gtest.h>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/PanelWiring.hpp"
#include "app/TarnApp.hpp"
#include "autoconnect/AutoConnect.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

TEST(PanelCableGuide, WaitsForTheCableToSettleAndWordsTheBridgeRepair) {
    testing::ServiceFixture f;
    auto service = f.start(false);
    service->addSession(TransportKind::thunderboltBridge);
    f.pump();
    ASSERT_FALSE(service->sessions.get().empty());
    auto session = service->sessions.get().front();
    session->link.receiverIP.set("169.254.10.2");
    session->link.localInterfaceIP.set("169.254.10.1");
    session->link.transportKind.set(TransportKind::thunderboltBridge);

    // An iMac linked over Thunderbolt whose bridge never comes up.
    ManualClock clock{1000};
    CableMonitor::System system;
    system.links = [] { return std::vector<InterfaceStore::Link>{{"bridge0", 7, false, {}}}; };
    system.peers = [] { return std::vector<std::string>{"D1"}; };
    AutoConnect::Parts parts;
    parts.monitor = std::make_shared<CableMonitor>(system, clock.clock(), [](std::function<void()> f) { f(); });
    parts.monitor->usbGate = [] { return true; };  // the USB link allowed from the start: nothing changes by itself
    parts.clock = clock.clock();
    parts.wallClock = [&clock] { return clock.now(); };
    parts.thunderboltSnapshot = [] {
        ThunderboltSnapshot snapshot;
        snapshot.hasPeerLink = true;
        return snapshot;
    };
    auto autoConnect = AutoConnect::make(std::move(parts));

    ServiceSeams seams;
    PanelWiring::Parts panelParts;
    panelParts.service = service;
    panelParts.autoConnect = [autoConnect] { return autoConnect; };
    panelParts.now = [&clock] { return clock.now(); };
    PanelWiring panel(seams, std::move(panelParts));
    ASSERT_TRUE(seams.panelCableHelp);

    auto& store = LocalizationStore::shared();
    const auto english = DisplaySenderLanguage::english;
    autoConnect->start();
    EXPECT_EQ(seams.panelCableHelp(*session), "") << "the cable has not settled yet";
    clock.advance(4.9);
    EXPECT_EQ(seams.panelCableHelp(*session), "");
    clock.advance(0.2);
    EXPECT_EQ(seams.panelCableHelp(*session), store.text("sender.cable.bridgeInactive", english));
    clock.advance(20);
    EXPECT_EQ(seams.panelCableHelp(*session), store.text("sender.cable.bridgeInactiveRepairing", english))
        << "dead for 20 s: the iMac's helper repairs it";
}

}  // namespace
}  // namespace tarnwick
