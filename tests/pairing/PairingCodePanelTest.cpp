/*
 * Drives the pairing panel's model, its presenter and the line shown for a blocked pairing against
 * a fake session and service. A test changes the fake's fields, calls refresh() or another method
 * of the model, then compares the stage and the log of calls the fakes received. Session and
 * service write to one log, so the order of calls across both can be checked. The last tests need
 * no session: they check name and address rules, and the text, button and action chosen for a
 * block.
 */
#include <gtest/gtest.h>

#include "pairing/PairingCodePanel.hpp"
#include "platform/UserDefaults.hpp"

using namespace tarnwick;
using Stage = PairingPanelModel::Stage;
using SC = PairingPanelModel::Stage::Case;

namespace {

// Runs on through all tests in the process and is never reset, so sessions of different fixtures
// get different ids.
int fakeSessionsMade = 0;

// Answers the model's questions from plain fields that a test sets directly, and logs the calls
// that would act on a real session. The defaults describe a first pairing that must happen, on a
// live session that is not yet encrypted.
class FakeSession final : public PairingPanelSession {
public:
    // Each fake its own id, as sessions have.
    std::string id = "fake-" + std::to_string(++fakeSessionsMade);
    std::string sessionID() override { return id; }
    PairingPolicy policy = PairingPolicy::mandatory;
    SecureEnrolmentStatus enrolment = SecureEnrolmentStatus::notEnrolling();
    bool encrypted = false;
    bool active = true;
    bool firstPairing = true;
    bool connection = true;
    bool confirmFails = false;
    // Holds the actions in the order they came. The getters leave no entry, so a test can expect
    // an exact list.
    std::vector<std::string> calls;

    PairingPolicy pairingPolicy() override { return policy; }
    SecureEnrolmentStatus enrolmentStatus() override { return enrolment; }
    bool isSecurelyLinked() override { return encrypted; }
    bool isConnectedOrTrying() override { return active; }
    void userActedOnPairing() override { calls.push_back("userActed"); }
    void connect() override { calls.push_back("connect"); }
    bool runsFirstPairing() override { return firstPairing; }
    bool hasConnection() override { return connection; }
    // Throws before it logs or changes anything, so a failed confirmation leaves no trace in the
    // calls. On success it keeps the code text, as a real change of status would be seen by the
    // next refresh().
    void confirmCodeOnConnection() override {
        if (confirmFails) throw std::runtime_error("no");
        calls.push_back("confirm");
        enrolment = SecureEnrolmentStatus::confirmed(enrolment.codeText);
    }
    void announceChange() override { calls.push_back("announce"); }
    void cancelPairingByUser() override { calls.push_back("cancel"); }
    void teardown(const std::string& reason) override { calls.push_back("teardown:" + reason); }
};

class FakeService final : public PairingPanelService {
public:
    // Points at the session's own log, so it must be set before the first call and is good only
    // while that session lives.
    std::vector<std::string>* calls = nullptr;
    void selectMatchingReceiver(PairingPanelSession&) override { calls->push_back("select"); }
};

// Holds the strong references to both fakes. Resetting the session here is how a test makes it go
// away under a model that still has its hooks.
struct Fixture {
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
    Fixture() { service->calls = &session->calls; }
    // Each call builds a new model over the same two fakes, so several models can share one
    // session's state and log.
    std::shared_ptr<PairingPanelModel> model(std::optional<PairingBlock> block = std::nullopt) {
        return std::make_shared<PairingPanelModel>(block, PairingPanelModel::hooksFor(session, service));
    }
};

}  // namespace

TEST(PairingCodePanelTest, WalksReadyWaitingCodeConfirmedPaired) {
    Fixture f;
    auto model = f.model();
    EXPECT_EQ(model->stage.get(), Stage::of(SC::ready));
    model->start();
    EXPECT_EQ(model->stage.get(), Stage::of(SC::waiting));
    // A change to the fake reaches the model only through refresh(), so each step sets the field
    // first and then refreshes.
    f.session->enrolment = SecureEnrolmentStatus::code("123456");
    model->refresh();
    EXPECT_EQ(model->stage.get(), Stage::of(SC::code, "123456"));
    // A newer code replaces the one on show, and confirm() then has to keep the newer text.
    f.session->enrolment = SecureEnrolmentStatus::code("654321");
    model->refresh();
    EXPECT_EQ(model->stage.get(), Stage::of(SC::code, "654321"));
    EXPECT_TRUE(model->confirm());
    EXPECT_EQ(model->stage.get(), Stage::of(SC::confirmed, "654321"));
    // The change is announced after the code was confirmed on the connection, and start() has
    // logged nothing before it.
    EXPECT_EQ(f.session->calls, (std::vector<std::string>{"confirm", "announce"}));
    // An established enrolment alone is not enough: the stage stays confirmed until the session
    // also reports a secure link.
    f.session->enrolment = SecureEnrolmentStatus::established();
    model->refresh();
    EXPECT_EQ(model->stage.get(), Stage::of(SC::confirmed, "654321"));
    f.session->encrypted = true;
    model->refresh();
    EXPECT_EQ(model->stage.get(), Stage::of(SC::paired));
    f.session->encrypted = false;
    f.session->enrolment = SecureEnrolmentStatus::ended();
    model->refresh();
    EXPECT_EQ(model->stage.get(), Stage::of(SC::paired));  // only a new model leaves paired
}

