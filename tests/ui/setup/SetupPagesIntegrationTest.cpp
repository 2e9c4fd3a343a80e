// The setup page frame, its controls, the checklist's step marks and a
// standalone extra on a private X server, with screenshots of the pages.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "kit/MotionClock.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/ui/setup/SetupEvents.hpp"
#include "tests/ui/setup/SetupXvfb.hpp"
#include "ui/setup/qt/SetupArrival.hpp"
#include "ui/setup/qt/SetupChecklist.hpp"
#include "ui/setup/qt/SetupControls.hpp"
#include "ui/setup/qt/SetupDoneChecklist.hpp"
#include "ui/setup/qt/SetupPageFrame.hpp"
#include "ui/setup/qt/SetupWindowController.hpp"

namespace tarnwick {
namespace {

using testing::processEvents;
using testing::saveShot;
using testing::setupXvfb;
using testing::startSetupQtApp;

// The status pill a page shows, or null.
SetupStatusPill* pillOf(QWidget* page) {
    // The lookup goes by object name and the cast checks the type, so a missing widget and one of
    // another type both give null.
    return dynamic_cast<SetupStatusPill*>(page->findChild<QWidget*>("setup.pill"));
}

// Stands in for the translations: the key comes back followed by its arguments, so key "a" with n
// = 3 reads "a n=3". Comparing a button's text with a bare key therefore also shows that no
// arguments were passed.
std::string echo(const std::string& key, const LocalizationArguments& args) {
    std::string text = key;
    for (const auto& [name, value] : args) text += " " + name + "=" + value;
    return text;
}

// Starts the Qt application for each test and builds windows whose appearance, reduced motion,
// screen and clock are all set by the test instead of by the machine it runs on.
class SetupPagesIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A returned text is the reason the application could not start. Skipping inside SetUp
        // keeps the test body from running, so no test creates a widget without an application.
        if (auto why = startSetupQtApp(setupXvfb(), "tarnwick-setup-pages-test")) GTEST_SKIP() << *why;
    }

    // A window root in an appearance on a manual motion clock; `streamed`: it lies on a streamed screen.
    std::unique_ptr<MotionWindow> root(QWidget* content, KitAppearance appearance, bool streamed = false,
                                       bool reduceMotion = false) {
        MotionWindow::Sources sources;
        sources.appearance = [appearance] { return std::optional<KitAppearance>(appearance); };
        sources.reduceMotion = [reduceMotion] { return reduceMotion; };
        // Every window built here shares the fixture's clock, so one advance moves all the
        // animations in a test.
        sources.clock = clock;
        // The window is told that any screen has ID 7. Whether it counts as streamed then depends
        // only on whether 7 is in the set given on the next line.
        sources.screenID = [](const QScreen*) { return std::optional<uint32_t>(7); };
        sources.streamedScreens = [streamed] { return streamed ? std::set<uint32_t>{7} : std::set<uint32_t>{}; };
        auto window = std::make_unique<MotionWindow>(content, sources);
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        // Takes the background from the same colour token the setup windows use, so the grabbed
        // pictures show the page on the right ground in both appearances.
        palette.setColor(QPalette::Window, toQColor(TWColor::resolve(TWColorToken::setupWindow, appearance)));
        window->setPalette(palette);
        return window;
    }

    // Time stands still until a test calls advance, which makes exact poses checkable. GoogleTest
    // builds a new fixture for each test, so every test starts with a fresh clock.
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>();
};

