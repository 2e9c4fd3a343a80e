// The walk's step pages in the walk window on a private X server, as a person
// has them: not streamed, with the desktop's full motion on a manual clock, so
// that pages leave and arrive and held pages end their holds. What each page
// offers for its state, its height and its screenshot.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <memory>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/MotionClock.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "kit/qt/KitPaint.hpp"
#include "tests/kit/TextsSpoken.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/WindowManager.hpp"
#include "tests/ui/setup/SetupEvents.hpp"
#include "tests/ui/setup/SetupXvfb.hpp"
#include "ui/setup/qt/SetupArrival.hpp"
#include "ui/setup/qt/SetupChecklist.hpp"
#include "ui/setup/qt/SetupProgressLine.hpp"
#include "ui/setup/qt/SetupWindowController.hpp"

namespace tarnwick {
namespace {

using testing::processEvents;
using testing::saveShot;
using testing::setupXvfb;
using testing::startSetupQtApp;

class SetupWalkPageIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = startSetupQtApp(setupXvfb(), "tarnwick-setup-walk-test")) GTEST_SKIP() << *why;
    }
    void TearDown() override { controller.reset(); }

    // A walk window standing on `step`, under `policy`, in english.
    QWidget* open(int step, PairingPolicy policy, std::optional<SetupResume::Plan> plan = std::nullopt) {
        defaults->set(SetupKeys::firstRunStep, int64_t(step));
        SetupWindowController::Ports ports;
        ports.defaults = defaults;
        ports.text = [this](const std::string& key, const LocalizationArguments& args) {
            return LocalizationStore::shared().text(key, language, args);
        };
        ports.reduceMotion = [] { return false; };
        ports.motionSources = [this] {
            MotionWindow::Sources sources;
            sources.clock = motionClock;
            sources.reduceMotion = [] { return false; };
            sources.streamedScreens = [] { return std::set<uint32_t>(); };
            return sources;
        };
        ports.walkHooks = [this, policy](const std::optional<std::string>&) {
            SetupAssistantHooks hooks;
            hooks.pairingPolicy = [policy] { return policy; };
            hooks.isEncrypted = [this] { return encrypted; };
            hooks.enrolment = [this] { return enrolment; };
            hooks.pairingCode = [this] { return code; };
            hooks.receivers = [this] { return std::vector<WalkReceiver>{{"r1", "Studio", model.value_or("")}}; };
            hooks.confirmCode = [this] {
                ++confirmed;
                return true;
            };
            hooks.cancelPairing = [this] {
                ++cancelled;
                enrolment = SecureEnrolmentStatus::ended();
            };
            hooks.receiverModel = [this] { return model; };
            hooks.cable = [this] { return cable; };
            hooks.isPaired = [this] { return paired; };
            hooks.pairedReceiverName = [this] { return pairedName; };
            hooks.pairingCanStart = [this] { return canStart; };
            hooks.canCalibrateHalvane = [] { return true; };
            hooks.openHalvane = [this] { ++halvaneOpens; };
            hooks.accessibilityGranted = [this] { return accessibility; };
            hooks.inputMonitoringGranted = [this] { return monitoring; };
            hooks.keyringRefused = [this] { return keyringRefused; };
            return hooks;
        };
        ports.welcomeExtra = [] {
            auto* terms = new QLabel("By continuing you accept the terms.");
            terms->setObjectName("terms");
            return terms;
        };
        ports.after = [this](double s, std::function<void()> b) { queue->asyncAfter(s, std::move(b)); };
        ports.streamedWindow = [] { return false; };
        // The window's height spring runs on the same clock.
        ports.heightTimer.now = [this] { return motionClock->now() / 1000.0; };
        ports.heightTimer.repeat = [this](double, std::function<bool()> tick) {
            auto frames = std::make_shared<Subscription>(motionClock->frames([tick](double) { return tick(); }));
            return std::function<void()>([frames] { frames->reset(); });
        };
        ports.screenRecordingGranted = [this] { return granted; };
        ports.freshScreenRecording = [this](std::function<void(std::optional<bool>)> answer) {
            ++probes;
            answer(fresh);
        };
        ports.relaunch = [this] { ++relaunches; };
        ports.cableActionTitle = [](SetupAssistant::CableStep) { return std::string("Open the settings"); };
        ports.vpnTexts = [] { return SetupVPNTexts{"WireGuard", "WireGuard: Edit tunnel → “Exclude private IPs” on", std::nullopt}; };
        ports.walkDismissed = [this] { ++dismissed; };
        ports.walkFinished = [this] { ++finished; };
        ports.walkDidComplete = [this] { ++completed; };
        controller = SetupWindowController::make(std::move(ports));
        QWidget* window = controller->showMacSetup(std::move(plan));
        settle(1.1);  // the page arrives; the held height lands
        return window;
    }
    // Time goes on for the walk's timers and the window's motion together.
    void settle(double seconds, double step = 0.02) {
        for (double t = 0; t < seconds; t += step) {
            processEvents();
            motionClock->advance(step * 1000);
            queue->advance(step);
        }
        processEvents();
    }
    // Whether the title on screen reads the text of `key`.
    static bool titleReads(QWidget* window, const std::string& key) {
        auto* title = window->findChild<QWidget*>("setup.title");
        const std::string text = LocalizationStore::shared().text(key, DisplaySenderLanguage::english, {});
        return title && title->isVisible() && title->accessibleName().toStdString() == text;
    }
    std::vector<std::string> buttonKeys(QWidget* window) const {
        std::vector<std::string> keys;
        for (auto* b : window->findChildren<QAbstractButton*>()) {
            if (b->objectName() == "setup.next" || b->objectName() == "setup.ghost")
                keys.push_back(b->property("key").toString().toStdString() + (b->isEnabled() ? "" : " (off)"));
        }
        return keys;
    }
    void click(QWidget* window, const std::string& key) {
        for (auto* b : window->findChildren<QAbstractButton*>()) {
            if (b->property("key").toString().toStdString() == key) {
                b->click();
                settle(0.6);  // a hold ends, the page leaves and the next arrives
                return;
            }
        }
        ADD_FAILURE() << "no button " << key;
    }

    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::shared_ptr<PumpedQueue> queue = std::make_shared<PumpedQueue>("setup-walk", true);
    std::shared_ptr<ManualMotionClock> motionClock = std::make_shared<ManualMotionClock>(1000);
    std::shared_ptr<SetupWindowController> controller;
    bool encrypted = false;
    SecureEnrolmentStatus enrolment = SecureEnrolmentStatus::code("482913");
    std::string code;
    int confirmed = 0, cancelled = 0;
    bool granted = true;
    std::optional<bool> fresh;
    int probes = 0, relaunches = 0;
    std::optional<std::string> model = "iMac21,1";
    int halvaneOpens = 0, dismissed = 0, finished = 0;
    bool canStart = false;
    std::optional<WalkCable> cable;
    bool accessibility = true, monitoring = true;
    bool paired = false;
    std::optional<std::string> pairedName;
    int completed = 0;
    bool keyringRefused = false;
    DisplaySenderLanguage language = DisplaySenderLanguage::english;
};