// Each block below uses a fixture of its own, so a stage or log entry from one ending can't leak
// into the next.
TEST(PairingCodePanelTest, EndedEnrolmentsAndFailures) {
    Fixture f;
    auto afterCode = f.model();
    afterCode->start();
    f.session->enrolment = SecureEnrolmentStatus::code("111222");
    afterCode->refresh();
    // The stage remembers the last code shown, here "111222", though the ended status no longer
    // brings one. With no code seen before the end, the text is empty.
    f.session->enrolment = SecureEnrolmentStatus::ended();
    afterCode->refresh();
    EXPECT_EQ(afterCode->stage.get(), Stage::of(SC::notConfirmed, "111222"));
    f.session->enrolment = SecureEnrolmentStatus::code("999999");
    afterCode->refresh();
    EXPECT_EQ(afterCode->stage.get(), Stage::of(SC::notConfirmed, "111222"));  // left only for paired

    Fixture g;
    auto noCode = g.model();
    noCode->start();
    g.session->enrolment = SecureEnrolmentStatus::ended();
    noCode->refresh();
    EXPECT_EQ(noCode->stage.get(), Stage::of(SC::notConfirmed, ""));

    Fixture h;
    auto lost = h.model();
    lost->start();
    EXPECT_EQ(lost->stage.get(), Stage::of(SC::waiting));  // still connecting
    // A waiting model fails once the session neither is connected nor tries to be. While it still
    // tries, the same enrolment status keeps it waiting.
    h.session->active = false;
    lost->refresh();
    EXPECT_EQ(lost->stage.get(), Stage::of(SC::failed));

    Fixture optional;
    // Where pairing is optional, start() leaves the stage at ready.
    optional.session->policy = PairingPolicy::optional;
    auto quiet = optional.model();
    quiet->start();
    EXPECT_EQ(quiet->stage.get(), Stage::of(SC::ready));

    // confirm() has two ways to fail: the connection's call throws, which must come back as false
    // and not escape, or the session runs no first pairing. In the second case the fake would have
    // succeeded, so the empty log shows it was never asked. Nothing is announced in either case.
    Fixture failing;
    failing.session->confirmFails = true;
    EXPECT_FALSE(failing.model()->confirm());
    failing.session->firstPairing = false;
    failing.session->confirmFails = false;
    EXPECT_FALSE(failing.model()->confirm());
    EXPECT_TRUE(failing.session->calls.empty());
}

TEST(PairingCodePanelTest, GoneSessionAnswersMandatoryAndFails) {
    Fixture f;
    auto model = f.model();
    // The model must not keep the session alive, or start() would reach waiting. Failing instead
    // of staying ready also shows that a gone session counts as mandatory, since an optional one
    // would leave the stage at ready.
    f.session.reset();
    model->start();
    EXPECT_EQ(model->stage.get(), Stage::of(SC::failed));
    EXPECT_FALSE(model->hooks().confirmCode());
    model->hooks().connect();  // does nothing
}

