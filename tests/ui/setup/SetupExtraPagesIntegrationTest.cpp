// The extras pages live on a private X server: the page follows a scripted
// extras world, polls while an install or a File Sharing change is pending,
// asks its window for the page's height, and the done checklist's rows arrive
// one after another on a manual motion clock.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QImage>
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QWidget>

#include <cstdlib>
#include <memory>

#include "kit/MotionClock.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/drive/DriveFixture.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/ui/setup/SetupEvents.hpp"
#include "tests/ui/setup/SetupXvfb.hpp"
#include "ui/setup/qt/SetupDoneChecklist.hpp"
#include "ui/setup/qt/SetupExtraArt.hpp"
#include "ui/setup/qt/SetupExtraPage.hpp"
#include "ui/setup/qt/SetupWindowController.hpp"

#include <QPainter>

namespace tarnwick {
namespace {

using testing::processEvents;
using testing::saveShot;
using testing::setupXvfb;
using testing::startSetupQtApp;

// Texts come out in English whatever the machine's language, for the controller's pages and for
// the checklist alike.
std::string english(const std::string& key, const LocalizationArguments& args) {
    return LocalizationStore::shared().text(key, DisplaySenderLanguage::english, args);
}

class SetupExtraPagesIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test goes on without its X
        // server and application.
        if (auto why = startSetupQtApp(setupXvfb(), "tarnwick-setup-extras-test")) GTEST_SKIP() << *why;
    }
    // The controller's hooks hold this fixture and a bare pointer into drive. Members are
    // destroyed in reverse order, so drive would go before windows; dropping the controller here
    // ends its use of them first.
    void TearDown() override { windows.reset(); }

    // The window controller over the scripted extras world.
    void make(int64_t walkStep = 0) {
        SetupWindowController::Ports ports;
        ports.defaults = UserDefaults::ephemeral();
        // Written before the ports are moved into the controller, so the walk finds it when it
        // opens. Zero leaves the key unset, as on a first run.
        if (walkStep) ports.defaults->set(SetupKeys::firstRunStep, walkStep);
        ports.text = english;
        // Reduced motion here and a streamed window below ask the pages to hold still, so the
        // checks and shots see settled pages.
        ports.reduceMotion = [] { return true; };
        // Delayed work goes to the test's queue, so it comes due when settle() advances that queue
        // and not as real time passes.
        ports.after = [this](double s, std::function<void()> b) { queue->asyncAfter(s, std::move(b)); };
        ports.streamedWindow = [] { return true; };
        ports.walkHooks = [](const std::optional<std::string>&) {
            SetupAssistantHooks hooks;
            hooks.pairingPolicy = [] { return PairingPolicy::optional; };
            return hooks;
        };
        ports.extrasHooks = [this](const std::optional<std::string>&) {
            SetupExtrasHooks hooks;
            // This hook and the ones below read the fixture's fields at each call, so a test
            // changes the world by assigning a field, and the page learns of it at its next poll.
            hooks.facts = [this] { return facts; };
            hooks.imacName = [] { return std::string("Studio"); };
            hooks.soundInstalled = [this] { return driverCurrent; };
            hooks.installerRunning = [this] { return installerRunning; };
            // The completion callback is dropped, so an install never reports its own end. The
            // page has to judge it by polling installerRunning and soundInstalled.
            hooks.startSoundInstall = [this](std::function<void(bool)>) { ++installs; };
            // Borrowed: the drive fixture keeps ownership.
            hooks.drive = drive.drive.get();
            hooks.driveKey = testing::DriveFixture::key;
            hooks.host = testing::DriveFixture::host;
            hooks.localAddress = testing::DriveFixture::local;
            // One poll a second, so settle(1.0) on a polling page stands for one poll.
            hooks.pollSeconds = 1.0;
            hooks.schedule = [this](double s, std::function<void()> b) { queue->asyncAfter(s, std::move(b)); };
            return hooks;
        };
        windows = SetupWindowController::make(std::move(ports));
    }
    QAbstractButton* button(QWidget* window, const char* name) { return window->findChild<QAbstractButton*>(name); }
    void settle(double seconds) {
        // Events go first so that a click's effects have put their timers on the queue before it
        // advances, and again afterwards so that what those timers changed is laid out and drawn.
        // settle(0) runs only what is already due.
        processEvents();
        queue->advance(seconds);
        processEvents();
    }

    std::shared_ptr<PumpedQueue> queue = std::make_shared<PumpedQueue>("setup-extras", true);
    std::shared_ptr<SetupWindowController> windows;
    testing::DriveFixture drive;
    SetupExtrasFacts facts{false, false, false, true, false};  // sound off, no camera, an iMac without folders
    // driverCurrent stays false in these tests, so the sound driver never counts as installed.
    bool driverCurrent = false, installerRunning = false;
    int installs = 0;
};