// Every text of `box` stands whole inside it: each label's lines as wide as
// its own box at most, every box inside the one around it up to `box`.
void expectTextsWhole(QWidget* box, const char* what) {
    for (auto* child : box->findChildren<QWidget*>()) {
        auto* text = dynamic_cast<KitText*>(child);
        if (!text || !text->isVisible()) continue;
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << what << ": " << text->text().toStdString();
        for (QWidget* w = text; w != box; w = w->parentWidget()) {
            EXPECT_GE(w->x(), 0) << what << ": " << text->text().toStdString();
            EXPECT_LE(w->x() + w->width(), w->parentWidget()->width()) << what << ": " << text->text().toStdString();
        }
    }
}

TEST_F(SetupWalkPageIntegrationTest, AGrantSeenOnceAndGoneHalfASecondLaterMovesNothing) {
    open(1, PairingPolicy::optional);  // the first pass ran at 1.0 s: the grant seen once
    EXPECT_EQ(controller->walk()->step, 1);
    granted = false;
    queue->advance(0.5);
    processEvents();
    EXPECT_EQ(controller->walk()->step, 1);
    granted = true;
    queue->advance(1.0);  // seen again: once more half a second later moves on
    processEvents();
    EXPECT_EQ(controller->walk()->step, 1);
    queue->advance(0.5);
    processEvents();
    EXPECT_EQ(controller->walk()->step, 2);
    queue->advance(1.5);  // the keyboard step moves on by itself as well
    processEvents();
    EXPECT_EQ(controller->walk()->step, 3);
}

// A grant that arrives while its page shows keeps the page's settings button
// for 0.2 s beside the news before Continue takes its place; the walk moves on
// half a second after the grant was first read.
TEST_F(SetupWalkPageIntegrationTest, AGrantSeenOnItsPageKeepsTheSettingsButtonForAMoment) {
    struct Case {
        const char* name;
        int step;
        std::function<void()> grant;
        std::function<bool(QWidget*)> showsGrant;
    };
    const Case cases[] = {
        {"screen recording", 1, [this] { granted = true; },
         [](QWidget* w) {
             auto* pill = w->findChild<QWidget*>("setup.pill");
             return pill && pill->property("key").toString() == "sender.setup.v2.screen_rec_ready";
         }},
        {"keyboard", 2, [this] { monitoring = true; },
         [](QWidget* w) {
             auto* list = dynamic_cast<SetupChecklist*>(w->findChild<QWidget*>("setup.keyboardChecklist"));
             return list && list->mark(1)->shown() == SetupMark::done;
         }},
    };
    const std::vector<std::string> settings{"sender.setup.action.settings"};
    const std::vector<std::string> next{"sender.onboarding.continue"};
    for (const Case& c : cases) {
        granted = c.step != 1;
        monitoring = c.step != 2;
        QWidget* window = open(c.step, PairingPolicy::optional);
        ASSERT_EQ(buttonKeys(window), settings) << c.name;
        c.grant();
        double seen = -1, continued = -1, moved = -1;
        for (double t = 0; t < 2.5 && moved < 0; t += 0.01) {
            settle(0.01, 0.01);
            if (seen < 0 && c.showsGrant(window)) {
                seen = t;
                EXPECT_EQ(buttonKeys(window), settings) << c.name << ": the button stays as the news arrives";
            }
            if (continued < 0 && buttonKeys(window) == next) continued = t;
            if (controller->walk()->step != c.step) moved = t;
        }
        ASSERT_GE(seen, 0) << c.name << ": the grant never showed";
        ASSERT_GE(continued, 0) << c.name << ": Continue never showed";
        EXPECT_NEAR(continued - seen, 0.2, 0.03) << c.name;
        EXPECT_NEAR(moved - seen, 0.5, 0.03) << c.name;
        controller.reset();
    }
}