TEST_F(SetupPagesIntegrationTest, TheFrameTakesItsSizeClassFooterAndColours) {
    struct Case {
        bool tall, extraLarge;
        KitAppearance appearance;
        int height;
        QRgb background;
        const char* shot;
    };
    const Case cases[] = {
        {false, false, KitAppearance::light, 420, 0xFAF8F4, "frame-standard-light"},
        {true, false, KitAppearance::dark, 480, 0x211C18, "frame-tall-dark"},
        {true, true, KitAppearance::light, 540, 0xFAF8F4, "frame-extra-large-light"},  // extra large wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        SetupPage page;
        page.tall = c.tall;
        page.extraLarge = c.extraLarge;
        page.backAction = [] {};
        page.progress = "Step 2 of 8";
        page.title = "Turn on sound for the iMac and hear this Mac there";
        page.line = "The driver plays this Mac's sound on the iMac's speakers. It takes a moment to set up.";
        page.extra = new SetupStatusPill("Setting up", SetupStatusPill::Tone::standard, SetupStatusPill::LeadMark::spinner);
        page.buttons = {makeSetupGhostButton("Skip", nullptr), makeSetupPrimaryButton("Set Up", true, nullptr)};
        QWidget* frame = makeSetupPageFrame(page);
        auto window = root(frame, c.appearance);
        // The height comes from the frame's own minimum, so the size check below tests the class
        // the frame chose from tall and extraLarge, and not a number handed in by the test.
        window->resize(520, frame->minimumHeight());
        window->show();
        processEvents();
        EXPECT_EQ(window->size(), QSize(520, c.height));
        EXPECT_EQ(frame->findChild<QWidget*>("setup.footer")->height(), 78);
        EXPECT_EQ(frame->findChild<QWidget*>("setup.header")->height(), 37);
        EXPECT_EQ(frame->findChild<QAbstractButton*>("setup.primary")->height(), 30);
        const QImage shot = window->grab().toImage();
        // The mask drops the alpha byte, since QRgb holds 0xFFFAF8F4 where the table says
        // 0xFAF8F4. The point (4, 60) lies below the 37 pixel header, close to the left edge, away
        // from the page's content.
        EXPECT_EQ(shot.pixel(4, 60) & 0xFFFFFF, c.background);
        // The primary button sits on the accent colour, inside the footer on the right.
        auto* primary = frame->findChild<QAbstractButton*>("setup.primary");
        // The sample must land on plain fill, so it is taken at half height just inside the left
        // edge, away from the corners and the label. Mapping it to the window matches the
        // coordinates of the grabbed picture.
        const QPoint inButton = primary->mapTo(window.get(), QPoint(4, primary->height() / 2));
        const QRgb accent = c.appearance == KitAppearance::light ? 0x2B2622 : 0xE6E0D6;
        EXPECT_EQ(shot.pixel(inButton) & 0xFFFFFF, accent);
        EXPECT_GT(primary->mapTo(window.get(), QPoint(0, 0)).x(), 520 / 2);
        saveShot(window.get(), c.shot);
    }
}

// Each button gets one Return key and one click. Enabled, the two add up to 2, so a count of 1
// would mean that one way in is dead; disabled, neither may reach the action.
TEST_F(SetupPagesIntegrationTest, OnlyAnEnabledPrimaryButtonAnswersReturn) {
    for (bool enabled : {true, false}) {
        int pressed = 0;
        auto* button = makeSetupPrimaryButton("Next", enabled, [&pressed] { ++pressed; });
        auto window = root(button, KitAppearance::light);
        window->show();
        processEvents();
        QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // sendEvent delivers the key straight to the button and returns when it is handled, so the
        // result doesn't hang on keyboard focus, and the event can live on the stack.
        QApplication::sendEvent(button, &returnKey);
        button->click();
        EXPECT_EQ(pressed, enabled ? 2 : 0) << enabled;
    }
    // A ghost button is no default: Return does nothing.
    int pressed = 0;
    auto* ghost = makeSetupGhostButton("Skip", [&pressed] { ++pressed; });
    auto window = root(ghost, KitAppearance::light);
    window->show();
    processEvents();
    QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(ghost, &returnKey);
    EXPECT_EQ(pressed, 0);
}

