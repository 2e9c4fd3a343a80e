// Discovery in the app's composition: what DNS-SD finds reaches the service
// (its list, the matched session's address, the language broadcast), a link
// refresh searches again, streaming reaches the nudge controller, and the
// sessions save nudge keys into the store the controller and the forget
// action read.
#include <gtest/gtest.h>

#include "app/DiscoveryWiring.hpp"
#include "discovery/ReceiverDiscovery.hpp"
#include "discovery/TxtRecord.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/discovery/FakeDnsSd.hpp"
#include "tests/service/ServiceFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Ties Den's TXT record to a session: the same text is announced as displayUUID and set as the
// session's selectedReceiverID.
constexpr const char* kDenUUID = "01111111-2222-4333-8444-555555555555";

class DiscoveryWiringTest : public ::testing::Test {
protected:
    // The order matters: the wiring is given the fixture's setup before the service is started,
    // and attach needs the started service. The final pump runs what these steps queued, so a test
    // begins with the browse already open.
    DiscoveryWiringTest() {
        DiscoveryParts parts;
        parts.dnsSd = dns;
        parts.nudgeKeys = std::make_shared<NudgeKeyStore>(UserDefaults::ephemeral(), NudgeSecretStore::inMemory());
        // On the pumped queue time moves when a test advances it, so delayed work needs no real
        // waiting.
        parts.nudge.clock = Clock::on(MainQueue::pumped());
        parts.nudge.stepTimer = false;
        wiring = std::make_unique<DiscoveryWiring>(f.setup, std::move(parts));
        service = f.start();
        wiring->attach(service);
        f.pump();
    }
    // Lets go of the service before the wiring attached to it. Spelled out here, the order doesn't
    // hang on how the fields below are declared.
    ~DiscoveryWiringTest() override {
        service.reset();
        wiring.reset();
    }
    // Den announces itself, resolves and carries its TXT record.
    void denAppears(const std::string& address) {
        dns->announce(true, "Den", "_tarnwick._tcp.");
        DnsSd::ResolveEvent e;
        e.ok = true;
        e.hostTarget = "den.local";
        e.port = 54321;
        e.txt = makeTxtRecord({{"name", "Den"}, {"displayUUID", kDenUUID}, {"ip", address}});
        e.addresses = {ipv4(10, 0, 0, 9)};
        dns->answer("Den", e);
        f.pump();
    }

    ServiceFixture f;
    std::shared_ptr<FakeDnsSd> dns = std::make_shared<FakeDnsSd>();
    std::unique_ptr<DiscoveryWiring> wiring;
    std::shared_ptr<DisplaySenderService> service;
};

TEST_F(DiscoveryWiringTest, FoundReceiversReachTheServiceItsSessionsAndTheLanguageBroadcast) {
    ASSERT_EQ(dns->browses.size(), 1u);
    EXPECT_EQ(dns->browses.begin()->second.type, "_tarnwick._tcp");
    auto session = service->sessions.get().at(0);
    // Picked before Den is found, so the address can reach the session only through the discovery
    // that follows.
    session->link.selectedReceiverID.set(kDenUUID);
    denAppears("10.0.0.2");
    ASSERT_EQ(service->discoveredReceivers.get().size(), 1u);
    EXPECT_EQ(service->discoveredReceivers.get()[0].receiverName, "Den");
    EXPECT_EQ(session->link.receiverIP.get(), "10.0.0.2") << "the session that picked Den follows its address";

    // Drops what was sent so far, so the count below covers the language change alone.
    f.sent->addresses.clear();
    service->setLanguage(DisplaySenderLanguage::german);
    f.pump();
    ASSERT_EQ(f.sent->addresses.size(), 1u);
    EXPECT_EQ(f.sent->addresses[0], std::vector<std::string>{"10.0.0.2"});
}

TEST_F(DiscoveryWiringTest, ARefreshSearchesAgainAndStreamingReachesTheNudges) {
    const int firstBrowse = dns->browses.begin()->first;
    service->refreshLinks();
    ASSERT_EQ(dns->browses.size(), 1u);
    // Browses are keyed by an ID, so one entry under a new key means the old browse ended and
    // another took its place; the count alone would not tell.
    EXPECT_NE(dns->browses.begin()->first, firstBrowse) << "the browse was started again";

    auto session = service->sessions.get().at(0);
    EXPECT_FALSE(wiring->nudges()->streaming());
    session->link.isStreaming.set(true);
    f.pump();
    EXPECT_TRUE(wiring->nudges()->streaming());
    session->link.isStreaming.set(false);
    f.pump();
    EXPECT_FALSE(wiring->nudges()->streaming());
}

TEST_F(DiscoveryWiringTest, SessionsAndTheForgetActionShareTheNudgeKeyStore) {
    auto session = service->sessions.get().at(0);
    // Compares the pointers: both sides must hold one store, not two with equal content.
    EXPECT_EQ(session->host().neighbours.nudgeKeys, wiring->nudgeKeys());
    // Den's credential under the key its session names it by, then forgotten with it.
    session->link.selectedReceiverID.set(kDenUUID);
    denAppears("10.0.0.2");
    // Asked for after Den is picked and found, as the key is derived from what the session knows
    // of its receiver.
    const auto key = session->receiverIdentityKey();
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE(wiring->nudgeKeys()->save(*key, "00112233445566778899aabbccddeeff", 7001));
    EXPECT_TRUE(wiring->nudgeKeys()->credential("Den").has_value()) << "the controller finds it by Den's service name";
    bool forgotten = false;
    service->forgetIMac(session, true, [&](bool) { forgotten = true; });
    f.pump();
    // Moves the pumped time on by 3 and pumps again, so that delayed steps of the forgetting have
    // run before its callback is checked.
    MainQueue::pumped()->advance(3);
    f.pump();
    ASSERT_TRUE(forgotten);
    EXPECT_FALSE(wiring->nudgeKeys()->credential("Den").has_value());
}

}  // namespace