TEST_F(SetupWalkPageIntegrationTest, AFreshGrantAfterSettingsAsksForARestart) {
    granted = false;
    QWidget* window = open(1, PairingPolicy::optional);
    EXPECT_EQ(buttonKeys(window), std::vector<std::string>{"sender.setup.action.settings"});
    click(window, "sender.setup.action.settings");
    EXPECT_TRUE(controller->walk()->askedForScreenRecording);
    queue->advance(1.0);
    processEvents();
    EXPECT_EQ(probes, 0) << "every second pass";
    queue->advance(1.0);
    processEvents();
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(buttonKeys(window), std::vector<std::string>{"sender.setup.action.settings"}) << "not granted anywhere";
    EXPECT_EQ(window->findChild<QWidget*>("setup.pill"), nullptr) << "waiting in the settings";
    controller->applicationBecameActive();  // back from the settings, still off
    processEvents();
    auto* pill = window->findChild<QWidget*>("setup.pill");
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->property("key").toString(), "sender.setup.v2.screen_rec_problem_status");
    fresh = true;
    queue->advance(2.0);
    processEvents();
    EXPECT_EQ(buttonKeys(window), std::vector<std::string>{"sender.setup.action.restart"});
    click(window, "sender.setup.action.restart");
    EXPECT_EQ(relaunches, 1);
}

// The cable page's failures, each drawn whole in its window: a cable that
// cannot carry the picture, a VPN that blocks the cable link (no source on
// this desktop reaches it, so it is drawn here) and a firewall that refuses
// the link, whose one button is Try Again: no setting of the app's opens a
// firewall's rules, and nothing dials again until the person asks.
TEST_F(SetupWalkPageIntegrationTest, TheCablePagesFailuresAreDrawnWhole) {
    struct Case {
        CableGuide::Issue issue;
        const char* shot;
    };
    for (const Case c : {Case{CableGuide::Issue::bridgeInactive, "walk-page-cable-bad"},
                         Case{CableGuide::Issue::vpnBlocked, "walk-page-cable-vpn"},
                         Case{CableGuide::Issue::localNetworkDenied, "walk-page-cable-local-network"}}) {
        cable = WalkCable{c.issue, false, false};
        QWidget* window = open(4, PairingPolicy::optional);
        ASSERT_EQ(controller->walk()->step, 4) << c.shot;
        EXPECT_EQ(controller->walk()->cableIssue, c.issue) << c.shot;
        auto* title = window->findChild<QWidget*>("setup.title");
        ASSERT_NE(title, nullptr) << c.shot;
        EXPECT_LE(title->width(), window->width()) << c.shot;
        if (c.issue == CableGuide::Issue::localNetworkDenied)
            EXPECT_EQ(buttonKeys(window), std::vector<std::string>{"sender.setup.action.retry"}) << c.shot;
        else
            EXPECT_FALSE(buttonKeys(window).empty()) << c.shot;
        saveShot(window, c.shot);
        controller.reset();
    }
}

// A pairing that never dialled because the keyring refused its keys: in
// every language the page names the keyring, its texts drawn whole, and its
// one button is Try Again.
TEST_F(SetupWalkPageIntegrationTest, AKeyringThatRefusedIsNamedAndDrawnWholeInEveryLanguage) {
    using L = DisplaySenderLanguage;
    for (const L each : {L::english, L::italian, L::german, L::french, L::chinese}) {
        const std::string name(toString(each));
        language = each;
        enrolment = SecureEnrolmentStatus::notEnrolling();
        keyringRefused = true;
        QWidget* window = open(5, PairingPolicy::mandatory);
        settle(1.2);  // a pass of the pairing's watch finds the iMac not dialled
        ASSERT_EQ(controller->walk()->pairingFailure, SetupAssistant::PairingFailure::unreachable) << name;
        EXPECT_EQ(setupStepTitle(SetupPageState::of(*controller->walk(), 5)).key, "sender.setup.v2.pair_keyring_title");
        EXPECT_EQ(buttonKeys(window), std::vector<std::string>{"sender.setup.action.retry"}) << name;
        expectTextsWhole(window, name.c_str());
        saveShot(window, QString::fromStdString("walk-page-pairing-keyring-" + name));
        controller.reset();
    }
}

TEST_F(SetupWalkPageIntegrationTest, WelcomeIsShortAndCarriesTheTerms) {
    QWidget* window = open(0, PairingPolicy::optional);
    EXPECT_EQ(window->height(), 420);
    EXPECT_NE(window->findChild<QWidget*>("terms"), nullptr);
    EXPECT_EQ(buttonKeys(window), std::vector<std::string>{"sender.onboarding.continue"});
    saveShot(window, "walk-page-welcome");
    click(window, "sender.onboarding.continue");
    EXPECT_TRUE(defaults->contains(SetupKeys::termsVersion)) << "continuing accepts the terms";
    EXPECT_EQ(controller->walk()->step, 1);
}

