// The pairing code reaches the person: a session's code under the mandatory
// policy opens one window for that session's model; a second code only brings
// it forward; the optional policy opens nothing; closing the window forgets
// the session so that the next code opens a fresh one; the session's side of
// the panel clears a block and a pair-again expectation.

#include <gtest/gtest.h>

#include "app/PairingCodeWiring.hpp"
#include "app/SessionPairingPanel.hpp"
#include "pairing/PairingCodePanel.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"

namespace tarnwick {
namespace {

struct FakeWindow : PairingCodeWindowPort {
    struct Record {
        int opened = 0;
        int forward = 0;
        std::string name;
        std::string imacKey;
        std::shared_ptr<PairingPanelModel> model;
        std::function<void()> closed;
    };
    explicit FakeWindow(std::shared_ptr<Record> r) : record(std::move(r)) {}
    bool isVisible() const override { return true; }
    void bringForward() override { ++record->forward; }
    std::shared_ptr<Record> record;
};

class PairingCodeWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        f.start();
        f.service->addSession(TransportKind::networkLink);
        f.pump();
        session = f.service->sessions.get().front();
        session->link.receiverIP.set("192.168.2.10");
        presenter.defaults = UserDefaults::ephemeral();
        wiring = std::make_unique<PairingCodeWiring>(
            f.service, presenter,
            [this](std::shared_ptr<PairingPanelModel> model, std::string name, std::string imacKey,
                   std::function<void()> closed) {
                record->opened += 1;
                record->imacKey = std::move(imacKey);
                record->name = std::move(name);
                record->model = std::move(model);
                record->closed = std::move(closed);
                return std::make_unique<FakeWindow>(record);
            },
            false);
    }

    testing::ServiceFixture f;
    PairingCodePresenter presenter;
    std::shared_ptr<DisplaySenderSession> session;
    std::shared_ptr<FakeWindow::Record> record = std::make_shared<FakeWindow::Record>();
    std::unique_ptr<PairingCodeWiring> wiring;
};

TEST_F(PairingCodeWiringTest, ACodeOpensOneWindowAndASecondOnlyBringsItForward) {
    session->pairing.pairingCode.set("123456");
    EXPECT_EQ(record->opened, 1);
    EXPECT_TRUE(wiring->windowOpen());
    EXPECT_EQ(record->name, "iMac") << "an address is not a name";
    ASSERT_TRUE(record->model);
    EXPECT_EQ(presenter.models.size(), 1u);
    EXPECT_EQ(presenter.defaults->integerForKey(kFirstRunStepDefaultsKey), kFirstRunStepPairing);

    session->pairing.pairingCode.set("654321");
    EXPECT_EQ(record->opened, 1);
    EXPECT_EQ(record->forward, 1);
    EXPECT_EQ(presenter.models.size(), 1u);

    session->pairing.pairingCode.set(std::nullopt);
    EXPECT_EQ(record->forward, 1) << "no code, no request";
}

TEST_F(PairingCodeWiringTest, ClosingForgetsTheSessionAndTheNextCodeOpensAFreshWindow) {
    session->pairing.pairingCode.set("123456");
    auto first = record->model;
    record->closed();
    EXPECT_FALSE(wiring->windowOpen());
    EXPECT_TRUE(presenter.models.empty());
    EXPECT_TRUE(presenter.showing.empty());

    session->pairing.pairingCode.set("222333");
    EXPECT_EQ(record->opened, 2);
    EXPECT_NE(record->model, first);
}

TEST_F(PairingCodeWiringTest, TheOptionalPolicyOpensNothing) {
    session->pairing.pairingPolicy = PairingPolicy::optional;
    session->pairing.pairingCode.set("123456");
    EXPECT_EQ(record->opened, 0);
    EXPECT_TRUE(presenter.models.empty());
}

TEST_F(PairingCodeWiringTest, ASessionAddedLaterIsFollowed) {
    f.service->addSession(TransportKind::networkLink);
    f.pump();
    auto second = f.service->sessions.get().back();
    ASSERT_NE(second, session);
    second->pairing.pairingCode.set("987654");
    EXPECT_EQ(record->opened, 1);
}

