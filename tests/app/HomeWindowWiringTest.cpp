// The home window's reading of the real service: adding an iMac hands back
// the new session's number and pairing key, the number names the same
// session in the window's lines, forgetting it by that number removes it, and
// a session whose virtual display failed stands open in the sidebar.
#include <gtest/gtest.h>

#include "app/HomeWindowWiring.hpp"
#include "app/TarnApp.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "ui/settings/StatusTextSplit.hpp"
#include "ui/panel/HomeRequests.hpp"

namespace tarnwick {
namespace {

struct HomeWindowWired {
    testing::ServiceFixture f;
    std::shared_ptr<DisplaySenderService> service = f.start(false);
    ServiceSeams seams;
    std::unique_ptr<HomeWindowWiring> wiring;
    HomeWindowWired() {
        HomeWindowWiring::Parts parts;
        parts.service = service;
        parts.requests = std::make_shared<HomeRequests>();
        wiring = std::make_unique<HomeWindowWiring>(seams, std::move(parts));
    }
    std::vector<HomeSessionLine> lines() { return seams.homeLines(); }
};

TEST(HomeWindowWiring, AddingAndForgettingAnIMacByItsNumber) {
    HomeWindowWired w;
    const size_t before = w.service->sessions.get().size();
    const auto added = w.seams.homeActions.addSession();
    w.f.pump();
    ASSERT_TRUE(added.has_value());
    ASSERT_EQ(w.service->sessions.get().size(), before + 1);
    const auto session = w.service->sessions.get().back();
    EXPECT_EQ(added->pairingKey, session->wiring.pairingRecordID);
    const auto lines = w.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().id, added->id);
    EXPECT_FALSE(w.seams.homeActions.anyActive());
    EXPECT_EQ(w.seams.homeActions.interfaces(), w.service->localInterfaces.get());

    // With two iMacs, forgetting one by its number leaves the other. (The
    // service keeps its last session and only clears it.)
    const auto second = w.seams.homeActions.addSession();
    w.f.pump();
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->id, added->id);
    w.seams.homeActions.forget(added->id);
    w.f.pump();
    ASSERT_EQ(w.service->sessions.get().size(), before + 1);
    EXPECT_EQ(w.lines().back().id, second->id);
    // A number once given is never handed to another session.
    const auto third = w.seams.homeActions.addSession();
    w.f.pump();
    ASSERT_TRUE(third.has_value());
    EXPECT_NE(third->id, added->id);
    EXPECT_NE(third->id, second->id);
}

// "Set up an iMac" beside an iMac that has its address: the new session is
// another iMac, with no address of its own yet (never the first one's, which
// every session writes to the settings), so its walk looks for its iMac.
TEST(HomeWindowWiring, ANewIMacBesideAnotherStartsWithoutItsAddress) {
    HomeWindowWired w;
    const auto first = w.seams.homeActions.addSession();
    w.f.pump();
    ASSERT_TRUE(first.has_value());
    const auto den = w.service->sessions.get().back();
    den->link.receiverIP.set("127.0.0.20");
    den->link.localInterfaceIP.set("127.0.0.1");
    const auto added = w.seams.homeActions.addSession();
    w.f.pump();
    ASSERT_TRUE(added.has_value());
    const auto session = w.service->sessions.get().back();
    ASSERT_NE(session, den);
    EXPECT_EQ(session->link.receiverIP.get(), "");
    EXPECT_EQ(den->link.receiverIP.get(), "127.0.0.20") << "the first iMac keeps its own";
}

// Pairing again from the connection page of an iMac that is neither connected
// nor streaming: nothing is torn down, the paired key becomes the one the next
// pairing expects, the walk's step is stored as the pairing step and the walk
// opens for this iMac.
TEST(HomeWindowWiring, PairingAgainWhileIdleStoresTheKeyAndStepAndOpensTheWalk) {
    HomeWindowWired w;
    std::vector<std::string> opened;
    w.seams.openSetupAtPairing = [&](const std::string& key) { opened.push_back(key); };
    const auto added = w.seams.homeActions.addSession();
    w.f.pump();
    ASSERT_TRUE(added.has_value());
    const auto session = w.service->sessions.get().back();
    const Bytes key(32, 9);
    session->pairing.pairingPin = PairedReceiver{"record", key, "Den iMac", 1};
    ASSERT_TRUE(w.seams.homeConnectionPage);
    auto feed = w.seams.homeConnectionPage(added->id);
    ASSERT_TRUE(feed && feed->pairAgain);
    feed->pairAgain();
    w.f.pump();
    EXPECT_EQ(session->pairing.pairAgainExpectedKey, std::optional(key));
    ASSERT_TRUE(w.service->standardDefaults());
    EXPECT_EQ(w.service->standardDefaults()->storedInteger("app.tarnwick.preferences.firstRunStep"),
              std::optional<int64_t>(5));
    EXPECT_EQ(opened, std::vector<std::string>{session->wiring.pairingRecordID});
    EXPECT_FALSE(session->link.isStreaming.get());
}

TEST(HomeWindowWiring, AFailedVirtualDisplayStandsOpenInTheSidebar) {
    HomeWindowWired w;
    const auto added = w.seams.homeActions.addSession();
    w.f.pump();
    ASSERT_TRUE(added.has_value());
    EXPECT_FALSE(w.lines().back().liveOrProblem);
    auto session = w.service->sessions.get().back();
    session->link.statusText.set(std::string(kNoVirtualDisplayPrefix) + " for the test");
    EXPECT_TRUE(w.lines().back().liveOrProblem);
}

// The iMac's missing permission reaches the window's line from the receiver's
// hints while the iMac takes this computer's input, and only then.
TEST(HomeWindowWiring, TheLineNamesThePermissionTheIMacLacks) {
    HomeWindowWired w;
    const auto added = w.seams.homeActions.addSession();
    w.f.pump();
    ASSERT_TRUE(added.has_value());
    auto session = w.service->sessions.get().back();
    auto line = [&] {
        for (const auto& l : w.lines())
            if (l.id == added->id) return l.iMacPermissionMissing;
        return std::optional<TarnPermission>(TarnPermission::screenRecording);
    };
    EXPECT_EQ(line(), std::nullopt) << "not connected";
    session->link.isConnected.set(true);
    session->pointer.inputControlRole.set(InputControlRole::receiverMaster);
    session->receiver.receiverAccessibilityTrustedHint.set(false);
    EXPECT_EQ(line(), std::optional(TarnPermission::accessibility));
    session->receiver.receiverAccessibilityTrustedHint.set(true);
    session->receiver.receiverInputMonitoringTrustedHint.set(false);
    EXPECT_EQ(line(), std::optional(TarnPermission::inputMonitoring));
    session->pointer.inputControlRole.set(InputControlRole::off);
    EXPECT_EQ(line(), std::nullopt) << "the iMac does not take the input";
    session->link.isConnected.set(false);
}

}  // namespace
}  // namespace tarnwick