// The keyboard page is tall, its window titled, and its checklist card lies
// whole inside every box around it, both right corners drawn.
TEST_F(SetupWalkPageIntegrationTest, TheKeyboardPageIsTallAndItsChecklistCardIsWhole) {
    QWidget* window = open(2, PairingPolicy::optional);
    EXPECT_EQ(window->height(), 480);
    EXPECT_EQ(window->windowTitle().toStdString(), "Set Up Tarnwick");
    QWidget* card = window->findChild<QWidget*>("setup.keyboardChecklist");
    ASSERT_NE(card, nullptr);
    for (QWidget* w = card; w && w != window; w = w->parentWidget()) {
        const QWidget* box = w->parentWidget();
        EXPECT_GE(w->x(), 0) << qPrintable(w->objectName()) << " starts left of " << qPrintable(box->objectName());
        EXPECT_LE(w->x() + w->width(), box->width())
            << qPrintable(w->objectName()) << " runs past the right of " << qPrintable(box->objectName());
    }
    const QImage shot = saveShot(window, "walk-page-keyboard");
    // The card's right edge is its stroke, just inside its rectangle, above and below its middle.
    const QRect drawn(card->mapTo(window, QPoint(0, 0)), card->size());
    const double scale = shot.devicePixelRatio();
    const QColor ground = shot.pixelColor(QPoint(drawn.right() + 6, drawn.center().y()) * scale);
    for (const int y : {drawn.top() + 12, drawn.bottom() - 12}) {
        const QColor edge = shot.pixelColor(QPoint(drawn.right(), y) * scale);
        EXPECT_NE(edge, ground) << "no card edge at the right, y " << y << " (see walk-page-keyboard.png)";
    }
}

// Under a window manager, the keyboard page asks for accessibility first and
// then input monitoring, its rows' texts whole; once both are allowed the walk
// moves on, and the next page's progress line moves its colours from the
// keyboard page's phases to its own.
TEST_F(SetupWalkPageIntegrationTest, TheKeyboardChecklistAsksInTurnAndTheNextPagesLineMovesOn) {
    const auto home = tarnwick::testing::testArtifacts("setup") / "openbox-home";
    tarnwick::testing::WindowManager manager(setupXvfb().display(), home);
    if (!manager.running()) GTEST_SKIP() << "openbox is not installed";
    accessibility = monitoring = false;
    QWidget* window = open(2, PairingPolicy::optional);
    struct Stage {
        const char* title;
        SetupMark first, second;
        const char* shot;
    };
    const Stage stages[] = {
        {"sender.setup.v2.kbd_title", SetupMark::current, SetupMark::pending, "walk-page-keyboard-neither"},
        {"sender.setup.v2.kbd_input_monitoring_title", SetupMark::done, SetupMark::current, "walk-page-keyboard-accessibility"},
    };
    for (const Stage& stage : stages) {
        if (stage.first == SetupMark::done) {
            accessibility = true;
            settle(1.5);  // the step's watch reads the grant and the page is drawn again
        }
        EXPECT_TRUE(titleReads(window, stage.title)) << stage.shot;
        auto* list = dynamic_cast<SetupChecklist*>(window->findChild<QWidget*>("setup.keyboardChecklist"));
        ASSERT_NE(list, nullptr) << stage.shot;
        EXPECT_EQ(list->mark(0)->shown(), stage.first) << stage.shot;
        EXPECT_EQ(list->mark(1)->shown(), stage.second) << stage.shot;
        EXPECT_EQ(list->findChildren<QWidget*>("setup.checklist.detail").size(), 2) << stage.shot;
        expectTextsWhole(list, stage.shot);
        saveShot(window, stage.shot);
    }
    // Both allowed: the walk moves on to the iMac app; its line starts from the keyboard page's phases.
    monitoring = true;
    SetupProgressLine* line = nullptr;
    for (int i = 0; i < 200 && !line; ++i) {
        settle(0.02, 0.02);
        if (auto* page = window->findChild<QWidget*>("setup.step.imacApp"))
            if (auto* found = dynamic_cast<SetupProgressLine*>(page->findChild<QWidget*>("setup.progressLine")))
                if (found->isVisible()) line = found;
    }
    ASSERT_NE(line, nullptr) << "the iMac app page never showed";
    ASSERT_FALSE(line->showsNarrowForm());
    EXPECT_LT(line->phaseShare(0), 1) << "allow turns done after the page shows";
    const QColor done = kitColor(line, TWColorToken::setupText2);
    for (int i = 0; i < 30 && line->phaseShare(0) < 0.4; ++i) settle(0.01, 0.01);
    EXPECT_GT(line->phaseShare(0), 0.3);
    EXPECT_LT(line->phaseShare(0), 0.9);
    EXPECT_NE(line->labelColour(0), done);
    saveShot(window, "walk-progress-moving");
    settle(0.4);
    EXPECT_DOUBLE_EQ(line->phaseShare(0), 1);
    EXPECT_EQ(line->labelColour(0), done);
    EXPECT_EQ(line->labelColour(1), kitColor(line, TWColorToken::setupText1));
    saveShot(window, "walk-progress-at-rest");
}

