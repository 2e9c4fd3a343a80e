// The setup walk's windows on a private X server: one window per identifier,
// hidden when put away, its height held while a page changes, and the walk's
// finish and dismissal.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

#include <cstdlib>
#include <memory>

#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "tests/ui/setup/SetupEvents.hpp"
#include "tests/ui/setup/SetupXvfb.hpp"
#include "ui/setup/qt/SetupPartView.hpp"
#include "ui/setup/qt/SetupWindowController.hpp"

namespace tarnwick {
namespace {

using testing::processEvents;
using testing::saveShot;
using testing::setupXvfb;
using testing::startSetupQtApp;

// The tests talk to the controller only through the ports built in make(), whose callbacks read
// this fixture's fields when called. A test can therefore flip streaming in the middle of a walk
// and the walk notices it. Two kinds of time run side by side: queue carries the delayed work, and
// motionClock, when set, carries the movement of a page's parts.
class SetupWindowControllerIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp also keeps the test body from running, so a machine without a usable
        // X server reports skipped tests, with the reason, rather than failures.
        if (auto why = startSetupQtApp(setupXvfb(), "tarnwick-setup-test")) GTEST_SKIP() << *why;
    }
    // The ports capture this, and receivers and chosen are declared after controller, so they
    // would be destroyed before it. Letting go of the controller here keeps its callbacks from
    // reaching fields that are already gone.
    void TearDown() override { controller.reset(); }

    // Set motionClock before calling this: whether the motion sources are passed at all is decided
    // here, once. The flags, receivers and streaming are read on each callback and may change
    // later.
    std::shared_ptr<SetupWindowController> make(PairingPolicy policy = PairingPolicy::optional) {
        SetupWindowController::Ports ports;
        ports.defaults = defaults;
        // With englishTexts off a text is its key followed by " name=value" for each argument, so
        // expectations don't depend on wording. A key without arguments comes back unchanged,
        // which is why the window title reads "sender.setup.title".
        ports.text = [this](const std::string& key, const LocalizationArguments& args) {
            if (englishTexts) return LocalizationStore::shared().text(key, DisplaySenderLanguage::english, args);
            std::string text = key;
            for (const auto& [name, value] : args) text += " " + name + "=" + value;
            return text;
        };
        ports.reduceMotion = [this] { return reduceMotion; };
        ports.walkHooks = [this, policy](const std::optional<std::string>&) {
            SetupAssistantHooks hooks;
            // Copies the policy, since the hook is called long after make() has returned and its
            // parameter is gone.
            hooks.pairingPolicy = [policy] { return policy; };
            hooks.isEncrypted = [] { return false; };
            hooks.receivers = [this] { return receivers; };
            hooks.streaming = [this] { return streaming; };
            return hooks;
        };
        // Closing, dismissing and finishing are counted apart, because one action can raise two of
        // them: the close button gives one dismissal and one closing.
        ports.walkClosed = [this] { ++closed; };
        ports.walkDismissed = [this] { ++dismissed; };
        ports.walkFinished = [this] { ++finished; };
        ports.chooseDisplayMode = [this](const std::optional<std::string>&, const std::string& arrangement) {
            chosen.push_back(arrangement);
        };
        // Delays go to the test's own queue instead of a real timer, so a wait of 20 s costs
        // nothing and its last millisecond can be checked exactly.
        ports.after = [this](double s, std::function<void()> b) { queue->asyncAfter(s, std::move(b)); };
        // The sense is turned round: a streamed window draws the next page at once, so pagesLeave
        // has to answer false here to get the leaving phase.
        ports.streamedWindow = [this] { return !pagesLeave; };
        if (motionClock) {
            ports.motionSources = [this] {
                MotionWindow::Sources sources;
                sources.clock = motionClock;
                sources.reduceMotion = [this] { return reduceMotion; };
                sources.streamedScreens = [] { return std::set<uint32_t>(); };
                return sources;
            };
        }
        controller = SetupWindowController::make(std::move(ports));
        return controller;
    }
    // Finds the button anew on each call, because moving through the walk replaces the page and
    // its buttons. QAbstractButton::click() does nothing on a disabled button, so a step that is
    // not ready shows up as an unchanged stepShown(). The ASSERT leaves only this helper; the
    // calling test carries on.
    void click(const char* name) {
        auto* button = controller->window(SetupWindowController::macSetup)->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
        processEvents();
    }
    // Reports the page that is drawn, found by its object name, and an empty string when there is
    // none. This can lag behind controller->walk()->step while the old page is leaving.
    std::string stepShown() const {
        QWidget* w = controller->window(SetupWindowController::macSetup);
        for (QWidget* child : w->findChildren<QWidget*>()) {
            if (child->objectName().startsWith("setup.step.")) return child->objectName().toStdString();
        }
        return {};
    }

    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::shared_ptr<PumpedQueue> queue = std::make_shared<PumpedQueue>("setup", true);
    std::shared_ptr<SetupWindowController> controller;
    // On by default so that height changes jump and tests need not step through an animation; the
    // test of the moving parts turns it off.
    bool reduceMotion = true;
    bool englishTexts = false;  // false: each text reads its key and arguments
    bool pagesLeave = false;  // false: each page is drawn at once, as in a streamed window
    std::shared_ptr<ManualMotionClock> motionClock;  // none: the window's own clock
    std::vector<WalkReceiver> receivers;
    bool streaming = false;
    std::vector<std::string> chosen;
    int closed = 0, dismissed = 0, finished = 0;
};