// A screen reader reads the page's body as it is seen, top to bottom: the
// drawing handed in on its own, then the title, the line and the extra part.
TEST_F(SetupPagesIntegrationTest, TheBodyIsReadFromTheDrawingDownToTheExtra) {
    SetupPage page;
    page.art = new QWidget;
    page.art->setObjectName("art");
    page.art->setAccessibleName("drawing");
    page.title = "Title";
    page.line = "Line";
    page.extra = new QWidget;
    page.extra->setObjectName("extra");
    page.extra->setAccessibleName("extra");
    auto* frame = makeSetupPageFrame(page);
    auto window = root(frame, KitAppearance::light);
    window->show();
    processEvents();
    std::vector<QWidget*> parts;
    // The names stand in the order in which the parts are seen, and that order is what the
    // accessible indices are compared with.
    for (const char* name : {"art", "setup.title", "setup.line", "extra"}) parts.push_back(frame->findChild<QWidget*>(name));
    // A part that was not found would be dereferenced below, so the test stops here instead of
    // crashing.
    ASSERT_EQ(std::count(parts.begin(), parts.end(), nullptr), 0);
    QWidget* body = parts.front()->parentWidget();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(body);
    ASSERT_TRUE(face);
    std::vector<int> read;
    for (QWidget* part : parts) {
        // indexOfChild knows only direct children, so the indices can be compared only if all four
        // parts share one parent.
        ASSERT_EQ(part->parentWidget(), body) << part->objectName().toStdString();
        read.push_back(face->indexOfChild(QAccessible::queryAccessibleInterface(part)));
    }
    EXPECT_TRUE(std::is_sorted(read.begin(), read.end())) << read[0] << " " << read[1] << " " << read[2] << " " << read[3];
    // A part missing from the accessible tree gives -1, and four times -1 would still count as
    // sorted. With the order already checked, a first index of 0 or more means that all four were
    // found.
    EXPECT_GE(read.front(), 0);
}

TEST_F(SetupPagesIntegrationTest, TermsGrowTheFooterAndTheProgressWinsOverTheLabel) {
    SetupPage page;
    page.title = "Welcome";
    page.progress = "Step 1 of 8";
    page.footerLabel = "a label";
    auto* terms = new QWidget;
    terms->setFixedSize(300, 16);
    page.terms = terms;
    page.buttons = {makeSetupPrimaryButton("Next", true, nullptr)};
    QWidget* frame = makeSetupPageFrame(page);
    auto window = root(frame, KitAppearance::light);
    window->resize(520, 420);
    window->show();
    processEvents();
    // 78 is the footer's height without terms, so any other value shows that the terms take part
    // in the layout.
    EXPECT_NE(frame->findChild<QWidget*>("setup.footer")->height(), 78);
    EXPECT_NE(frame->findChild<QWidget*>("setup.progress"), nullptr);
    // Both a progress text and a footer label are set. Only the progress widget is built; the
    // label is not merely hidden.
    EXPECT_EQ(frame->findChild<QWidget*>("setup.footerLabel"), nullptr);
    EXPECT_EQ(frame->findChild<QWidget*>("setup.headerBack"), nullptr);  // no back action: an empty header
    // Both positions are mapped to the frame because the two widgets may have different parents,
    // and their own y values could not be compared.
    EXPECT_LT(terms->mapTo(frame, QPoint(0, 0)).y(), frame->findChild<QWidget*>("setup.buttons")->mapTo(frame, QPoint(0, 0)).y());
    saveShot(window.get(), "frame-with-terms");
}