// The keyboard page's marks play the walk's changes as the page is drawn
// again: current to done and pending to current when accessibility arrives,
// the done row's pill arriving; then the second row's tick goes on playing
// through the redraw that ends the settings button's hold.
TEST_F(SetupWalkPageIntegrationTest, TheKeyboardChecklistPlaysTheChangesTheWalkBrings) {
    const auto home = tarnwick::testing::testArtifacts("setup") / "openbox-home";
    tarnwick::testing::WindowManager manager(setupXvfb().display(), home);
    if (!manager.running()) GTEST_SKIP() << "openbox is not installed";
    accessibility = monitoring = false;
    QWidget* window = open(2, PairingPolicy::optional);
    auto list = [window] { return dynamic_cast<SetupChecklist*>(window->findChild<QWidget*>("setup.keyboardChecklist")); };
    ASSERT_NE(list(), nullptr);
    ASSERT_EQ(list()->mark(0)->shown(), SetupMark::current);
    // Waits, on the walk's and the window's time together, until `ready` holds.
    auto until = [this](const std::function<bool()>& ready) {
        for (int i = 0; i < 250 && !ready(); ++i) settle(0.01, 0.01);
        return ready();
    };

    accessibility = true;
    ASSERT_TRUE(until([&] { return list() && list()->mark(0)->shown() == SetupMark::done; })) << "the grant never showed";
    SetupStepMark* first = list()->mark(0);
    SetupStepMark* second = list()->mark(1);
    EXPECT_EQ(first->previous(), SetupMark::current);
    EXPECT_EQ(second->shown(), SetupMark::current);
    EXPECT_EQ(second->previous(), SetupMark::pending);
    settle(0.3, 0.01);
    EXPECT_GT(first->milliseconds(), 200);
    EXPECT_LT(first->milliseconds(), 720) << "the tick is still being drawn";
    EXPECT_GT(first->pose().tick, 0);
    EXPECT_LT(first->pose().tick, 1);
    auto* pill = dynamic_cast<SetupArrival*>(list()->pill(0));
    ASSERT_NE(pill, nullptr);
    EXPECT_GT(pill->currentPose().opacity, 0);
    EXPECT_LT(pill->currentPose().opacity, 1) << "the pill of a row done on a settled list arrives";
    saveShot(window, "walk-keyboard-marks-playing");
    settle(0.8, 0.01);
    EXPECT_EQ(first->milliseconds(), 720);
    EXPECT_EQ(pill->currentPose(), MotionPose::identity());

    monitoring = true;
    ASSERT_TRUE(until([&] { return list() && list()->mark(1)->shown() == SetupMark::done; }));
    EXPECT_EQ(list()->mark(1)->previous(), SetupMark::current);
    EXPECT_EQ(list()->mark(0)->milliseconds(), 720) << "a row that stays done plays nothing";
    ASSERT_NE(list()->pill(0), nullptr);
    EXPECT_EQ(dynamic_cast<SetupArrival*>(list()->pill(0))->currentPose(), MotionPose::identity());
    settle(0.3, 0.01);  // past the hold's end, which draws the page again
    ASSERT_EQ(buttonKeys(window), std::vector<std::string>{"sender.onboarding.continue"});
    ASSERT_NE(list(), nullptr);
    EXPECT_NEAR(list()->mark(1)->milliseconds(), 300, 40) << "the rebuilt page goes on with the change";
    auto* second_pill = dynamic_cast<SetupArrival*>(list()->pill(1));
    ASSERT_NE(second_pill, nullptr);
    EXPECT_GT(second_pill->currentPose().opacity, 0);
    EXPECT_LT(second_pill->currentPose().opacity, 1);
}

// Beside the pairing page's two buttons no label of the progress line is cut:
// the four sections show whole where they fit, else the line's one-section
// form counts the step among the walk's.
TEST_F(SetupWalkPageIntegrationTest, ThePairingFooterShowsEveryProgressLabelWhole) {
    QWidget* window = open(5, PairingPolicy::mandatory);
    auto* line = dynamic_cast<SetupProgressLine*>(window->findChild<QWidget*>("setup.progressLine"));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->progress().sections.size(), 4u) << "a walk without a plan counts its eight steps in four sections";
    EXPECT_TRUE(line->labelsFitWithin(line->width()) || line->showsNarrowForm())
        << "the labels need more than the line's " << line->width() << " points and no other form shows";
    if (line->showsNarrowForm()) {
        EXPECT_EQ(line->accessibleName().toStdString(), "Step 6 of 8");
    }
    saveShot(window, "walk-page-pairing-footer");
}