TEST_F(SetupWindowControllerIntegrationTest, TheWalkWindowIsMadeOnceAndHiddenWhenPutAway) {
    make();
    QWidget* first = controller->showMacSetup(std::nullopt);
    processEvents();
    EXPECT_EQ(first->objectName(), "mac-setup");
    EXPECT_EQ(first->size(), QSize(520, 420));
    EXPECT_EQ(first->windowTitle().toStdString(), "sender.setup.title") << "the desktop's window bar shows it";
    EXPECT_EQ(stepShown(), "setup.step.welcome");
    // Gives the window a size other than its opening one, so that the next show has something to
    // undo.
    first->resize(520, 540);
    QWidget* second = controller->showMacSetup(std::nullopt);
    EXPECT_EQ(second, first) << "no second window";
    EXPECT_EQ(second->size(), QSize(520, 420)) << "reopened at its opening size";

    processEvents();
    saveShot(first, "walk-welcome");

    first->close();  // the close button: the dismiss handler puts it away
    processEvents();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(controller->window("mac-setup"), first) << "kept for the next open";
    // Closing hides the window at once but only queues the removal of its content, so the walk is
    // gone after the queue has run, not before.
    queue->runUntilIdle();
    EXPECT_EQ(controller->walk(), nullptr) << "the content goes on the next turn";
    // Putting the walk away is not finishing it: the key stays absent, not merely false.
    EXPECT_FALSE(defaults->contains(SetupKeys::firstRunDone));
}