// A walk on screen for one iMac, a code from another: the walk turns to the
// iMac whose code came, which gets its model; the first iMac's next code
// turns it back. The two starts of the walk are a code's and the home's.
TEST(PairingCodeWalkWindow, ACodeFromAnotherIMacTurnsTheWalkOnScreenToThatIMac) {
    for (const bool openedByACode : {true, false}) {
        SCOPED_TRACE(openedByACode ? "opened by the first iMac's code" : "opened by the home window");
        testing::ServiceFixture f;
        f.start();
        f.service->addSession(TransportKind::networkLink);
        f.service->addSession(TransportKind::networkLink);
        f.pump();
        const auto sessions = f.service->sessions.get();
        ASSERT_GE(sessions.size(), 2u);
        auto first = sessions[sessions.size() - 2];
        auto second = sessions.back();
        const std::string firstKey = first->wiring.pairingRecordID, secondKey = second->wiring.pairingRecordID;
        PairingCodePresenter presenter;
        presenter.defaults = UserDefaults::ephemeral();
        // The walk as the windows keep it: shown for one iMac at a time.
        std::optional<std::string> walkFor;
        std::vector<std::string> shownFor;
        const auto show = [&](const std::string& key) {
            shownFor.push_back(key);
            walkFor = key;
        };
        PairingCodeWiring wiring(
            f.service, presenter,
            [&](std::shared_ptr<PairingPanelModel>, std::string, std::string imacKey, std::function<void()>) {
                return PairingCodeWiring::walkWindow(show, [&] { return walkFor.has_value(); }, std::move(imacKey),
                                                     [&] { return walkFor; });
            },
            false);
        if (openedByACode) first->pairing.pairingCode.set("123456");
        else walkFor = firstKey;
        ASSERT_EQ(walkFor, firstKey);

        second->pairing.pairingCode.set("111222");
        EXPECT_EQ(walkFor, secondKey) << "the second iMac's code shows nowhere";
        EXPECT_EQ(presenter.models.count(second->wiring.id), 1u);
        EXPECT_TRUE(presenter.showing.count(second->wiring.id));
        second->pairing.pairingCode.set("333444");
        EXPECT_EQ(walkFor, secondKey) << "its next code brings it forward";

        first->pairing.pairingCode.set("555666");
        EXPECT_EQ(walkFor, firstKey) << "the first iMac's code turns it back";
        EXPECT_EQ(shownFor.back(), firstKey);

        // The walk opened for the second iMac by other means (Pair Again on
        // its page) stays the second's when the second's code comes.
        walkFor = secondKey;
        second->pairing.pairingCode.set("777888");
        EXPECT_EQ(walkFor, secondKey) << "the walk turned to the iMac of an earlier code";
    }
}

// The walk as the code's window: a code opens it on pairing for its own iMac,
// the next brings it forward, and once the walk was put away a code from a
// second iMac opens it for the second.
TEST(PairingCodeWalkWindow, ACodeOpensTheWalkForItsIMacAndAPutAwayWalkOpensForTheNext) {
    testing::ServiceFixture f;
    f.start();
    f.service->addSession(TransportKind::networkLink);
    f.service->addSession(TransportKind::networkLink);
    f.pump();
    const auto sessions = f.service->sessions.get();
    ASSERT_GE(sessions.size(), 2u);
    auto first = sessions[sessions.size() - 2];
    auto second = sessions.back();
    PairingCodePresenter presenter;
    presenter.defaults = UserDefaults::ephemeral();
    std::vector<std::string> shownFor;
    bool visible = false;
    PairingCodeWiring wiring(
        f.service, presenter,
        [&](std::shared_ptr<PairingPanelModel>, std::string, std::string imacKey, std::function<void()>) {
            return PairingCodeWiring::walkWindow(
                [&](const std::string& key) {
                    shownFor.push_back(key);
                    visible = true;
                },
                [&] { return visible; }, std::move(imacKey));
        },
        false);
    const std::string firstKey = first->wiring.pairingRecordID, secondKey = second->wiring.pairingRecordID;
    ASSERT_NE(firstKey, secondKey);
    first->pairing.pairingCode.set("123456");
    EXPECT_EQ(shownFor, std::vector<std::string>{firstKey});
    EXPECT_EQ(presenter.defaults->integerForKey(kFirstRunStepDefaultsKey), kFirstRunStepPairing);
    EXPECT_TRUE(presenter.walkOnScreen());
    first->pairing.pairingCode.set("654321");
    EXPECT_EQ(shownFor, (std::vector<std::string>{firstKey, firstKey})) << "brought forward";

    visible = false;  // Escape put the walk away; its close forgets the sessions
    presenter.dismissAll();
    EXPECT_FALSE(presenter.walkOnScreen());
    second->pairing.pairingCode.set("111222");
    EXPECT_EQ(shownFor, (std::vector<std::string>{firstKey, firstKey, secondKey})) << "the second iMac's own walk";
    EXPECT_TRUE(wiring.windowOpen());
    second->pairing.pairingCode.set("333444");
    EXPECT_EQ(shownFor.back(), secondKey) << "and that walk comes forward";
}

TEST(SessionPairingPanel, CancelStopsOnlyAFirstPairingOrAnExpectedPairAgain) {
    testing::ServiceFixture f;
    f.start();
    f.service->addSession(TransportKind::networkLink);
    f.pump();
    auto session = f.service->sessions.get().front();
    std::vector<std::string> acted;
    SessionPairingPanel panel(session, [&acted](const std::string& sessionID) { acted.push_back(sessionID); });
    session->pairing.pairAgainExpectedKey = Bytes(32, 7);
    panel.cancelPairingByUser();
    EXPECT_FALSE(session->pairing.pairAgainExpectedKey) << "the expectation goes";

    session->pairing.pairingBlock.set(PairingBlock::named(PairingBlock::Case::needsPairing, "Studio"));
    panel.userActedOnPairing();
    EXPECT_FALSE(session->pairing.pairingBlock.get()) << "acting on the block clears it";
    EXPECT_EQ(acted, std::vector<std::string>{session->wiring.id}) << "and tells auto-connect which session";

    EXPECT_EQ(panel.pairingPolicy(), PairingPolicy::mandatory);
    EXPECT_FALSE(panel.runsFirstPairing());
    EXPECT_FALSE(panel.hasConnection());
    EXPECT_FALSE(panel.isSecurelyLinked());
    session->pairing.pairingPolicy = PairingPolicy::optional;
    EXPECT_EQ(panel.pairingPolicy(), PairingPolicy::optional);
}

}  // namespace
}  // namespace tarnwick