TEST_F(SetupWalkPageIntegrationTest, ThePairingPageShowsTheCodeInSixTilesAndAsksWhetherTheyMatch) {
    QWidget* window = open(5, PairingPolicy::mandatory);
    const auto tiles = window->findChildren<QWidget*>("setup.digit");
    ASSERT_EQ(tiles.size(), 6);
    EXPECT_EQ(tiles[0]->property("digit").toString(), "4");
    EXPECT_NEAR(tiles[0]->width(), 39.5, 1.0);
    EXPECT_EQ(tiles[0]->height(), 54);
    EXPECT_EQ(buttonKeys(window),
              (std::vector<std::string>{"sender.setup.v2.codes_differ", "sender.setup.v2.codes_match"}));
    const QImage shot = saveShot(window, "walk-page-pairing-code");
    const QPoint inTile = tiles[0]->mapTo(window, QPoint(3, 3)) * shot.devicePixelRatio();
    EXPECT_EQ(shot.pixelColor(inTile).name(), "#f1ede6");
    EXPECT_EQ(shot.pixelColor(2, shot.height() / 2).name(), "#faf8f4");

    click(window, "sender.setup.v2.codes_differ");  // the code stays 0.38 s, then the failure is drawn
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(controller->walk()->pairingFailure, SetupAssistant::PairingFailure::codesDiffer);
    EXPECT_TRUE(titleReads(window, "sender.setup.v2.pair_differ_title"));
    EXPECT_EQ(buttonKeys(window), std::vector<std::string>{"sender.setup.action.retry"});
    saveShot(window, "walk-page-pairing-differ");
}

// Codes match and the iMac never confirms: "Waiting for the iMac" stays for
// the pairing's two minutes, then the expiry page takes its place.
TEST_F(SetupWalkPageIntegrationTest, AnIMacThatNeverConfirmsShowsTheExpiryAfterTwoMinutes) {
    QWidget* window = open(5, PairingPolicy::mandatory);
    click(window, "sender.setup.v2.codes_match");
    EXPECT_EQ(confirmed, 1);
    enrolment = SecureEnrolmentStatus::confirmed("482913");  // the link waits for the iMac's own answer
    settle(1.0);
    EXPECT_TRUE(titleReads(window, "sender.setup.v2.pair_waiting_title"));
    settle(115, 0.1);
    EXPECT_TRUE(titleReads(window, "sender.setup.v2.pair_waiting_title")) << "still waiting within the two minutes";
    settle(6, 0.1);
    EXPECT_EQ(controller->walk()->pairingFailure, SetupAssistant::PairingFailure::timedOut);
    EXPECT_TRUE(titleReads(window, "sender.setup.v2.pair_expired_title")) << "by 122 s on the pairing page";
    EXPECT_EQ(buttonKeys(window).size(), 1u);
    saveShot(window, "walk-page-pairing-expired");
}

TEST_F(SetupWalkPageIntegrationTest, OptionalPairingAsksOnTheIMacWithoutButtons) {
    code = "135790";
    QWidget* window = open(5, PairingPolicy::optional);
    EXPECT_TRUE(buttonKeys(window).empty());
    auto* pill = window->findChild<QWidget*>("setup.pill");
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->property("key").toString(), "sender.setup.v2.confirm_on_imac");
}

TEST_F(SetupWalkPageIntegrationTest, TheDisplayModeWaitsForAnEncryptedLink) {
    QWidget* window = open(6, PairingPolicy::mandatory);
    EXPECT_EQ(controller->walk()->step, 5) << "held at pairing";
    encrypted = true;
    controller->walk()->goTo(6);
    controller->watchStep();
    settle(0.6);  // the pairing page leaves, the display mode arrives
    EXPECT_EQ(buttonKeys(window), std::vector<std::string>{"sender.onboarding.continue"});
    EXPECT_EQ(window->findChildren<QAbstractButton*>("setup.mode.Extend").size(), 1);
    saveShot(window, "walk-page-display-mode");
    encrypted = false;  // the link dropped: back to pairing, nothing passes it
    controller->watchStep();
    settle(0.6);
    EXPECT_EQ(controller->walk()->step, 5);
    EXPECT_EQ(window->findChildren<QWidget*>("setup.step.pairing").size(), 1);
}

TEST_F(SetupWalkPageIntegrationTest, TheWatchDrawsThePageAgainOnlyWhenWhatItShowsChanged) {
    QWidget* window = open(6, PairingPolicy::optional);
    ASSERT_EQ(controller->walk()->step, 6);
    auto pairSection = [window]() -> const SetupProgress::Section* {
        auto* line = dynamic_cast<SetupProgressLine*>(window->findChild<QWidget*>("setup.progressLine"));
        return line && line->progress().sections.size() == 4 ? &line->progress().sections[2] : nullptr;
    };
    ASSERT_NE(pairSection(), nullptr);
    EXPECT_EQ(pairSection()->steps, 1) << "pairing cannot start: the walk counts seven steps";
    QPointer<QWidget> page = window->findChild<QWidget*>("setup.step.displayMode");
    ASSERT_FALSE(page.isNull());
    controller->watchStep();
    processEvents();
    EXPECT_FALSE(page.isNull()) << "nothing changed: the page stays";

    // Pairing can start now: the page state is the same, the progress line is not.
    canStart = true;
    controller->watchStep();
    processEvents();
    EXPECT_TRUE(page.isNull()) << "drawn again";
    ASSERT_NE(pairSection(), nullptr);
    EXPECT_EQ(pairSection()->steps, 2);
    EXPECT_EQ(controller->drawnPage()->progress, setupProgressFor({0, 1, 2, 3, 4, 5, 6, 7}, 6));
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

using S = OnboardingStep;

QWidget* pageNamed(QWidget* window, const QString& prefix) {
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (child->objectName().startsWith(prefix)) return child;
    }
    return nullptr;
}

