// The setup walk in process against the receiver peer: the walk window on a
// private X server reads a real session under mandatory pairing through the
// app's walk hooks, as a person has it: not streamed, with full motion, its
// timers and motion on a manual clock, so that held pages hold and end.
// Codes differ shows the failure and a new code comes on Try Again; an iMac
// that never confirms shows the expiry after the pairing's two minutes; codes
// match pairs the link; Continue on the display mode remembers the iMac and
// starts the picture; Done finishes the walk. A link that dropped before Done
// finishes nothing and takes the walk back to pairing. With the iMac's
// pointer driving, the end offers the trackpad page first: its done finishes
// the walk, or, once the link dropped, stores nothing and shows pairing.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <cstdlib>

#include "app/SetupWalkHooks.hpp"
#include "kit/MotionClock.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/ui/setup/SetupXvfb.hpp"
#include "tests/session/SessionLinkFixture.hpp"
#include "tests/support/XvfbServer.hpp"
#include "ui/setup/qt/SetupWindowController.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

XvfbServer& server() {
    static XvfbServer xvfb(1280, 1024);
    return xvfb;
}

void processEvents() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

using PairCase = SetupAssistant::PairPage::Case;

class SetupWalkPeer : public SessionLinkFixture {
protected:
    void SetUp() override {
        if (auto why = startSetupQtApp(server(), "tarnwick-walk-peer-test")) GTEST_SKIP() << *why;
        SessionLinkFixture::SetUp();
    }
    void TearDown() override {
        walks.reset();
        if (session) session->stopByUser(false, {});
        SessionLinkFixture::TearDown();
    }

    // The session dials the peer and the walk opens on the code it shows.
    QWidget* openOnTheCode() {
        session = makeSession(PairingPolicy::mandatory);
        SetupWindowController::Ports ports;
        ports.defaults = defaults;
        ports.text = [](const std::string& key, const LocalizationArguments&) { return key; };
        ports.reduceMotion = [] { return false; };
        ports.streamedWindow = [] { return false; };
        ports.motionSources = [this] {
            MotionWindow::Sources sources;
            sources.clock = motionClock;
            sources.reduceMotion = [] { return false; };
            sources.streamedScreens = [] { return std::set<uint32_t>(); };
            return sources;
        };
        ports.heightTimer.now = [this] { return motionClock->now() / 1000.0; };
        ports.heightTimer.repeat = [this](double, std::function<bool()> tick) {
            auto frames = std::make_shared<Subscription>(motionClock->frames([tick](double) { return tick(); }));
            return std::function<void()>([frames] { frames->reset(); });
        };
        ports.walkHooks = [this](const std::optional<std::string>&) {
            auto hooks = setupWalkSessionHooks([this] { return session; });
            hooks.defaults = defaults;
            return hooks;
        };
        ports.chooseDisplayMode = [this](const std::optional<std::string>&, const std::string&) {
            SetupResume::rememberDisplayModeChosen(session->wiring.pairingRecordID, *defaults);
        };
        ports.walkFinished = [this] { ++finished; };
        ports.pointerHomeDevice = [this](const std::optional<std::string>&) { return pointerDevice; };
        // Every extra is on already: the walk goes from display mode to its end.
        ports.extrasHooks = [](const std::optional<std::string>&) {
            SetupExtrasHooks hooks;
            hooks.facts = [] { return SetupExtrasFacts{true, false, false, false, false}; };
            return hooks;
        };
        ports.after = [this](double s, std::function<void()> b) { main_->asyncAfter(s, std::move(b)); };
        walks = SetupWindowController::make(std::move(ports));
        session->connect();
        if (!pumpUntil([&] { return session->pairing.pairingCode.get().has_value(); }, 10.0)) return nullptr;
        QWidget* window = walks->showMacSetup(std::nullopt);
        settle(1.1);
        return window;
    }
    // The walk's timers (the main queue's manual clock) and the window's motion go on together.
    void settle(double seconds, double step = 0.02) {
        for (double t = 0; t < seconds; t += step) {
            processEvents();
            motionClock->advance(step * 1000);
            advance(step);
        }
        processEvents();
    }
    SetupAssistant::PairPage pairPage() {
        walks->refreshWalk();
        processEvents();
        return walks->walkPageState()->pairPage;
    }
    bool press(const std::string& key) {
        processEvents();  // a page just put in place shows its buttons on the next turn
        for (auto* b : walks->window(SetupWindowController::macSetup)->findChildren<QAbstractButton*>()) {
            if (b->property("key").toString().toStdString() == key && b->isVisible() && b->isEnabled()) {
                b->click();
                settle(0.6);  // a hold ends, the page leaves and the next arrives
                return true;
            }
        }
        return false;
    }
    // Pairs the link through the walk: the code, codes match, the peer established.
    void pairThroughTheWalk() {
        ASSERT_NE(openOnTheCode(), nullptr) << peer_->log();
        ASSERT_EQ(walks->walk()->step, 5);
        ASSERT_TRUE(press("sender.setup.v2.codes_match"));
        ASSERT_TRUE(pumpUntil([&] { return peer_->established() && walks->walk()->linkEncrypted(); }, 10.0))
            << peer_->log();
        settle(3.0);  // the code page's hold ends; the step watch reads the paired link
    }

