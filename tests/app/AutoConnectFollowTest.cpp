// The home window and the panel follow auto-connect's published values as
// the app joins them, over the real service: an adapter that stops answering
// (only the Thunderbolt snapshot changes, read by auto-connect's own cable
// tick) reaches the home window's status line through its watch, and a
// Thunderbolt bridge dead long enough to be repaired changes the panel's
// cable line through the panel's rows, with no other event either time.
#include <gtest/gtest.h>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/HomeWindowWiring.hpp"
#include "app/PanelWiring.hpp"
#include "app/ServiceSeamsBinding.hpp"
#include "app/TarnApp.hpp"
#include "autoconnect/AutoConnect.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "tests/support/TestSupport.hpp"
#include "ui/panel/HomeRequests.hpp"

namespace tarnwick {
namespace {

struct FollowedAutoConnect : ::testing::Test {
    testing::ServiceFixture f;
    std::shared_ptr<DisplaySenderService> service = f.start(false);
    ManualClock clock{1000};
    ThunderboltSnapshot snapshot;
    std::vector<std::string> peers;  // the Thunderbolt peers the cable monitor sees
    std::shared_ptr<AutoConnect> autoConnect;
    ServiceSeams seams;
    std::unique_ptr<HomeWindowWiring> home;

    void SetUp() override {
        service->addSession(TransportKind::thunderboltBridge);
        f.pump();
        ASSERT_FALSE(service->sessions.get().empty());
        auto session = service->sessions.get().front();
        session->link.receiverIP.set("169.254.10.2");
        session->link.transportKind.set(TransportKind::thunderboltBridge);

        CableMonitor::System system;
        system.links = [] { return std::vector<InterfaceStore::Link>{{"bridge0", 7, false, {}}}; };
        system.peers = [this] { return peers; };
        AutoConnect::Parts parts;
        parts.monitor = std::make_shared<CableMonitor>(system, clock.clock(), [](std::function<void()> f) { f(); });
        parts.monitor->usbGate = [] { return true; };
        parts.clock = clock.clock();
        parts.wallClock = [this] { return clock.now(); };
        parts.thunderboltSnapshot = [this] { return snapshot; };
        autoConnect = AutoConnect::make(std::move(parts));

        HomeWindowWiring::Parts homeParts;
        homeParts.service = service;
        homeParts.requests = std::make_shared<HomeRequests>();
        homeParts.autoConnect = [this] { return autoConnect; };
        home = std::make_unique<HomeWindowWiring>(seams, std::move(homeParts));
        autoConnect->start();
        clock.advance(6);  // the cable has settled
        f.pump();
    }
    void TearDown() override {
        home.reset();
        autoConnect.reset();
    }
    std::string statusLine() {
        const auto lines = seams.homeLines();
        return lines.empty() ? std::string() : lines.front().statusLine;
    }
    // Auto-connect's cable ticks, one a second.
    void seconds(int count) {
        for (int i = 0; i < count; ++i) {
            clock.advance(1);
            f.pump();
        }
    }
};

TEST_F(FollowedAutoConnect, AnAdapterThatStopsAnsweringChangesTheHomeWindowsStatusLine) {
    const std::string adapterSilent =
        LocalizationStore::shared().text("sender.cable.adapterNotResponding", service->preferences.language.get());
    const std::string before = statusLine();
    ASSERT_NE(before, adapterSilent);
    int heard = 0;
    auto watch = seams.homeActions.watchAutoConnect([&] { ++heard; });
    seconds(2);
    EXPECT_EQ(heard, 0) << "nothing changed, and nothing was told";

    // An adapter in Thunderbolt mode in USB-C port 2 with nothing behind it.
    snapshot.ports = {{2, {"CIO"}, 0}};
    snapshot.treeDepth = 0;
    seconds(6);
    ASSERT_EQ(autoConnect->thunderboltHealth(), ThunderboltHealth::State::adapterNotResponding);
    EXPECT_GE(heard, 1) << "the home window was not told";
    EXPECT_EQ(statusLine(), adapterSilent);

    // Set on change only: the same reading tells nothing more.
    const int told = heard;
    seconds(3);
    EXPECT_EQ(heard, told);
}

TEST_F(FollowedAutoConnect, ABridgeDeadLongEnoughToRepairChangesThePanelsCableLine) {
    PanelWiring::Parts panelParts;
    panelParts.service = service;
    panelParts.autoConnect = [this] { return autoConnect; };
    panelParts.now = [this] { return clock.now(); };
    PanelWiring panel(seams, std::move(panelParts));
    ServiceSeamsBinding binding(seams, service, nullptr);
    // An iMac linked over Thunderbolt whose bridge never comes up.
    peers = {"D1"};
    snapshot.hasPeerLink = true;
    autoConnect->refresh();
    seconds(6);
    f.pump();
    const auto english = DisplaySenderLanguage::english;
    ASSERT_FALSE(seams.panelRows.get().empty());
    ASSERT_EQ(seams.panelRows.get().front().cableHelp,
              LocalizationStore::shared().text("sender.cable.bridgeInactive", english));
    std::vector<std::string> heard;
    auto rows = seams.panelRows.subscribe([&](const std::vector<PanelRowLine>& lines) {
        if (!lines.empty()) heard.push_back(lines.front().cableHelp);
    });
    seconds(20);
    EXPECT_EQ(autoConnect->cableRepairSeconds(), 20);
    EXPECT_EQ(heard, std::vector<std::string>{LocalizationStore::shared().text("sender.cable.bridgeInactiveRepairing",
                                                                                english)});
}

}  // namespace
}  // namespace tarnwick