TEST_F(SetupWalkPageIntegrationTest, AFourRowFinishIntroIsExtraLargeAndContinuesToItsFirstStep) {
    const SetupResume::Plan plan{{S::screenRecording, S::imacApp, S::cable, S::displayMode, S::ready}, "Studio",
                                 SetupResume::FinishIntro{"Studio"}};
    granted = false;  // the first step stays on screen until screen recording is allowed
    QWidget* window = open(1, PairingPolicy::optional, plan);
    ASSERT_NE(pageNamed(window, "setup.intro.finish"), nullptr);
    EXPECT_EQ(window->height(), 540);
    auto* rows = window->findChild<QWidget*>("setup.finishChecklist");
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(window->findChild<QWidget*>("setup.title")->accessibleName(), "Finish setting up Studio");
    EXPECT_EQ(buttonKeys(window), (std::vector<std::string>{"sender.setup.v2.later", "sender.onboarding.continue"}));
    EXPECT_EQ(window->findChild<QWidget*>("setup.headerBack"), nullptr) << "an intro has no way back";
    saveShot(window, "walk-intro-finish-four-rows");

    click(window, "sender.onboarding.continue");
    settle(1.1);
    EXPECT_TRUE(controller->walk()->entryPassed);
    ASSERT_NE(pageNamed(window, "setup.step.screenRecording"), nullptr);
    EXPECT_EQ(window->height(), 420);
    auto* title = window->findChild<QWidget*>("setup.title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->accessibleName(), "Finish setting up Studio") << "the finishing plan titles its first step";
    EXPECT_EQ(dismissed, 0);
}

TEST_F(SetupWalkPageIntegrationTest, IntroHeightsFollowTheirKindAndRowsAndTheGhostPutsTheWalkAway) {
    struct Case {
        SetupResume::Plan plan;
        int step;
        const char* page;
        int height;
        const char* ghost;
        const char* shot;
    };
    const std::vector<Case> cases = {
        {{{S::pairing, S::ready}, "Studio", SetupResume::FinishIntro{"Studio"}}, 5, "setup.intro.finish", 480,
         "sender.setup.v2.later", "walk-intro-finish-one-row"},
        {{{S::pairing, S::displayMode, S::ready}, std::nullopt, SetupResume::PluggedIn{"Studio", true}}, 5,
         "setup.intro.pluggedIn", 420, "sender.setup.extra.not_now", "walk-intro-plugged-in"},
    };
    for (const auto& c : cases) {
        dismissed = 0;
        QWidget* window = open(c.step, PairingPolicy::optional, c.plan);
        ASSERT_NE(pageNamed(window, c.page), nullptr) << c.page;
        EXPECT_EQ(window->height(), c.height) << c.page;
        saveShot(window, c.shot);
        click(window, c.ghost);
        EXPECT_FALSE(window->isVisible()) << c.page;
        EXPECT_EQ(dismissed, 1) << c.page;
        EXPECT_FALSE(defaults->contains(SetupKeys::firstRunDone)) << c.page;
        controller.reset();
    }
}

TEST_F(SetupWalkPageIntegrationTest, TheCompanionAppOfferFollowsTheFinishOnceAndItsCloseControlSaysLater) {
    model = "iMac18,3";
    QWidget* window = open(7, PairingPolicy::optional);
    ASSERT_EQ(controller->walk()->step, 7);
    click(window, "sender.onboarding.done");
    settle(1.1);
    ASSERT_NE(pageNamed(window, "setup.halvane"), nullptr) << "the offer in place of the finish";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(finished, 0) << "finished only once the offer is answered";
    EXPECT_EQ(window->height(), 420);
    EXPECT_EQ(buttonKeys(window), (std::vector<std::string>{"sender.setup.v2.later", "sender.setup.v2.calibrate"}));
    saveShot(window, "walk-halvane-offer");

    window->close();  // the close control answers "later"
    processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(dismissed, 0) << "a finished walk, not a dismissed one";
    EXPECT_EQ(halvaneOpens, 0);
    EXPECT_TRUE(defaults->boolForKey(SetupKeys::halvaneOffered));
    EXPECT_TRUE(defaults->boolForKey(SetupKeys::firstRunDone));
}

TEST_F(SetupWalkPageIntegrationTest, CalibratingOpensTheCompanionAppAndFinishes) {
    model = "iMac15,1";
    QWidget* window = open(7, PairingPolicy::optional);
    click(window, "sender.onboarding.done");
    processEvents();
    click(window, "sender.setup.v2.calibrate");
    EXPECT_EQ(halvaneOpens, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(window->isVisible());

    // Offered once: the next finish completes at once.
    controller.reset();
    finished = 0;
    window = open(7, PairingPolicy::optional);
    click(window, "sender.onboarding.done");
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(pageNamed(window, "setup.halvane"), nullptr);
}

// The finish pill of a paired iMac names the link it is paired over.
TEST_F(SetupWalkPageIntegrationTest, TheFinishNamesTheLinkThePairedIMacIsOn) {
    struct Case {
        std::optional<WalkCable> cable;
        std::string text;
    };
    const Case cases[] = {{WalkCable{std::nullopt, true, false}, "Paired with Den over the Thunderbolt bridge"},
                          {WalkCable{std::nullopt, true, true}, "Paired with Den over the USB cable"},
                          {WalkCable{std::nullopt, false, false}, "Paired with Den"}};
    paired = true;
    pairedName = "Den";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        cable = c.cable;
        QWidget* window = open(7, PairingPolicy::optional);
        settle(1.5);  // the finish pill has arrived
        auto* text = window->findChild<KitText*>("setup.pill.text");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text().toStdString(), c.text);
        if (c.cable->connected && !c.cable->usb) saveShot(window, "walk-finish-paired-thunderbolt");
        controller.reset();
    }
}

