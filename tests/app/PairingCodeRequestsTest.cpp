/*
 * Drives the pairing code requests against a fake session and a presenter whose walk is a flag and
 * two counters. A request that is accepted leaves a model in the presenter's map under the
 * session's id and, outside a test host, stores the setup step and opens the walk. Later requests
 * are turned away while that model or the walk is there, and bring the walk forward instead. The
 * fixture's flag links these steps: opening the walk sets it, and a test that closes the walk has
 * to reset it.
 */
#include <gtest/gtest.h>

#include "app/PairingCodeRequests.hpp"
#include "platform/UserDefaults.hpp"

using namespace tarnwick;
using SC = PairingPanelModel::Stage::Case;

namespace {

// Shared by the whole process and raised before use, so the first fake is "fake-1", the next
// "fake-2", and ids don't repeat across tests.
int fakeSessionsMade = 0;

// Reports a mandatory policy and a waiting enrolment, so a new model starts at the waiting stage.
// Of the actions, just userActedOnPairing leaves a trace; the others do nothing.
class FakeSession final : public PairingPanelSession {
public:
    // Each fake its own id, as sessions have.
    std::string id = "fake-" + std::to_string(++fakeSessionsMade);
    std::string sessionID() override { return id; }
    PairingPolicy policy = PairingPolicy::mandatory;
    std::vector<std::string> calls;
    PairingPolicy pairingPolicy() override { return policy; }
    SecureEnrolmentStatus enrolmentStatus() override { return SecureEnrolmentStatus::waiting(); }
    bool isSecurelyLinked() override { return false; }
    bool isConnectedOrTrying() override { return true; }
    void userActedOnPairing() override { calls.push_back("userActed"); }
    void connect() override {}
    bool runsFirstPairing() override { return true; }
    bool hasConnection() override { return true; }
    void confirmCodeOnConnection() override {}
    void announceChange() override {}
    void cancelPairingByUser() override {}
    void teardown(const std::string&) override {}
};

// A presenter of its own, its walk and window recorded.
struct PresenterFixture {
    PairingCodePresenter presenter;
    // Fresh in-memory defaults for each fixture, so a stored step can only come from the test that
    // reads it.
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    bool walkVisible = false;
    int broughtForward = 0;
    int windowsOpened = 0;
    // The callbacks capture `this`, so a fixture must stay where it was built; a copy would still
    // change the original's counters.
    PresenterFixture() {
        presenter.defaults = defaults;
        presenter.walkOnScreen = [this] { return walkVisible; };
        presenter.bringWalkForward = [this] { ++broughtForward; };
        // Opening also marks the walk visible, so the next request finds it on screen and takes
        // the bring-forward path.
        presenter.showMacSetup = [this](auto, auto) {
            ++windowsOpened;
            walkVisible = true;
        };
    }
    // Repeated calls carry the same session, so a second request is a repeat and not a newcomer.
    PairingCodeRequests::Request request(bool testHost = false) { return {session, {}, testHost}; }
    // Needs at least one model, and a block set on it; check the map's size before calling.
    std::string blockName() const { return presenter.models.begin()->second->block()->name; }
};

}  // namespace

// Surrounding white space is trimmed, and a name that is blank, missing or a bare address, with or
// without a port, becomes "iMac".
TEST(PairingCodeRequests, ReceiverNames) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {" Studio iMac\n", "Studio iMac"}, {"", "iMac"}, {"   ", "iMac"}, {std::nullopt, "iMac"},
        {"192.168.2.10", "iMac"},          {"10.0.0.7:5000", "iMac"},       {"[fe80::1]", "iMac"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(PairingCodeRequests::receiverName(in), out) << in.value_or("(none)");
}