// The fine print's lines lie about 16.8 points apart, wider than the 12-point
// font's own line height, and the text grows to hold them all.
TEST_F(SetupExtraPagesIntegrationTest, TheFinePrintsLinesLieAboutSixteenPointEightApart) {
    SetupExtraContent content;
    content.title = "Shared folders";
    // Each line has tall letters, so their ink begins at about the same height within the line and
    // the tops can be compared.
    content.fine = "The first line of the fine print\nthe second line\nand the third";
    std::unique_ptr<QWidget> page(makeSetupExtraPage(content, {}, {}, ""));
    page->resize(520, 480);
    page->show();
    processEvents();
    QWidget* fine = page->findChild<QWidget*>("setup.extra.fine");
    ASSERT_NE(fine, nullptr);
    const QFontMetricsF metrics(kitFont(12));
    // If the font's own spacing were 16.8 or more, the checks below could pass without the page
    // spreading the lines at all.
    ASSERT_LT(metrics.lineSpacing(), 16.8) << "this font's own lines lie as far apart";
    // Three lines make two steps: a font 15 points high would give 15 + 33.6 = 48.6. The tolerance
    // of one point covers rounding to whole pixels.
    EXPECT_NEAR(fine->height(), metrics.height() + 2 * 16.8, 1.0);
    // Each line's ink starts 16.8 points below the one above it.
    QImage shot(fine->size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the scan below takes opacity for ink.
    shot.fill(Qt::transparent);
    // DrawChildren alone leaves out the widget's window background, which would otherwise make
    // every row look inked.
    fine->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    std::vector<int> tops;
    bool inked = false;
    for (int y = 0; y < shot.height(); ++y) {
        bool row = false;
        // A row counts as inked once one pixel is more than 96 of 255 opaque, so the faint edges
        // of smoothed letters don't start a line early. The scan of a row stops at the first such
        // pixel.
        for (int x = 0; x < shot.width() && !row; ++x) row = qAlpha(shot.pixel(x, y)) > 96;
        // Only the change from a blank row to an inked one is noted, which gives one entry for
        // each line as long as a blank row lies between them.
        if (row && !inked) tops.push_back(y);
        inked = row;
    }
    // An assertion, because the checks below index all three entries.
    ASSERT_EQ(tops.size(), 3u);
    EXPECT_NEAR(tops[1] - tops[0], 16.8, 1.0);
    EXPECT_NEAR(tops[2] - tops[1], 16.8, 1.0);
    saveShot(page.get(), "extra-fine-print");
}

TEST_F(SetupExtraPagesIntegrationTest, AnInstallerSeenThenGoneFailsTheSoundButOneNeverSeenKeepsWaiting) {
    for (bool seen : {true, false}) {
        SCOPED_TRACE(seen ? "seen, then gone" : "never seen");
        make();
        installerRunning = false;
        QWidget* window = windows->showExtra(SetupExtra::sound);
        processEvents();
        button(window, "setup.next")->click();  // Set Up
        processEvents();
        // In the first pass one poll sees the installer running and the next sees it gone, which
        // counts as a failure. In the second pass both polls see nothing, which may only mean that
        // the installer has not come up yet, so the page keeps waiting.
        installerRunning = seen;
        settle(1.0);
        installerRunning = false;
        settle(1.0);
        auto* page = dynamic_cast<SetupExtraLivePage*>(window->findChild<QWidget*>("setup.extra.1"));
        ASSERT_NE(page, nullptr);
        using K = SetupExtraContent::Status::Kind;
        // The status is optional, so it is checked before it is read.
        ASSERT_TRUE(page->content().status);
        EXPECT_EQ(page->content().status->kind, seen ? K::bad : K::waiting);
        if (seen) saveShot(window, "extra-sound-installer-gone");
        windows.reset();
    }
}

TEST_F(SetupExtraPagesIntegrationTest, TheFoldersPageProbesFileSharingEachPollWhileAutoAdvancing) {
    make();
    // Set before the page opens, so it begins at the File Sharing stage and not at the sign-in.
    drive.probe->hosts[testing::DriveFixture::host] = false;  // File Sharing still off
    QWidget* window = windows->showExtra(SetupExtra::folders);
    processEvents();
    auto* page = dynamic_cast<SetupExtraLivePage*>(window->findChild<QWidget*>("setup.extra.3"));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->content().tall);
    EXPECT_NE(window->findChild<QWidget*>("setup.extra.steps"), nullptr);
    // This also lets a poll go by, which is why the probe count is taken as a baseline only
    // afterwards.
    settle(1.1);  // the tall page's height lands
    EXPECT_EQ(window->height(), 480) << "a tall page asks 480";
    saveShot(window, "extra-folders-sharing");
    const int before = drive.probe->calls;
    for (int poll = 1; poll <= 3; ++poll) {
        settle(1.0);
        EXPECT_EQ(drive.probe->calls, before + poll) << "one probe each poll";
    }
    // Nothing is pressed in the window: the next poll's probe finds the host answering, and that
    // alone moves the page on.
    drive.probe->hosts[testing::DriveFixture::host] = true;  // turned on at the iMac
    settle(1.0);
    // The sign-in replaces the page inside the same window, so the pointer taken at the start
    // still serves.
    EXPECT_EQ(windows->window("mac-setup-extra-folders"), window);
    ASSERT_NE(window->findChild<QWidget*>("setup.extra.account"), nullptr) << "on to the sign-in by itself";
    auto* password = window->findChild<QWidget*>("setup.extra.password");
    ASSERT_NE(password, nullptr);
    // The hint tells input methods not to store what is typed in their dictionaries.
    EXPECT_TRUE(password->inputMethodHints().testFlag(Qt::ImhSensitiveData));
    saveShot(window, "extra-folders-sign-in");
    const int probes = drive.probe->calls;
    // Time enough for three polls, had the polling gone on.
    settle(3.0);
    EXPECT_EQ(drive.probe->calls, probes) << "no polling once it left the sharing stage";

    // Leaving the standalone window asks its height back to 420.
    button(window, "setup.ghost")->click();  // Cancel: nothing remains, the window closes
    settle(0);
    EXPECT_FALSE(window->isVisible());
    // The height changes after a delay, even though the window is already hidden. The controller
    // keeps the closed window, so its height can still be read.
    settle(1.1);
    EXPECT_EQ(window->height(), 420);
}