    // Pairs, picks the display mode and lets the picture take the walk to its end.
    void walkToTheEnd() {
        pairThroughTheWalk();
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(press("sender.onboarding.continue"));
        ASSERT_TRUE(press("sender.onboarding.continue"));
        if (!session->link.isStreaming.get()) session->setStreaming(true);
        ASSERT_TRUE(pumpUntil([&] {
            walks->watchStep();
            processEvents();
            return walks->walk()->step == 7;
        }, 10.0));
        settle(1.0);  // the display mode leaves, the end arrives
    }
    // A part of the page on screen carries this localisation key.
    bool showsKey(const std::string& key) {
        processEvents();
        for (auto* w : walks->window(SetupWindowController::macSetup)->findChildren<QWidget*>())
            if (w->isVisible() && w->property("key").toString().toStdString() == key) return true;
        return false;
    }
    QWidget* shown(const char* name) {
        return walks->window(SetupWindowController::macSetup)->findChild<QWidget*>(name);
    }

    std::optional<PointerHomeNudge::Device> pointerDevice;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::shared_ptr<DisplaySenderSession> session;
    std::shared_ptr<SetupWindowController> walks;
    std::shared_ptr<ManualMotionClock> motionClock = std::make_shared<ManualMotionClock>(1000);
    int finished = 0;
};

TEST_F(SetupWalkPeer, CodesDifferFailsThePairingAndARetryShowsANewCode) {
    if (!startPeer()) GTEST_SKIP() << "the receiver peer cannot listen";
    ASSERT_NE(openOnTheCode(), nullptr) << peer_->log();
    EXPECT_EQ(walks->walk()->step, 5) << "a mandatory code opens the walk on pairing";
    const auto shown = pairPage();
    ASSERT_EQ(shown.kind, PairCase::code);
    EXPECT_EQ(shown.code, *session->pairing.pairingCode.get());

    // Within a second of the press the page is the failure's, its only button Try Again.
    ASSERT_TRUE(press("sender.setup.v2.codes_differ"));
    EXPECT_TRUE(showsKey("sender.setup.action.retry")) << "the failure is drawn";
    EXPECT_FALSE(showsKey("sender.setup.v2.codes_match")) << "the code's buttons are gone";
    const auto failed = pairPage();
    EXPECT_EQ(failed.kind, PairCase::failed);
    EXPECT_EQ(failed.failure, SetupAssistant::PairingFailure::codesDiffer);
    ASSERT_TRUE(pumpUntil([&] { return !session->link.connection; }, 5.0)) << "the pairing ends";
    EXPECT_FALSE(peer_->established());
    EXPECT_EQ(peer_->connectionsSeen(), 1u);

    ASSERT_TRUE(press("sender.setup.action.retry"));
    ASSERT_TRUE(pumpUntil([&] { return peer_->connectionsSeen() == 2 && session->pairing.pairingCode.get().has_value(); },
                          10.0))
        << peer_->log();
    settle(1.1);  // the step watch reads the new code
    const auto again = pairPage();
    EXPECT_EQ(again.kind, PairCase::code);
    EXPECT_EQ(again.code, *session->pairing.pairingCode.get());
    EXPECT_TRUE(showsKey("sender.setup.v2.codes_match")) << "the new code is drawn with its buttons";
    EXPECT_FALSE(defaults->contains(SetupKeys::firstRunDone));
}