// The same change is made in two windows that differ only in being streamed. The streamed one must
// land on the end state at once; the other one has to play through.
TEST_F(SetupPagesIntegrationTest, AMarkBecomingDonePlaysAndJumpsOnAStreamedWindow) {
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "on this Mac");
        auto* list = new SetupChecklist({{"Sound", "", SetupMark::pending}, {"Camera", "", SetupMark::current}}, "On", true);
        auto window = root(list, KitAppearance::light, streamed);
        window->show();
        processEvents();
        ASSERT_EQ(MotionWindow::contextOf(list).streamedWindow, streamed);
        list->setMarks({SetupMark::done, SetupMark::current});
        SetupStepMark* mark = list->mark(0);
        // On a streamed window there is no earlier mark to blend from, and the time already stands
        // at the 720 ms end, so the pose equals the default one without any advance of the clock.
        if (streamed) {
            EXPECT_EQ(mark->previous(), std::nullopt);
            EXPECT_EQ(mark->milliseconds(), 720);
            EXPECT_EQ(mark->pose(), StepMarkPose{});
        } else {
            // The mark keeps its old state as the source of the transition, and its time is still
            // 0 because the clock has not moved.
            EXPECT_EQ(mark->previous(), SetupMark::pending);
            EXPECT_EQ(mark->milliseconds(), 0);
            processEvents();  // the change starts on the next turn
            clock->advance(200);
            // The tolerance of 17 ms is about one frame at 60 frames a second.
            EXPECT_NEAR(mark->milliseconds(), 200, 17);
            EXPECT_GT(mark->pose().scale, 1.0);
            // The pill waits out its delay 6 points below its place, then rises into it.
            auto* pill = dynamic_cast<SetupArrival*>(list->pill(0));
            ASSERT_NE(pill, nullptr);
            // At 200 ms the mark is already playing, but the pill's 260 ms delay has not run out,
            // so it is still fully hidden.
            EXPECT_DOUBLE_EQ(pill->currentPose().opacity, 0);
            EXPECT_DOUBLE_EQ(pill->currentPose().y, 6);
            saveShot(window.get(), "checklist-mark-playing");
            // This brings the total to 800 ms, past the mark's 720 and the pill's 260 + 300 = 560.
            // The mark's time is held at exactly 720.
            clock->advance(600);
            EXPECT_EQ(mark->milliseconds(), 720);
            EXPECT_EQ(pill->currentPose(), MotionPose::identity());
        }
        EXPECT_NE(list->pill(0), nullptr);  // a done row shows the allowed pill
        EXPECT_EQ(list->pill(1), nullptr);
        saveShot(window.get(), streamed ? "checklist-streamed" : "checklist-done");
    }
}