// Done completes the walk once; a link that cannot pass pairing completes nothing.
TEST_F(SetupWalkPageIntegrationTest, DoneSendsTheWalksCompletionOnce) {
    QWidget* window = open(7, PairingPolicy::optional);
    click(window, "sender.onboarding.done");
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(finished, 1);
    controller.reset();

    completed = finished = 0;
    window = open(7, PairingPolicy::mandatory);  // not encrypted: the walk stands on pairing
    ASSERT_EQ(controller->walk()->step, 5);
    controller->walk()->goTo(7);
    controller->finishOrOfferPointerHome();
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(finished, 0);
}

// Every page of the walk says every word it paints, in each state a person
// meets: each step, the cable's failures, the pairing code and its failure,
// the intros of a resumed walk and the companion app's offer.
TEST_F(SetupWalkPageIntegrationTest, EveryPageSaysEveryWordItPaints) {
    struct Case {
        const char* what;
        int step;
        PairingPolicy policy;
        std::function<void()> world;
        std::optional<SetupResume::Plan> plan;
        const char* then = nullptr;  // a button the person presses before the page is read
    };
    const std::vector<Case> cases = {
        {"welcome", 0, PairingPolicy::optional, [] {}, std::nullopt},
        {"screen recording off", 1, PairingPolicy::optional, [this] { granted = false; }, std::nullopt},
        {"keyboard, nothing allowed", 2, PairingPolicy::optional,
         [this] { accessibility = monitoring = false; }, std::nullopt},
        {"keyboard, one allowed", 2, PairingPolicy::optional, [this] { monitoring = false; }, std::nullopt},
        {"the iMac's app", 3, PairingPolicy::optional, [] {}, std::nullopt},
        {"cable, waiting", 4, PairingPolicy::optional, [] {}, std::nullopt},
        {"cable, bad", 4, PairingPolicy::optional,
         [this] { cable = WalkCable{CableGuide::Issue::bridgeInactive, false, false}; }, std::nullopt},
        {"cable, a VPN in the way", 4, PairingPolicy::optional,
         [this] { cable = WalkCable{CableGuide::Issue::vpnBlocked, false, false}; }, std::nullopt},
        {"pairing code", 5, PairingPolicy::mandatory, [] {}, std::nullopt},
        {"pairing code differs", 5, PairingPolicy::mandatory, [] {}, std::nullopt, "sender.setup.v2.codes_differ"},
        {"pairing on the iMac", 5, PairingPolicy::optional, [this] { code = "135790"; }, std::nullopt},
        {"display mode", 6, PairingPolicy::mandatory, [this] { encrypted = true; }, std::nullopt},
        {"ready", 7, PairingPolicy::optional, [] {}, std::nullopt},
        {"ready, paired", 7, PairingPolicy::optional,
         [this] {
             paired = true;
             pairedName = "Den";
             cable = WalkCable{std::nullopt, true, false};
         },
         std::nullopt},
        {"finish intro", 1, PairingPolicy::optional, [this] { granted = false; },
         SetupResume::Plan{{S::screenRecording, S::imacApp, S::cable, S::displayMode, S::ready}, "Studio",
                           SetupResume::FinishIntro{"Studio"}}},
        {"plugged-in intro", 5, PairingPolicy::optional, [] {},
         SetupResume::Plan{{S::pairing, S::displayMode, S::ready}, std::nullopt, SetupResume::PluggedIn{"Studio", true}}},
        {"the companion app's offer", 7, PairingPolicy::optional, [this] { model = "iMac18,3"; }, std::nullopt,
         "sender.onboarding.done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.world();
        QWidget* window = open(c.step, c.policy, c.plan);
        if (c.then) click(window, c.then);
        settle(1.5);  // every part of the page has arrived
        const auto unspoken = testing::textsNotSpoken(*window);
        EXPECT_TRUE(unspoken.empty()) << testing::describeAll(unspoken);
        const auto outOfOrder = testing::readingOrderBreaks(*window);
        EXPECT_TRUE(outOfOrder.empty()) << testing::describeAll(outOfOrder);
        saveShot(window, QString("walk-read-%1").arg(QString(c.what).replace(' ', '-').remove(',').remove('\'')));
        controller.reset();
        // The next page in a fresh world.
        defaults = UserDefaults::ephemeral();
        granted = accessibility = monitoring = true;
        encrypted = paired = false;
        cable.reset();
        pairedName.reset();
        code.clear();
        enrolment = SecureEnrolmentStatus::code("482913");
        model = "iMac21,1";
    }
}

}  // namespace
}  // namespace tarnwick