// Codes match and the receiver's user never confirms: "Waiting for the iMac"
// stays, and the expiry page is drawn once the pairing's 120 s are over, by
// 125 s after the press.
TEST_F(SetupWalkPeer, AnIMacThatNeverConfirmsShowsTheExpiry) {
    peer::ReceiverPeerConfig config;
    config.autoConfirm = false;
    if (!startPeer(std::move(config))) GTEST_SKIP() << "the receiver peer cannot listen";
    ASSERT_NE(openOnTheCode(), nullptr) << peer_->log();
    ASSERT_TRUE(press("sender.setup.v2.codes_match"));
    EXPECT_TRUE(showsKey("sender.setup.v2.pair_waiting_imac"));
    settle(110, 0.1);
    EXPECT_FALSE(peer_->established());
    EXPECT_TRUE(showsKey("sender.setup.v2.pair_waiting_imac")) << "still waiting within the two minutes";
    settle(15, 0.1);
    EXPECT_TRUE(showsKey("sender.setup.v2.pair_new_code")) << "the expiry page is drawn with a way to a new code";
    EXPECT_FALSE(showsKey("sender.setup.v2.pair_waiting_imac"));
    const auto expired = pairPage();
    EXPECT_EQ(expired.kind, PairCase::failed);
    EXPECT_EQ(expired.failure, SetupAssistant::PairingFailure::timedOut);
}

TEST_F(SetupWalkPeer, CodesMatchPairsAndTheWalkFinishesWithTheDisplayModeRemembered) {
    if (!startPeer()) GTEST_SKIP() << "the receiver peer cannot listen";
    pairThroughTheWalk();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(session->pairing.pairingConfirmed.get());
    ASSERT_TRUE(press("sender.onboarding.continue")) << "pairing moves on once paired";
    ASSERT_EQ(walks->walk()->step, 6);

    ASSERT_TRUE(press("sender.onboarding.continue"));
    const auto chosen = defaults->stringArrayForKey(SetupResume::kDisplayModeChosenKey).value_or(std::vector<std::string>{});
    EXPECT_EQ(chosen, std::vector<std::string>{session->wiring.pairingRecordID});
    EXPECT_TRUE(session->link.isConnected.get()) << "the picture is asked of the paired link";
    // No capture runs in this process: the picture going live stands in.
    if (!session->link.isStreaming.get()) session->setStreaming(true);
    ASSERT_TRUE(pumpUntil([&] {
        walks->watchStep();
        return walks->walk()->step == 7;
    }, 10.0)) << "a streaming picture takes the walk to its end";
    settle(1.0);  // the display mode leaves, the end arrives

    ASSERT_TRUE(press("sender.onboarding.done"));
    EXPECT_TRUE(defaults->boolForKey(SetupKeys::firstRunDone));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(walks->isVisible(SetupWindowController::macSetup));
}

// Continue on the display mode: the page says the picture is connecting and
// its Continue waits; a picture that never comes (no capture runs here) is a
// failure on the thirtieth pass of the step's one-second watch.
TEST_F(SetupWalkPeer, ContinueShowsConnectingAndAPictureThatNeverComesFailsAfterThirtySeconds) {
    if (!startPeer()) GTEST_SKIP() << "the receiver peer cannot listen";
    pairThroughTheWalk();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(press("sender.onboarding.continue"));
    ASSERT_EQ(walks->walk()->step, 6);
    ASSERT_TRUE(press("sender.onboarding.continue"));
    EXPECT_EQ(walks->walk()->pictureState, SetupAssistant::PictureState::connecting);
    EXPECT_TRUE(showsKey("sender.setup.v2.connecting"));
    EXPECT_FALSE(press("sender.onboarding.continue")) << "Continue waits while the picture connects";
    for (int pass = 1; pass < SetupAssistant::pictureWaitSeconds; ++pass) walks->watchStep();
    processEvents();
    EXPECT_EQ(walks->walk()->pictureState, SetupAssistant::PictureState::connecting);
    walks->watchStep();
    processEvents();
    EXPECT_EQ(walks->walk()->pictureState, SetupAssistant::PictureState::failed);
    EXPECT_EQ(walks->walk()->step, 6);
    EXPECT_TRUE(showsKey("sender.setup.problem.picture"));
    EXPECT_FALSE(showsKey("sender.setup.v2.connecting"));
}