TEST_F(SetupWindowControllerIntegrationTest, ReopeningWithinOneTurnKeepsTheNewContent) {
    make();
    QWidget* window = controller->showMacSetup(std::nullopt);
    // Queues the removal of the old content. The queue is not run before the window is shown
    // again, so that removal is still pending when the new walk is in place, and it must not take
    // the new walk with it.
    controller->closeWindow(SetupWindowController::macSetup);
    controller->showMacSetup(std::nullopt);
    queue->runUntilIdle();
    processEvents();
    EXPECT_NE(controller->walk(), nullptr);
    EXPECT_EQ(stepShown(), "setup.step.welcome");
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SetupWindowControllerIntegrationTest, WalkingToTheEndFinishes) {
    receivers = {{"r1", "Studio", "iMac21,1"}};
    make(PairingPolicy::optional);
    controller->showMacSetup(std::nullopt);
    processEvents();
    // Optional pairing without a PIN skips pairing: 0 1 2 3 4 6 7.
    const std::vector<std::string> walked = {"screenRecording", "keyboardAndMouse", "imacApp", "cable", "displayMode"};
    for (const auto& step : walked) {
        click("setup.next");
        EXPECT_EQ(stepShown(), "setup.step." + step);
    }
    // Going back passes over pairing too: from displayMode, step 6, the walk lands on cable, step
    // 4, and the next click returns to 6.
    click("setup.headerBack");
    EXPECT_EQ(stepShown(), "setup.step.cable");
    click("setup.next");
    EXPECT_EQ(stepShown(), "setup.step.displayMode");
    // The picker offers the three modes under their own labels.
    const std::vector<std::pair<std::string, std::string>> modes{{"Extend", "sender.setup.v2.mode_extend"},
                                                                 {"Mirror", "sender.setup.v2.mode_mirror"},
                                                                 {"iMac only", "sender.setup.v2.mode_imac_only"}};
    for (const auto& [mode, label] : modes) {
        // Counts every match instead of taking the first. The display mode page has been drawn
        // twice by now, and a leftover copy would show as a second button.
        const auto buttons = controller->window(SetupWindowController::macSetup)
                                 ->findChildren<QAbstractButton*>(QString::fromStdString("setup.mode." + mode));
        ASSERT_EQ(buttons.size(), 1) << mode;
        EXPECT_EQ(buttons[0]->text().toStdString(), label);
    }
    // Continue stores the chosen mode, as its literal, and asks for the
    // picture; the page moves on once it streams.
    click("setup.mode.Mirror");
    // Picking a mode only marks it. Both Mirror and iMac only are clicked, yet chosen must hold a
    // single entry, the last pick, because the port is called on Continue.
    click("setup.mode.iMac only");
    click("setup.next");
    EXPECT_EQ(chosen, std::vector<std::string>{"iMac only"});
    EXPECT_EQ(stepShown(), "setup.step.displayMode");
    // The hook reads this field afresh, but the walk learns of it only when its delayed work runs,
    // hence the second on the queue before the page is expected to change.
    streaming = true;
    queue->advance(1);
    processEvents();
    EXPECT_EQ(stepShown(), "setup.step.ready");
    click("setup.next");
    EXPECT_TRUE(defaults->boolForKey(SetupKeys::firstRunDone));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(dismissed, 0);
    EXPECT_FALSE(controller->isVisible(SetupWindowController::macSetup));
    // A second press already on its way when the walk finished finishes nothing more.
    controller->finishMacSetup();
    processEvents();
    EXPECT_EQ(finished, 1);
}

// The page on screen leaves before the next is drawn: 140 ms under reduce
// motion; a second move within the leave lands with the first.
TEST_F(SetupWindowControllerIntegrationTest, APageLeavesBeforeTheNextIsDrawn) {
    pagesLeave = true;
    make(PairingPolicy::optional);
    controller->showMacSetup(std::nullopt);
    processEvents();
    click("setup.next");
    // The walk's own step moves with the click; only the drawing waits.
    EXPECT_EQ(controller->walk()->step, 1);
    EXPECT_EQ(stepShown(), "setup.step.welcome") << "the welcome page is still leaving";
    queue->advance(0.139);
    processEvents();
    EXPECT_EQ(stepShown(), "setup.step.welcome");
    // This move comes 139 ms into the leave and does not start it over. One millisecond later, at
    // 140 ms, step 2 is drawn directly and the page of step 1 is never shown.
    controller->walk()->goTo(2);
    queue->advance(0.001);
    processEvents();
    EXPECT_EQ(stepShown(), "setup.step.keyboardAndMouse") << "only the last move is drawn";
}