// A row done after the list settled brings its pill in: after 260 ms it
// rises 6 points over 300 ms; under reduce motion it only fades, at once and
// within 240 ms.
TEST_F(SetupPagesIntegrationTest, ADonePillArrivesAndOnlyFadesUnderReduceMotion) {
    // An opacity must lie strictly between the two bounds. A lower bound of -1 or an upper bound
    // of 2 can't fail and so switches that side off, and a negative y skips the position check.
    struct Sample {
        double atMs, opacityAbove, opacityBelow, y;
    };
    struct Case {
        const char* name;
        bool reduce;
        std::vector<Sample> samples;
    };
    // The times surround the edges of each run. In full motion 250 is just before the 260 ms delay
    // ends, 400 is inside the rise and 570 is just after 560. Under reduced motion 60 ms already
    // shows some opacity, which proves there is no delay, and y stays 0 throughout.
    const Case cases[] = {
        {"full motion", false, {{250, -1, 0.01, 6}, {400, 0.3, 0.99, -1}, {570, 0.99, 2, 0}}},
        {"reduce motion", true, {{60, 0.01, 0.5, 0}, {180, 0.5, 0.99, 0}, {245, 0.99, 2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* list = new SetupChecklist({{"Sound", "", SetupMark::current}}, "On", true);
        auto window = root(list, KitAppearance::light, false, c.reduce);
        window->show();
        processEvents();  // the list settles on the next turn
        processEvents();
        // The pill plays its arrival only for a change made after the list has settled, so without
        // this check a failure below could come from the wrong starting point.
        ASSERT_TRUE(list->settled());
        list->setMarks({SetupMark::done});
        processEvents();
        auto* pill = dynamic_cast<SetupArrival*>(list->pill(0));
        ASSERT_NE(pill, nullptr);
        double at = 0;
        for (const Sample& sample : c.samples) {
            // Samples give times from the start, while the clock takes steps: 250, then 150, then
            // 170 in the first case. They must therefore be listed in rising order.
            clock->advance(sample.atMs - at);
            at = sample.atMs;
            const MotionPose pose = pill->currentPose();
            EXPECT_GT(pose.opacity, sample.opacityAbove) << "at " << sample.atMs << " ms";
            EXPECT_LT(pose.opacity, sample.opacityBelow) << "at " << sample.atMs << " ms";
            if (sample.y >= 0) {
                EXPECT_NEAR(pose.y, sample.y, 0.01) << "at " << sample.atMs << " ms";
            }
        }
    }
}

TEST_F(SetupPagesIntegrationTest, TheSoundExtraOpensOnItsOwnAndFollowsItsSetUp) {
    auto queue = std::make_shared<PumpedQueue>("setup-extra", true);
    // Keeps the completion callback of every install that is started, so the test decides when and
    // how an attempt ends. The hooks hold this vector and the flag below by reference, which works
    // because both are declared before the controller and so outlive it.
    std::vector<std::function<void(bool)>> installs;
    bool driverCurrent = false;
    SetupWindowController::Ports ports;
    ports.defaults = UserDefaults::ephemeral();
    ports.text = echo;
    ports.reduceMotion = [] { return true; };
    // The controller's delays and the extras' schedule both run on this one queue, so advancing it
    // moves every timer in the test and no real time has to pass.
    ports.after = [queue](double s, std::function<void()> b) { queue->asyncAfter(s, std::move(b)); };
    ports.extrasHooks = [&](const std::optional<std::string>&) {
        SetupExtrasHooks hooks;
        // The flag is read anew on each call, so changing it later in the test looks to the set-up
        // as if the driver had just appeared.
        hooks.soundInstalled = [&] { return driverCurrent; };
        hooks.installerRunning = [] { return true; };
        hooks.startSoundInstall = [&](std::function<void(bool)> done) { installs.push_back(std::move(done)); };
        hooks.schedule = [queue](double s, std::function<void()> b) { queue->asyncAfter(s, std::move(b)); };
        return hooks;
    };
    auto controller = SetupWindowController::make(std::move(ports));
    QWidget* window = controller->showExtra(SetupExtra::sound);
    processEvents();
    EXPECT_EQ(window->objectName(), "mac-setup-extra-sound");
    EXPECT_EQ(window->size(), QSize(520, 420));
    // Looks the button up again on every use, because the buttons change from stage to stage and a
    // kept pointer could belong to an earlier one.
    auto button = [&](const char* name) { return window->findChild<QAbstractButton*>(name); };
    ASSERT_NE(button("setup.next"), nullptr);
    // Shown while no sound server answers: the set-up asks it again.
    EXPECT_EQ(button("setup.next")->text().toStdString(), "sender.setup.action.retry");
    EXPECT_EQ(window->findChild<QWidget*>("setup.footerLabel"), nullptr) << "on its own: no footer";
    button("setup.next")->click();
    processEvents();
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(button("setup.next"), nullptr);  // installing: no buttons at all
    EXPECT_EQ(button("setup.ghost"), nullptr);
    ASSERT_NE(pillOf(window), nullptr);
    saveShot(window, "extra-sound-installing");

    // Ends the first attempt as failed. The page must then show a bad pill and bring back both
    // ways on: another try and cancel.
    installs[0](false);
    processEvents();
    auto* pill = pillOf(window);
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->tone(), SetupStatusPill::Tone::bad);
    EXPECT_EQ(button("setup.ghost")->text().toStdString(), "sender.setup.extra.cancel");
    saveShot(window, "extra-sound-failed");

    button("setup.next")->click();  // try again: the next poll finds the driver
    processEvents();
    // No completion callback is called for the second attempt. The pill turns to ok only because
    // the check made within the next step of the queue finds the driver in place.
    driverCurrent = true;
    queue->advance(1);
    processEvents();
    EXPECT_EQ(pillOf(window)->tone(), SetupStatusPill::Tone::ok);
    queue->advance(60);  // the time-out of an attempt that succeeded changes nothing
    processEvents();
    EXPECT_EQ(pillOf(window)->tone(), SetupStatusPill::Tone::ok);
    EXPECT_EQ(button("setup.next")->text().toStdString(), "sender.onboarding.done");
    saveShot(window, "extra-sound-on");

    button("setup.next")->click();
    processEvents();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SetupPagesIntegrationTest, TheReadyStepOffersTheExtrasThenListsThemAndOpensOneOnItsOwn) {
    auto queue = std::make_shared<PumpedQueue>("setup-ready", true);
    SetupWindowController::Ports ports;
    ports.defaults = UserDefaults::ephemeral();
    // Stores the step before the controller is made, so the walk opens at step 7 and the earlier
    // steps need no playing through.
    ports.defaults->set(SetupKeys::firstRunStep, int64_t(7));
    ports.text = echo;
    ports.reduceMotion = [] { return true; };
    ports.after = [queue](double s, std::function<void()> b) { queue->asyncAfter(s, std::move(b)); };
    ports.walkHooks = [](const std::optional<std::string>&) {
        SetupAssistantHooks hooks;
        hooks.pairingPolicy = [] { return PairingPolicy::optional; };
        return hooks;
    };
    SetupExtrasFacts facts{false, true, true, false, false};  // sound off, camera on, no iMac
    ports.extrasHooks = [&](const std::optional<std::string>&) {
        SetupExtrasHooks hooks;
        // Returns a copy of the facts as they are at the time of the call, so the later change to
        // soundOn reaches the page when it next asks.
        hooks.facts = [&] { return facts; };
        return hooks;
    };
    auto controller = SetupWindowController::make(std::move(ports));
    QWidget* walk = controller->showMacSetup(std::nullopt);
    processEvents();
    // The sound extra is offered first, in the walk, with its place among the three.
    ASSERT_NE(walk->findChild<QWidget*>("setup.extra.1"), nullptr);
    auto* footer = walk->findChild<QWidget*>("setup.footerLabel");
    ASSERT_NE(footer, nullptr);
    saveShot(walk, "walk-extra-sound");
    auto* notNow = walk->findChild<QAbstractButton*>("setup.ghost");
    ASSERT_NE(notNow, nullptr);
    EXPECT_EQ(notNow->text().toStdString(), "sender.setup.extra.not_now");
    notNow->click();
    processEvents();
    // The click can leave work both in Qt's event loop and on the queue, and each may feed the
    // other. Qt's events are therefore handled before and after the queue is emptied.
    queue->runUntilIdle();
    processEvents();

    // None remains: the done page lists the extras.
    ASSERT_NE(walk->findChild<QWidget*>("setup.step.ready"), nullptr);
    auto* list = dynamic_cast<SetupDoneChecklist*>(walk->findChild<QWidget*>("setup.doneChecklist"));
    ASSERT_NE(list, nullptr);
    // A row is listed whether its extra is on or off; only one that is off has a set-up button.
    // The camera counts as a row here but offers nothing to press.
    EXPECT_EQ(list->rowCount(), 2u);  // sound, camera
    EXPECT_EQ(walk->findChild<QAbstractButton*>("setup.done.set-up.2"), nullptr) << "the camera is on";
    saveShot(walk, "walk-ready-extras");

    auto* setUpSound = walk->findChild<QAbstractButton*>("setup.done.set-up.1");
    ASSERT_NE(setUpSound, nullptr);
    setUpSound->click();
    processEvents();
    // The extra opens in a window of its own, and the walk has to stay visible behind it.
    EXPECT_TRUE(controller->isVisible("mac-setup-extra-sound"));
    EXPECT_TRUE(controller->isVisible(SetupWindowController::macSetup));

    // Set up elsewhere meanwhile: the done page shows it on once the extra's window goes.
    facts.soundOn = true;
    // The button is looked up in the extra's window and not in the walk, since both use the same
    // object names. Closing that window is what makes the done page read the facts again.
    controller->window("mac-setup-extra-sound")->findChild<QAbstractButton*>("setup.ghost")->click();
    processEvents();
    EXPECT_FALSE(controller->isVisible("mac-setup-extra-sound"));
    // The button pressed earlier must be gone from the walk, so it is searched for by name again
    // instead of through the old pointer.
    EXPECT_EQ(walk->findChild<QAbstractButton*>("setup.done.set-up.1"), nullptr);
    EXPECT_NE(walk->findChild<QWidget*>("setup.done.on"), nullptr);
}

}  // namespace
}  // namespace tarnwick