TEST_F(SetupExtraPagesIntegrationTest, ATallExtraInTheWalkAsks480AndTheWalkLeavesTheExtrasByItself) {
    facts = {true, false, false, true, false};  // only the folders remain
    // The stored step makes the walk open at step 7, among the extras, instead of at its
    // beginning.
    make(7);
    QWidget* walk = windows->showMacSetup(std::nullopt);
    settle(1.1);
    ASSERT_NE(walk->findChild<QWidget*>("setup.extra.3"), nullptr);
    EXPECT_EQ(walk->height(), 480);
    ASSERT_NE(walk->findChild<QWidget*>("setup.footerLabel"), nullptr) << "in the walk: its place among the three";
    saveShot(walk, "walk-extra-folders");
    // With no other extra left to offer, declining this one takes the walk straight to its done
    // page.
    button(walk, "setup.ghost")->click();  // Not Now
    settle(0);
    settle(1.1);
    EXPECT_NE(walk->findChild<QWidget*>("setup.step.ready"), nullptr);
    // The folders were declined, not set up, so the done page still offers a button for them.
    EXPECT_NE(walk->findChild<QWidget*>("setup.done.set-up.3"), nullptr);
    EXPECT_EQ(walk->height(), 480) << "the done page is tall";
}

TEST_F(SetupExtraPagesIntegrationTest, DoneChecklistRowsArriveAt240And320And400Ms) {
    auto clock = std::make_shared<ManualMotionClock>();
    MotionWindow::Sources sources;
    sources.appearance = [] { return std::optional<KitAppearance>(KitAppearance::light); };
    // Unlike the fixture's ports, these sources allow motion: it is not reduced, and no screen is
    // in the streamed set, so screen 7 is an ordinary one.
    sources.reduceMotion = [] { return false; };
    sources.clock = clock;
    sources.screenID = [](const QScreen*) { return std::optional<uint32_t>(7); };
    sources.streamedScreens = [] { return std::set<uint32_t>{}; };
    std::vector<SetupExtra> pressed;
    // The callback refers to pressed, which is declared before the window and so outlives the list
    // inside it. The last argument turns the arrival on.
    auto* list = new SetupDoneChecklist({{SetupExtra::sound, true}, {SetupExtra::camera, false}, {SetupExtra::folders, false}},
                                        english, [&](SetupExtra e) { pressed.push_back(e); }, true);
    MotionWindow root(list, sources);
    // The root paints the setup window's colour itself, so the saved shot has the background the
    // list is meant to lie on.
    root.setAutoFillBackground(true);
    QPalette palette = root.palette();
    palette.setColor(QPalette::Window, toQColor(TWColor::resolve(TWColorToken::setupWindow, KitAppearance::light)));
    root.setPalette(palette);
    root.show();
    processEvents();
    struct Moment {
        double ms;
        std::vector<bool> arrived;  // past the start of its arrival
    };
    // Each pair of moments lies 1 ms either side of a row's start. The rows start 80 ms apart, at
    // 240, 320 and 400 ms, and a row that has begun stays begun.
    const std::vector<Moment> moments = {
        {239, {false, false, false}}, {241, {true, false, false}}, {319, {true, false, false}},
        {321, {true, true, false}},   {399, {true, true, false}},  {401, {true, true, true}},
    };
    double at = 0;
    for (const auto& m : moments) {
        // The clock takes a distance, not a time, so the moment before is subtracted: 239, then 2,
        // then 78, and so on.
        clock->advance(m.ms - at);
        at = m.ms;
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(list->arrival(i) > 0, m.arrived[i]) << m.ms << " ms, row " << i;
    }
    // 319 ms on from the last moment. The last row, begun at 400 ms, has then had 320 ms and must
    // have fully arrived.
    clock->advance(720 - at);
    processEvents();
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(list->arrival(i), 1) << i;
    EXPECT_EQ(list->findChild<QAbstractButton*>("setup.done.set-up.1"), nullptr) << "an extra that is on has no button";
    auto* camera = list->findChild<QAbstractButton*>("setup.done.set-up.2");
    ASSERT_NE(camera, nullptr);
    camera->click();
    processEvents();
    // One click reports one extra, and it is the one whose row was pressed.
    EXPECT_EQ(pressed, std::vector<SetupExtra>{SetupExtra::camera});
    saveShot(&root, "done-checklist");

    // Without arrival the rows stand in place at once.
    auto* still = new SetupDoneChecklist({{SetupExtra::sound, false}}, english, nullptr, false);
    // The sources still allow motion, so the row stands in place because of the list's own last
    // argument. The clock has not moved since the list was made, so there was no time to arrive
    // in.
    MotionWindow stillRoot(still, sources);
    stillRoot.show();
    processEvents();
    EXPECT_EQ(still->arrival(0), 1);
}