TEST(PairingCodePanelTest, StartFromBlockAndHooks) {
    Fixture f;
    // A mismatched pin can't be cured by starting a pairing, so this block leaves the model at
    // ready. Only the needsPairing block below starts it.
    auto mismatch = f.model(PairingBlock::named(PairingBlock::Case::pinMismatch, "Studio"));
    EXPECT_FALSE(mismatch->startFromBlock());
    EXPECT_EQ(mismatch->stage.get(), Stage::of(SC::ready));
    auto needs = f.model(PairingBlock::named(PairingBlock::Case::needsPairing, "Studio"));
    EXPECT_TRUE(needs->startFromBlock());
    EXPECT_EQ(needs->stage.get(), Stage::of(SC::waiting));
    EXPECT_FALSE(needs->startFromBlock());  // no longer ready

    // Drops whatever starting the models may have logged, so the list below belongs to the hooks
    // alone.
    f.session->calls.clear();
    needs->hooks().connect();
    needs->hooks().restartPairing();
    f.session->connection = false;
    needs->hooks().restartPairing();
    f.session->policy = PairingPolicy::optional;
    needs->hooks().restartPairing();
    // The receiver is selected before connecting, and restarting doesn't select it again. The
    // teardown appears once, as only the first restart runs with a connection to close.
    EXPECT_EQ(f.session->calls, (std::vector<std::string>{"select", "connect", "teardown:sender_pairing_retry", "connect",
                                                          "connect"}));
}

TEST(PairingCodePanelTest, PresenterDismissesAndRoutesToSetup) {
    Fixture pairing, idle;
    // The presenter is shared by the whole process, so what this test puts into it has to be taken
    // out again at the end.
    auto& presenter = PairingCodePresenter::shared();
    presenter.defaults = UserDefaults::ephemeral();
    auto a = pairing.model();
    a->start();
    pairing.session->enrolment = SecureEnrolmentStatus::code("123456");
    auto b = idle.model();  // still ready: not cancelled
    // Both maps go by session id. If the two fakes shared an id, one model would be dropped and
    // the idle case would go untested.
    presenter.models = {{pairing.session->id, a}, {idle.session->id, b}};
    presenter.showing = {pairing.session->id, idle.session->id};
    presenter.dismissAll();
    EXPECT_EQ(pairing.session->calls, (std::vector<std::string>{"cancel"}));
    EXPECT_TRUE(idle.session->calls.empty());
    EXPECT_TRUE(presenter.showing.empty());
    EXPECT_TRUE(presenter.models.empty());

    int opened = 0;
    // Adds 1 only if the session handed over is still alive and is the very one passed in, so a
    // wrong session leaves the count at 0.
    presenter.showMacSetup = [&](auto session, auto) { opened += session.lock() == pairing.session ? 1 : 0; };
    // The first call only builds the closure; the trailing parentheses run it.
    presenter.makeBringWalkForward(pairing.session, pairing.service)();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(presenter.defaults->storedInteger(kFirstRunStepDefaultsKey), 5);
    // The closure refers to locals of this test, and the presenter outlives them. The checks above
    // don't end the test when they fail, so this line is still reached.
    presenter.showMacSetup = nullptr;
    presenter.defaults = nullptr;
}

TEST(PairingCodePanelTest, AddressesAndFriendlyNames) {
    struct Case {
        const char* text;
        bool address;
    };
    // Ports, brackets and interface suffixes still count as addresses. "1.2.3456.4" has four
    // groups but one of four digits, and "1.2.3" has only three groups, so both pass as names.
    for (auto c : {Case{"192.168.2.1", true}, Case{"169.254.1.7:54321", true}, Case{"[fe80::1%en5]", true},
                   Case{"fe80::1%bridge0", true}, Case{"1.2.3456.4", false}, Case{"studio.local", false},
                   Case{"Studio iMac", false}, Case{"1.2.3", false}, Case{"", false}})
        EXPECT_EQ(looksLikeNetworkAddress(c.text), c.address) << c.text;
    // The name is trimmed first. What is then blank or looks like an address gives way to the
    // fallback, as does a missing name.
    EXPECT_EQ(friendlyReceiverName(std::string("  Studio \n"), "iMac"), "Studio");
    EXPECT_EQ(friendlyReceiverName(std::string("10.0.0.2"), "iMac"), "iMac");
    EXPECT_EQ(friendlyReceiverName(std::string(" \t"), "iMac"), "iMac");
    EXPECT_EQ(friendlyReceiverName(std::nullopt, "iMac"), "iMac");
}

