// A pairing that stops a session reaches the person as an alert: once per
// block, only under the mandatory policy; "Pair" and "Try Again" clear the
// block and connect again, "Not Now" and OK leave it standing.

#include <gtest/gtest.h>

#include "app/PairingBlockAlerts.hpp"
#include "platform/DispatchQueue.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"

namespace tarnwick {
namespace {

// Each test sets a block on a real session and drains the main queue. What was shown, dialled and
// acted on is then read from the recorders, with `answer` standing for the person's click.
class PairingBlockAlertsTest : public ::testing::Test {
protected:
    void SetUp() override {
        f.start();
        f.service->addSession(TransportKind::networkLink);
        f.pump();
        session = f.service->sessions.get().front();
        session->link.receiverIP.set("192.168.2.10");
        session->link.localInterfaceIP.set("192.168.2.1");
        session->link.testDial = [this] { ++dials; };
        PairingBlockAlerts::Ports ports;
        // Alert work goes onto the service's main queue, so nothing is shown until f.pump() runs.
        // The last test depends on that gap to withdraw a block before its turn.
        ports.later = [queue = f.service->mainQueue()](std::function<void()> work) { queue->async(std::move(work)); };
        ports.show = [this](const AppAlert& alert) {
            shown.push_back(alert);
            return answer;
        };
        ports.pairingActed = [this](const std::string& sessionID) { acted.push_back(sessionID); };
        alerts = PairingBlockAlerts::make(f.service, std::move(ports));
    }

    // Sets the block and pumps at once, so an alert due for it is already in `shown` when this
    // returns.
    void block(PairingBlock::Case kind) {
        session->pairing.pairingBlock.set(PairingBlock::named(kind, "Desk"));
        f.pump();
    }

    testing::ServiceFixture f;
    std::shared_ptr<DisplaySenderSession> session;
    std::shared_ptr<PairingBlockAlerts> alerts;
    std::vector<AppAlert> shown;
    // Index into the alert's buttons: with {"Pair", "Not Now"}, 0 picks Pair and 1 picks Not Now.
    size_t answer = 0;
    int dials = 0;
    std::vector<std::string> acted;  // the sessions auto-connect heard the person act on
};

TEST_F(PairingBlockAlertsTest, AReceiverThatNoLongerKnowsThisComputerIsToldOncePerBlock) {
    block(PairingBlock::Case::unknownMac);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].body, "Desk no longer knows this computer.");
    EXPECT_EQ(shown[0].buttons, std::vector<std::string>{"OK"}) << "forgetting the iMac is the home page's";
    EXPECT_EQ(dials, 0) << "OK takes no action";
    EXPECT_TRUE(session->pairing.pairingBlock.get()) << "the block stands until the person acts";

    block(PairingBlock::Case::unknownMac);
    EXPECT_EQ(shown.size(), 1u) << "the same block again stays quiet";

    // Clearing in between is what makes the next equal block count as new; without it the count
    // would stay at 1, as just above.
    session->pairing.pairingBlock.set(std::nullopt);
    block(PairingBlock::Case::unknownMac);
    EXPECT_EQ(shown.size(), 2u) << "a block that came back is told again";

    block(PairingBlock::Case::authenticationFailed);
    ASSERT_EQ(shown.size(), 3u) << "another block is told";
    EXPECT_EQ(shown[2].body, "Pairing with Desk failed. Forget it and pair again.");
}

TEST_F(PairingBlockAlertsTest, PairingFromTheAlertClearsTheBlockAndConnects) {
    struct Row {
        const char* name;
        size_t answer;
        bool acts;
    };
    for (const Row& row : {Row{"Not Now", 1, false}, Row{"Pair", 0, true}}) {
        SCOPED_TRACE(row.name);
        answer = row.answer;
        dials = 0;
        acted.clear();
        // "Not Now" leaves its block standing, so without this clear the "Pair" row would set the
        // same block again and get no alert.
        session->pairing.pairingBlock.set(std::nullopt);
        block(PairingBlock::Case::needsPairing);
        // back() on an empty vector is undefined, so the test must stop here if no alert came.
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().body, "Pair with Desk to connect securely.");
        EXPECT_EQ(shown.back().buttons, (std::vector<std::string>{"Pair", "Not Now"}));
        EXPECT_EQ(dials, row.acts ? 1 : 0);
        EXPECT_EQ(session->pairing.pairingBlock.get().has_value(), !row.acts);
        EXPECT_EQ(acted, row.acts ? std::vector<std::string>{session->wiring.id} : std::vector<std::string>{})
            << "auto-connect hears the person's answer, naming the session";
    }
}

TEST_F(PairingBlockAlertsTest, NothingIsShownUnderTheOptionalPolicyOrForABlockGoneBeforeItsTurn) {
    session->pairing.pairingPolicy = PairingPolicy::optional;
    block(PairingBlock::Case::pinMismatch);
    EXPECT_TRUE(shown.empty());

    session->pairing.pairingPolicy = PairingPolicy::mandatory;
    // The block set under the optional policy still stands; clearing it makes the next one a fresh
    // change.
    session->pairing.pairingBlock.set(std::nullopt);
    // Set directly rather than through block(), whose pump would show the alert before the clear
    // below.
    session->pairing.pairingBlock.set(PairingBlock::named(PairingBlock::Case::pinMismatch, "Desk"));
    session->pairing.pairingBlock.set(std::nullopt);  // the person connected again before the alert's turn
    f.pump();
    EXPECT_TRUE(shown.empty());

    // Same kind and name as the withdrawn block: if that one had been remembered as told, this
    // would stay quiet and the count would be 0.
    block(PairingBlock::Case::pinMismatch);
    EXPECT_EQ(shown.size(), 1u) << "a later block is not lost";
}

}  // namespace
}  // namespace tarnwick