TEST_F(SetupExtraPagesIntegrationTest, ExtraArtDrawsTheFoldersKeyOnlyWhileSigningIn) {
    struct Case {
        SetupExtraArtKind kind;
        bool keyInk, laptopFolder;
    };
    using A = SetupExtraArtKind::Case;
    // Neither flag, then the key alone, then the finished state alone: the key and the laptop's
    // folder must each follow their own flag.
    const std::vector<Case> cases = {
        {{A::drive, false, false}, false, false}, {{A::drive, true, false}, true, false}, {{A::drive, false, true}, false, true}};
    const QString shots = QString::fromStdString(testing::testArtifacts("setup").string());
    for (const auto& c : cases) {
        QImage image(440, 240, QImage::Format_ARGB32_Premultiplied);
        // White is neither the ink nor the screens' paper colour, so a spot left unpainted can't
        // pass for either.
        image.fill(Qt::white);
        QPainter painter(&image);
        // The art is drawn at double size, so its point (32, 54) is found at pixel (64, 108), and
        // the 440 by 240 image covers 220 by 120 points.
        painter.scale(2, 2);
        SetupExtraArt::paint(painter, c.kind, KitAppearance::light);
        // Painting ends before the pixels are read, while the painter itself lives on to the end
        // of the pass.
        painter.end();
        // Colours are compared exactly, so the points probed must lie well inside a stroke, where
        // smoothing doesn't blend the ink with what is behind it.
        const QColor ink = toQColor(TWColor::resolve(TWColorToken::setupText1, KitAppearance::light));
        // The key's ring passes through (32, 54); the laptop folder's top edge through (25, 44).
        EXPECT_EQ(image.pixelColor(64, 108) == ink, c.keyInk) << c.kind.key;
        EXPECT_EQ(image.pixelColor(50, 88) == ink, c.laptopFolder) << c.kind.ok;
        // The iMac's folder is always there, and the screens take the paper colour.
        EXPECT_EQ(image.pixelColor(2 * 160, 2 * 42), ink);
        EXPECT_EQ(image.pixelColor(2 * 150, 2 * 24), QColor(239, 233, 224));
        // The two flags go into the name as 0 or 1, which gives each case its own picture.
        image.save(QString("%1/extra-art-drive-%2-%3.png").arg(shots).arg(c.kind.key).arg(c.kind.ok));
    }
}

}  // namespace
}  // namespace tarnwick