TEST(PairingCodeRequests, TwoCodeEventsMakeOneModelAndOpenTheWalkOnce) {
    PresenterFixture f;
    EXPECT_TRUE(PairingCodeRequests::presentForEnrolment(f.presenter, f.request(), std::string(" Den\n")));
    EXPECT_EQ(f.windowsOpened, 1);
    EXPECT_EQ(f.defaults->storedInteger(kFirstRunStepDefaultsKey), std::optional<int64_t>(5));
    ASSERT_EQ(f.presenter.models.size(), 1u);
    EXPECT_EQ(f.blockName(), "Den");
    auto first = f.presenter.models.begin()->second;
    EXPECT_EQ(first->stage.get().kind, SC::waiting);

    // False means no new model was made, though the walk still came forward.
    EXPECT_FALSE(PairingCodeRequests::presentForEnrolment(f.presenter, f.request(), std::string("Den")));
    EXPECT_EQ(f.broughtForward, 1);
    EXPECT_EQ(f.windowsOpened, 1);
    ASSERT_EQ(f.presenter.models.size(), 1u);
    // Compares pointers: the very same model must survive, not an equal one.
    EXPECT_EQ(f.presenter.models.begin()->second, first);

    // Another session while the walk is visible gets no model.
    PairingCodeRequests::Request other{std::make_shared<FakeSession>(), {}, false};
    EXPECT_FALSE(PairingCodeRequests::presentForEnrolment(f.presenter, other, std::string("Attic")));
    EXPECT_EQ(f.presenter.models.size(), 1u);
    EXPECT_EQ(f.broughtForward, 2);

    // After the walk closed a new request makes a fresh model.
    f.presenter.dismissAll();
    // Nothing in the fixture lowers this flag when models are dismissed. Left true, the request
    // below would meet a walk still on screen, as the other session did above.
    f.walkVisible = false;
    EXPECT_TRUE(PairingCodeRequests::presentForEnrolment(f.presenter, f.request(), std::string("Den")));
    // `first` keeps the old model alive, so the new one cannot land at its address and the
    // inequality is reliable.
    EXPECT_NE(f.presenter.models.begin()->second, first);
}

TEST(PairingCodeRequests, UnderATestHostTheModelIsRecordedButNoWindowOpens) {
    PresenterFixture f;
    EXPECT_TRUE(PairingCodeRequests::presentForEnrolment(f.presenter, f.request(true), std::nullopt));
    EXPECT_EQ(f.presenter.models.size(), 1u);
    EXPECT_EQ(f.blockName(), "iMac");
    EXPECT_EQ(f.windowsOpened, 0);
    EXPECT_FALSE(f.defaults->storedInteger(kFirstRunStepDefaultsKey));
}

TEST(PairingCodeRequests, OpenForBlockStartsOnlyANeedsPairingBlockUnderAMandatoryPolicy) {
    using Case = PairingBlock::Case;
    // A new fixture for each kind, so a model left by one kind cannot hide or cause a failure in
    // the next.
    for (auto kind : {Case::pinMismatch, Case::unknownMac, Case::authenticationFailed}) {
        PresenterFixture f;
        PairingCodeRequests::openForBlock(f.presenter, PairingBlock::named(kind, "Den"), f.request());
        EXPECT_TRUE(f.presenter.models.empty());
        EXPECT_EQ(f.windowsOpened, 0);
    }
    {
        PresenterFixture f;
        f.session->policy = PairingPolicy::optional;
        PairingCodeRequests::openForBlock(f.presenter, PairingBlock::named(Case::needsPairing, "Den"), f.request());
        EXPECT_TRUE(f.presenter.models.empty());
        // The policy is checked before the session hears that the person acted, so a refused
        // request leaves no trace on it.
        EXPECT_TRUE(f.session->calls.empty());
    }
    PresenterFixture f;
    PairingCodeRequests::openForBlock(f.presenter, PairingBlock::named(Case::needsPairing, "Den"), f.request());
    EXPECT_EQ(f.session->calls, std::vector<std::string>{"userActed"});
    ASSERT_EQ(f.presenter.models.size(), 1u);
    EXPECT_EQ(f.presenter.models.begin()->second->stage.get().kind, SC::waiting);
    EXPECT_EQ(f.defaults->storedInteger(kFirstRunStepDefaultsKey), std::optional<int64_t>(5));
    EXPECT_EQ(f.windowsOpened, 1);
    // Showing already: only brought forward, the block passed in is not applied.
    PairingCodeRequests::openForBlock(f.presenter, PairingBlock::named(Case::needsPairing, "Other"), f.request());
    EXPECT_EQ(f.broughtForward, 1);
    // The second call passed "Other"; the model keeps the block it was made with.
    EXPECT_EQ(f.blockName(), "Den");
}

// The presenter knows a session by its id: a second panel object for the same
// session (made afresh after the session list changed) is the same session,
// and another session is never mistaken for it.
TEST(PairingCodeRequests, SessionsAreKnownByTheirIds) {
    PresenterFixture f;
    // As a test host request this opens no window and walkVisible stays false, so the repeat below
    // is recognised by its session's id and not by a visible walk.
    ASSERT_TRUE(PairingCodeRequests::presentForEnrolment(f.presenter, f.request(true), std::string("Den")));
    auto samePanel = std::make_shared<FakeSession>();
    // Replaces the id the constructor gave, leaving two distinct objects that share nothing but
    // the id.
    samePanel->id = f.session->id;
    EXPECT_FALSE(PairingCodeRequests::presentForEnrolment(f.presenter, {samePanel, {}, true}, std::string("Den")));
    EXPECT_EQ(f.presenter.models.size(), 1u);
    EXPECT_EQ(f.broughtForward, 1);
    EXPECT_EQ(f.presenter.models.count(f.session->id), 1u);
}