TEST(PairingCodePanelTest, BlockedLineTextsTitlesAndActions) {
    std::vector<std::string> pressed;
    // Returns the key with its arguments, as in "key|name=Studio", so the tests check which text
    // is chosen and not its wording. The map is sorted, so arguments come out in order of their
    // names.
    auto lookup = [](std::string_view key, const std::map<std::string, std::string, std::less<>>& args) {
        std::string out(key);
        for (const auto& [k, v] : args) out += "|" + k + "=" + v;
        return out;
    };
    // The three callbacks go by position: open, forget, retry. Each logs its own word, which shows
    // later where press() led.
    auto line = [&](PairingBlock block) {
        return HomePairingBlockLine{std::move(block), "Home name", lookup, [&] { pressed.push_back("open"); },
                                    [&] { pressed.push_back("forget"); }, [&] { pressed.push_back("retry"); }};
    };
    using B = PairingBlock::Case;
    auto needs = line(PairingBlock::named(B::needsPairing, "Studio"));
    EXPECT_EQ(needs.text(), "sender.pairing.blocked.pair_with|name=Studio");
    EXPECT_EQ(needs.buttonTitle(), "sender.pairing.panel.pair");
    auto mismatch = line(PairingBlock::named(B::pinMismatch, "Studio"));
    EXPECT_EQ(mismatch.text(), "sender.pairing.blocked.mismatch|name=Studio");
    EXPECT_EQ(mismatch.buttonTitle(), "sender.pairing.blocked.forget|name=Studio");
    EXPECT_EQ(line(PairingBlock::named(B::unknownMac, "S")).textKey(), "sender.pairing.blocked.unknown_mac");
    EXPECT_EQ(line(PairingBlock::named(B::authenticationFailed, "S")).textKey(), "sender.pairing.blocked.failed");
    // A keychain block is built without a receiver's name, so the text falls back to the line's
    // "Home name".
    auto keychain = line(PairingBlock::keychain(PairingStoreFailure::of(PairingStoreFailure::Case::keychainLocked)));
    EXPECT_EQ(keychain.text(), "sender.pairing.blocked.keychain|name=Home name");
    EXPECT_EQ(keychain.buttonTitle(), "sender.setup.action.retry");
    // A first pairing whose codes matched but that the keyring did not keep: tried again here too.
    auto notKept = line(PairingBlock::keychainNotKept(PairingStoreFailure::of(PairingStoreFailure::Case::keychainDenied)));
    EXPECT_EQ(notKept.text(), "sender.pairing.blocked.keychain_not_kept|name=Home name");
    EXPECT_EQ(notKept.action(), HomePairingBlockLine::Action::tryAgain);
    // press() runs the callback that fits the block's action, one for each of the three lines.
    needs.press();
    mismatch.press();
    keychain.press();
    EXPECT_EQ(pressed, (std::vector<std::string>{"open", "forget", "retry"}));
}

// A receiver's refusal names its reason; a closed window, a busy receiver and
// another version are seen to on the iMac, then tried again here.
TEST(PairingCodePanelTest, ARefusalsLineSaysWhatWasRefusedAndWhatToDo) {
    auto lookup = [](std::string_view key, const std::map<std::string, std::string, std::less<>>& args) {
        std::string out(key);
        for (const auto& [k, v] : args) out += "|" + k + "=" + v;
        return out;
    };
    using A = HomePairingBlockLine::Action;
    using B = PairingBlock::Case;
    // The kind alone doesn't settle the text: reasons 3, 4 and 5 share one kind but have their own
    // keys. Reason 9 has no text of its own and gets the general one. For reason 4 the line reads
    // "sender.pairing.refused.busy|name=Den|reason=4".
    const struct {
        uint8_t reason;
        B kind;
        const char* key;
        A action;
    } cases[] = {{1, B::unknownMac, "sender.pairing.refused.unknown_computer", A::requestForget},
                 {2, B::pinMismatch, "sender.pairing.refused.other_key", A::requestForget},
                 {3, B::authenticationFailed, "sender.pairing.refused.window_closed", A::tryAgain},
                 {4, B::authenticationFailed, "sender.pairing.refused.busy", A::tryAgain},
                 {5, B::authenticationFailed, "sender.pairing.refused.version", A::tryAgain},
                 {9, B::authenticationFailed, "sender.pairing.refused.other", A::tryAgain}};
    for (const auto& c : cases) {
        const auto block = PairingBlock::refused(c.reason, "Den");
        EXPECT_EQ(block.kind, c.kind) << int(c.reason);
        // The callbacks can stay empty because this test never presses the line.
        const HomePairingBlockLine line{block, "Home name", lookup, {}, {}, {}};
        EXPECT_EQ(line.text(), std::string(c.key) + "|name=Den|reason=" + std::to_string(c.reason));
        EXPECT_EQ(line.action(), c.action) << int(c.reason);
    }
    // Kind and name are equal here, so the comparison of blocks has to take the refusal into
    // account too.
    EXPECT_NE(PairingBlock::refused(3, "Den"), PairingBlock::named(B::authenticationFailed, "Den"));
}