// The page's parts on the window's clock: the welcome page arrives part after
// part, leaves when the walk moves on (no clicks meanwhile), and the next page
// arrives afresh once the change lands.
TEST_F(SetupWindowControllerIntegrationTest, ThePartsArriveLeaveAndTheNextPageArrivesAfresh) {
    pagesLeave = true;
    reduceMotion = false;
    // The parts take their poses from this clock, while the change of page waits on queue.
    // Advancing one leaves the other where it was, so each phase can be examined standing still.
    motionClock = std::make_shared<ManualMotionClock>(1000);
    make(PairingPolicy::optional);
    QWidget* window = controller->showMacSetup(std::nullopt);
    processEvents();
    // Looks the part up on each use, since the page change replaces the widgets and a kept pointer
    // would dangle. A missing part gives null.
    auto part = [&](const char* name) {
        return dynamic_cast<SetupPartView*>(window->findChild<QWidget*>(QString("setup.part.") + name));
    };
    ASSERT_NE(part("title"), nullptr);
    ASSERT_NE(part("buttons"), nullptr);
    EXPECT_EQ(part("drawing")->spec().role, ArriveRole::drawing);
    motionClock->advance(60, 5);
    processEvents();
    EXPECT_GT(part("drawing")->currentPose().opacity, 0) << "the drawing comes first";
    EXPECT_DOUBLE_EQ(part("buttons")->currentPose().opacity, 0) << "the buttons wait for their turn";
    saveShot(window, "walk-parts-arriving-60ms");
    motionClock->advance(1400, 5);
    processEvents();
    EXPECT_EQ(part("buttons")->currentPose(), MotionPose::identity());
    saveShot(window, "walk-parts-at-rest");

    click("setup.next");
    ASSERT_EQ(stepShown(), "setup.step.welcome");
    EXPECT_TRUE(part("title")->spec().leaving);
    EXPECT_TRUE(part("buttons")->testAttribute(Qt::WA_TransparentForMouseEvents)) << "a leaving page takes no clicks";
    // Enough for the title to fade out fully, yet the welcome page is still the one drawn until
    // the queue moves on.
    motionClock->advance(250, 5);
    processEvents();
    EXPECT_DOUBLE_EQ(part("title")->currentPose().opacity, 0);
    queue->advance(0.3);
    processEvents();
    ASSERT_EQ(stepShown(), "setup.step.screenRecording");
    // Opacity 0 alone would also fit the old title, which had just faded out. The cleared leaving
    // flag and the new step name tell that this is the next page before its arrival.
    EXPECT_FALSE(part("title")->spec().leaving);
    EXPECT_DOUBLE_EQ(part("title")->currentPose().opacity, 0) << "the new page's title arrives from 0";
    motionClock->advance(1400, 5);
    processEvents();
    EXPECT_EQ(part("title")->currentPose(), MotionPose::identity());
}

TEST_F(SetupWindowControllerIntegrationTest, AWalkHeldAtPairingDoesNotFinish) {
    // Stores the last step, ready, but mandatory pairing without encryption brings the walk back
    // to pairing instead of resuming there.
    defaults->set(SetupKeys::firstRunStep, 7);
    make(PairingPolicy::mandatory);
    controller->showMacSetup(std::nullopt);
    processEvents();
    EXPECT_EQ(stepShown(), "setup.step.pairing");
    // Asked to finish from here, the controller must refuse as a whole: no key written, nothing
    // counted, the window still open on the same page.
    controller->finishMacSetup();
    processEvents();
    EXPECT_FALSE(defaults->contains(SetupKeys::firstRunDone));
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(controller->isVisible(SetupWindowController::macSetup));
    EXPECT_EQ(stepShown(), "setup.step.pairing");
}