TEST_F(SetupWalkPeer, DoneAfterTheLinkDroppedFinishesNothingAndShowsPairing) {
    if (!startPeer()) GTEST_SKIP() << "the receiver peer cannot listen";
    pairThroughTheWalk();
    if (HasFatalFailure()) return;
    walks->walk()->goTo(7);
    walks->refreshWalk();
    processEvents();
    ASSERT_EQ(walks->walk()->step, 7);
    ASSERT_TRUE(peer_->sendTeardown("receiver_stop"));
    ASSERT_TRUE(pumpUntil([&] { return !session->link.connection; }, 5.0));
    EXPECT_FALSE(walks->walk()->linkEncrypted()) << "a dropped link is not encrypted";

    // The finish button the page still shows, as pressed before the page caught up.
    walks->finishMacSetup();
    processEvents();
    EXPECT_FALSE(defaults->contains(SetupKeys::firstRunDone));
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(walks->walk()->step, 5);
    EXPECT_TRUE(walks->isVisible(SetupWindowController::macSetup));
}

TEST_F(SetupWalkPeer, TheEndOffersTheTrackpadPageOnceAndItsDoneFinishesTheWalk) {
    if (!startPeer()) GTEST_SKIP() << "the receiver peer cannot listen";
    pointerDevice = PointerHomeNudge::Device::mouse;
    walkToTheEnd();
    if (HasFatalFailure()) return;
    walks->watchStep();
    settle(1.0);
    ASSERT_NE(shown("setup.trackpadLive"), nullptr) << "the offer takes the window at the end";
    EXPECT_TRUE(walks->pointerHomeOffer().offered);
    EXPECT_EQ(walks->pointerHomeOffer().device, PointerHomeNudge::Device::mouse);
    EXPECT_FALSE(defaults->contains(SetupKeys::firstRunDone)) << "the offer is not the finish";

    ASSERT_TRUE(press("sender.onboarding.done"));
    EXPECT_TRUE(defaults->boolForKey(SetupKeys::firstRunDone));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(walks->isVisible(SetupWindowController::macSetup));
}

TEST_F(SetupWalkPeer, TheOffersDoneAfterTheLinkDroppedStoresNothingAndShowsPairing) {
    if (!startPeer()) GTEST_SKIP() << "the receiver peer cannot listen";
    pointerDevice = PointerHomeNudge::Device::trackpad;
    walkToTheEnd();
    if (HasFatalFailure()) return;
    walks->watchStep();
    settle(1.0);
    ASSERT_NE(shown("setup.trackpadLive"), nullptr);

    ASSERT_TRUE(peer_->sendTeardown("receiver_stop"));
    ASSERT_TRUE(pumpUntil([&] { return !session->link.connection; }, 5.0));
    ASSERT_TRUE(press("sender.onboarding.done"));
    EXPECT_FALSE(defaults->contains(SetupKeys::firstRunDone));
    EXPECT_EQ(finished, 0) << "no finished signal goes out";
    EXPECT_EQ(walks->walk()->step, 5);
    EXPECT_TRUE(walks->isVisible(SetupWindowController::macSetup));
    EXPECT_EQ(shown("setup.trackpadLive"), nullptr);
    EXPECT_NE(shown("setup.step.pairing"), nullptr) << "the pairing page is back";
    EXPECT_FALSE(walks->pointerHomeOffer().showing);
    walks->watchStep();
    processEvents();
    EXPECT_EQ(shown("setup.trackpadLive"), nullptr) << "the offer is made once";
}

// The walk confirms the code of a first pairing (the enrolment's identity
// key) over a live connection, whatever the session shows, and the
// session's observers hear of it; without the enrolment nothing is confirmed.
TEST_F(SetupWalkPeer, TheCodeIsConfirmedForAFirstPairingOverItsConnectionAndTheChangeIsAnnounced) {
    if (!startPeer()) GTEST_SKIP() << "the receiver peer cannot listen";
    session = makeSession(PairingPolicy::mandatory);
    int announced = 0;
    auto hooks = setupWalkSessionHooks([this] { return session; }, [&] { ++announced; });
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->pairing.pairingCode.get().has_value(); }, 10.0)) << peer_->log();
    ASSERT_TRUE(session->pairing.enrolmentIdentityPublicKey.has_value());

    const auto key = session->pairing.enrolmentIdentityPublicKey;
    session->pairing.enrolmentIdentityPublicKey.reset();
    EXPECT_FALSE(hooks.confirmCode()) << "no first pairing runs";
    EXPECT_EQ(announced, 0);
    session->pairing.enrolmentIdentityPublicKey = key;

    session->pairing.pairingCode.set(std::nullopt);  // the code is the link's, not the page's
    EXPECT_TRUE(hooks.confirmCode());
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(pumpUntil([&] { return peer_->established(); }, 10.0)) << peer_->log();
    EXPECT_FALSE(hooks.confirmCode()) << "confirmed already: the link refuses";
    EXPECT_EQ(announced, 1);
}

}  // namespace