TEST_F(SetupWindowControllerIntegrationTest, HeldHeightsApplyTheLastOneSecondAfterTheNewestHoldTopEdgeFixed) {
    make();
    QWidget* window = controller->showMacSetup(std::nullopt);
    processEvents();
    // Noted before any change, because the window must grow by 120 pixels at its bottom edge only.
    const int top = window->geometry().top();
    controller->holdPageHeight("mac-setup");
    controller->requestContentHeight("mac-setup", 480);
    queue->advance(0.5);
    // Restarts the wait. The first hold would have ended at 1.0 s; with this one at 0.5 s the
    // height is still 420 at 1.4 s and changes at 1.5 s. Of the three requests, 480, 420.2 and
    // 540, only the last is applied.
    controller->holdPageHeight("mac-setup");
    controller->requestContentHeight("mac-setup", 420.2);
    controller->requestContentHeight("mac-setup", 540);
    queue->advance(0.9);
    processEvents();
    EXPECT_EQ(window->height(), 420) << "still held";
    queue->advance(0.1);
    processEvents();
    EXPECT_EQ(window->height(), 540) << "a jump under reduce motion";
    EXPECT_EQ(window->geometry().top(), top);
    EXPECT_EQ(window->width(), 520);
}

// While the walk looks for the iMac, second after second, its page stays the
// page on screen: the address the person tabbed to keeps the focus. At 20 s
// the page turns to the discovery texts, which have no address in them.
TEST_F(SetupWindowControllerIntegrationTest, WhileTheWalkLooksForTheIMacItsPageAndTheFocusedAddressStay) {
    defaults->set(SetupKeys::firstRunStep, 3);
    // The address is part of the real wording; texts made of keys would have no link to focus.
    englishTexts = true;
    make();
    QWidget* window = controller->showMacSetup(std::nullopt);
    processEvents();
    ASSERT_EQ(stepShown(), "setup.step.imacApp");
    // A QPointer turns null when its widget is deleted, so a redrawn page is noticed below instead
    // of leaving a dangling pointer.
    QPointer<QWidget> link = window->findChild<QWidget*>("setup.lineLink");
    ASSERT_TRUE(link) << "no address link on the iMac app page";
    // hasFocus() is true only inside the active window, so the window is made active before the
    // link takes the focus.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    link->setFocus(Qt::TabFocusReason);
    processEvents();
    ASSERT_TRUE(link->hasFocus());
    // Runs 19 times, which takes the walk to 19 s. Going second by second lets each check of the
    // walk run and be drawn, as it would in use; the advance after the loop is the twentieth.
    for (int second = 1; second < 20; ++second) {
        queue->advance(1);
        processEvents();
    }
    ASSERT_TRUE(link) << "the same page was drawn again";
    EXPECT_TRUE(link->hasFocus());
    queue->advance(1);
    processEvents();
    EXPECT_EQ(window->findChild<QWidget*>("setup.lineLink"), nullptr) << "still no discovery texts after 20 s";
}

TEST_F(SetupWindowControllerIntegrationTest, ExtrasCloseQuietlyAndEscapeDismissesTheWalk) {
    make();
    controller->closeWindow("mac-setup-extra-drive");  // no window: nothing at all
    EXPECT_EQ(closed, 0);
    // The null argument means there is no dismiss handler, so closing this window must leave both
    // counters at 0, unlike closing the walk.
    QWidget* extra = controller->openWindow("mac-setup-extra-drive", true, nullptr, [] { return new QLabel("extra"); });
    processEvents();
    EXPECT_EQ(extra->size(), QSize(520, 480));
    extra->close();  // no dismiss handler: it only goes away
    processEvents();
    EXPECT_FALSE(extra->isVisible());
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(closed, 0);

    QWidget* walk = controller->showMacSetup(std::nullopt);
    processEvents();
    auto* escape = walk->findChild<QShortcut*>("setup.escape");
    ASSERT_NE(escape, nullptr);
    EXPECT_EQ(escape->key(), QKeySequence(Qt::Key_Escape));
    // Raises the shortcut's signal directly, so the result doesn't depend on which window has the
    // keyboard; the key itself is checked just above.
    emit escape->activated();
    processEvents();
    EXPECT_FALSE(walk->isVisible());
    EXPECT_EQ(dismissed, 1);
}

}  // namespace
}  // namespace tarnwick

// Under the sanitizers: the D-Bus and fontconfig libraries Qt loads keep a few
// buffers to the end of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }
