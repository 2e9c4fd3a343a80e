// The controls of the keyboard and display-mode steps, drawn live in a window
// root on a manual clock and as board drawings: the keyboard checklist's rows
// for each pair of grants, and the mode picker's arrival, choice and drawn copy.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QImage>
#include <QRegularExpression>

#include <memory>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/KeyboardNavigation.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "tests/support/KeyPresses.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"
#include "ui/setup/SetupDrawnPage.hpp"
#include "ui/setup/qt/SetupArrival.hpp"
#include "ui/setup/qt/SetupChecklist.hpp"
#include "ui/setup/qt/SetupWalkPage.hpp"

namespace tarnwick {
namespace {

std::string inEnglish(const std::string& key, const LocalizationArguments& args = {}) {
    return LocalizationStore::shared().text(key, DisplaySenderLanguage::english, args);
}

SetupAssistantHooks grantingHooks(bool accessibility, bool monitoring) {
    SetupAssistantHooks hooks;
    hooks.defaults = UserDefaults::ephemeral();
    hooks.pairingPolicy = [] { return PairingPolicy::optional; };
    hooks.accessibilityGranted = [accessibility] { return accessibility; };
    hooks.inputMonitoringGranted = [monitoring] { return monitoring; };
    return hooks;
}

SetupWalkPageParts englishParts() {
    SetupWalkPageParts parts;
    parts.text = [](const std::string& key, const LocalizationArguments& args) { return inEnglish(key, args); };
    return parts;
}

// The walk's page for its step, live, shown in a window root on a manual clock.
struct ShownPage {
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>(1000);
    bool reduce = false, onStream = false;
    std::unique_ptr<MotionWindow> root;
    QWidget* page = nullptr;

    ShownPage(const SetupAssistant& walk, SetupWalkPageParts parts, bool board, bool reduceMotion = false,
              bool streamed = false)
        : reduce(reduceMotion), onStream(streamed) {
        testing::ensureOffscreenSetupApp();
        if (board) {
            page = makeSetupBoardDrawing(walk, std::move(parts));
        } else {
            SetupDrawnPageFacts facts;
            facts.state = SetupPageState::of(walk, walk.step);
            facts.visibleSteps = setupVisibleSteps(walk);
            page = makeSetupWalkPage(facts.state, setupDrawnPage(facts), parts);
        }
        root = std::make_unique<MotionWindow>(page, testing::switchableSetupSources(clock, &reduce, &onStream));
        root->resize(520, 480);
        root->show();
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    void advance(double ms) {
        clock->advance(ms, 10);
        settle();
    }
};

TEST(SetupWalkControlsTest, TheKeyboardChecklistNamesBothPermissionsWithTheirMarksAndDetails) {
    struct Case {
        bool accessibility, monitoring;
        SetupMark first, second;
    };
    const Case cases[] = {
        {false, false, SetupMark::current, SetupMark::pending},
        {true, false, SetupMark::done, SetupMark::current},
        {false, true, SetupMark::current, SetupMark::done},
        {true, true, SetupMark::done, SetupMark::done},
    };
    const std::string allowed = inEnglish("sender.onboarding.allowed");
    for (const Case& c : cases) {
        SetupAssistant walk(grantingHooks(c.accessibility, c.monitoring), std::nullopt);
        walk.step = static_cast<int>(OnboardingStep::keyboardAndMouse);
        ShownPage shown(walk, englishParts(), false);
        auto* list = dynamic_cast<SetupChecklist*>(shown.page->findChild<QWidget*>("setup.keyboardChecklist"));
        ASSERT_NE(list, nullptr);
        const std::string label = std::to_string(c.accessibility) + "/" + std::to_string(c.monitoring);
        EXPECT_EQ(list->mark(0)->shown(), c.first) << label;
        EXPECT_EQ(list->mark(1)->shown(), c.second) << label;
        // Details only while something is still to allow; the done rows' pill says allowed.
        const bool both = c.accessibility && c.monitoring;
        const std::string rows[2] = {
            setupChecklistRowLabel(1, inEnglish("sender.onboarding.accessibility"),
                                   both ? "" : inEnglish("sender.setup.v2.kbd_accessibility_body"), c.first, allowed),
            setupChecklistRowLabel(2, inEnglish("sender.permission.inputMonitoring.title"),
                                   both ? "" : inEnglish("sender.setup.v2.kbd_input_monitoring_body"), c.second, allowed),
        };
        for (int i = 0; i < 2; ++i) {
            auto* row = list->findChild<QWidget*>(QString("setup.checklist.row%1").arg(i));
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->accessibleName().toStdString(), rows[i]) << label << " row " << i;
            EXPECT_EQ(list->pill(i) != nullptr, (i == 0 ? c.first : c.second) == SetupMark::done) << label << " row " << i;
        }
    }
    for (const char* key : {"sender.onboarding.accessibility", "sender.onboarding.allowed",
                            "sender.setup.v2.kbd_accessibility_body", "sender.setup.v2.kbd_input_monitoring_body"})
        EXPECT_NE(inEnglish(key), key) << "no text for " << key;
}

// The live checklist plays (it settles once shown, so a later grant's pill
// arrives); the board drawing's stands still.
TEST(SetupWalkControlsTest, TheKeyboardChecklistPlaysExceptInABoardDrawing) {
    for (const bool board : {false, true}) {
        SetupAssistant walk(grantingHooks(true, false), std::nullopt);
        walk.step = static_cast<int>(OnboardingStep::keyboardAndMouse);
        ShownPage shown(walk, englishParts(), board);
        auto* list = dynamic_cast<SetupChecklist*>(shown.page->findChild<QWidget*>("setup.keyboardChecklist"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->settled(), !board) << (board ? "board drawing" : "live");
    }
}

SetupAssistant walkOnTheDisplayMode() {
    SetupAssistant walk(grantingHooks(true, true), std::nullopt);
    walk.step = static_cast<int>(OnboardingStep::displayMode);
    return walk;
}

// The live picker arrives 200 ms after it shows up, rising 6 points while it
// fades in on the out curve over 300 ms; under reduce motion it fades in over
// 240 ms at once and in place; on a streamed window it is simply there.
TEST(SetupWalkControlsTest, TheModePickerArrivesAsTheDesktopsMotionAllows) {
    struct Sample {
        double atMs;  // since the page showed up
        double least, most;  // its share then
        bool risen;  // in place (no offset left)
    };
    struct Case {
        const char* name;
        bool reduce, streamed;
        std::vector<Sample> samples;
    };
    const Case cases[] = {
        {"full", false, false, {{0, 0, 0, false}, {190, 0, 0, false}, {350, 0.3, 0.95, false}, {510, 1, 1, true}}},
        {"reduced", true, false, {{0, 0, 0, true}, {120, 0.2, 0.8, true}, {250, 1, 1, true}}},
        {"streamed", false, true, {{0, 1, 1, true}}},
    };
    for (const Case& c : cases) {
        ShownPage shown(walkOnTheDisplayMode(), englishParts(), false, c.reduce, c.streamed);
        auto* arrival = dynamic_cast<SetupArrival*>(shown.page->findChild<QWidget*>("setup.arrival"));
        ASSERT_NE(arrival, nullptr) << c.name;
        QWidget* picker = arrival->findChild<QWidget*>("setup.modePicker");
        ASSERT_NE(picker, nullptr) << c.name;
        EXPECT_EQ(picker->width(), 260) << c.name;
        double at = 0;
        for (const Sample& s : c.samples) {
            shown.advance(s.atMs - at);
            at = s.atMs;
            EXPECT_GE(arrival->share(), s.least) << c.name << " at " << s.atMs;
            EXPECT_LE(arrival->share(), s.most) << c.name << " at " << s.atMs;
            const double offset = arrival->currentPose().y;
            if (s.risen) EXPECT_EQ(offset, 0) << c.name << " at " << s.atMs;
            else EXPECT_NEAR(offset, 6 * (1 - arrival->share()), 1e-9) << c.name << " at " << s.atMs;
        }
    }
}

// The segment whose plate is drawn in a picture of the picker: the one whose
// left edge shows the control colour rather than the well's.
std::vector<bool> platesOf(QWidget* picker) {
    const QImage picture = picker->grab().toImage();
    const double scale = picture.devicePixelRatio();
    std::vector<bool> plates;
    for (int i = 0; i < 3; ++i) {
        const QPoint inside(static_cast<int>((2.6 + (260 - 5.2) * i / 3 + 4) * scale), static_cast<int>(picture.height() / 2));
        const QColor colour = picture.pixelColor(inside);
        EXPECT_TRUE(colour.name() == "#ffffff" || colour.name() == "#f1ede6") << "segment " << i << ": " << colour.name().toStdString();
        plates.push_back(colour.name() == "#ffffff");
    }
    return plates;
}

// A board drawing shows the drawn picker, 260 points wide, the chosen segment
// alone on its plate; the live picker, with the same look, is not there.
TEST(SetupWalkControlsTest, TheBoardDrawingShowsTheDrawnPickerWithExactlyTheChosenSegmentRaised) {
    struct Case {
        std::string chosen;
        std::vector<bool> plates;
    };
    const Case cases[] = {
        {"Extend", {true, false, false}},
        {"Mirror", {false, true, false}},
        {"iMac only", {false, false, true}},
        {"Sideways", {false, false, false}},
    };
    for (const Case& c : cases) {
        SetupWalkPageParts parts = englishParts();
        parts.arrangement = c.chosen;
        ShownPage board(walkOnTheDisplayMode(), parts, true);
        QWidget* drawn = board.page->findChild<QWidget*>("setup.modePicker.drawn");
        ASSERT_NE(drawn, nullptr) << c.chosen;
        EXPECT_EQ(drawn->width(), 260);
        EXPECT_TRUE(board.page->findChildren<QAbstractButton*>(QRegularExpression("^setup\\.mode\\.")).isEmpty())
            << "no live segment in a board drawing";
        EXPECT_EQ(platesOf(drawn), c.plates) << c.chosen;
        if (c.chosen == "Sideways") continue;
        ShownPage live(walkOnTheDisplayMode(), parts, false);
        live.advance(600);
        QWidget* picker = live.page->findChild<QWidget*>("setup.modePicker");
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->height(), drawn->height());
        EXPECT_EQ(platesOf(picker), c.plates) << c.chosen << " live";
    }
}

// Choosing a segment tells the walk the new arrangement and moves the plate.
TEST(SetupWalkControlsTest, ChoosingASegmentHandsOverItsArrangement) {
    std::vector<std::string> chosen;
    SetupWalkPageParts parts = englishParts();
    parts.arrange = [&chosen](const std::string& arrangement) { chosen.push_back(arrangement); };
    ShownPage live(walkOnTheDisplayMode(), parts, false);
    live.advance(600);
    auto* mirror = live.page->findChild<QAbstractButton*>("setup.mode.Mirror");
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->accessibleName().toStdString(), inEnglish("sender.setup.v2.mode_mirror"));
    mirror->click();
    EXPECT_EQ(chosen, std::vector<std::string>{"Mirror"});
    EXPECT_EQ(platesOf(live.page->findChild<QWidget*>("setup.modePicker")), (std::vector<bool>{false, true, false}));
}

// With the keys alone each segment is a stop of Tab (Qt leaves Tab to the
// checked one) and Space picks it; a screen reader's press picks it too.
TEST(SetupWalkControlsTest, TabReachesEachSegmentAndSpaceOrAReadersPressPicksIt) {
    std::vector<std::string> chosen;
    SetupWalkPageParts parts = englishParts();
    parts.arrange = [&chosen](const std::string& arrangement) { chosen.push_back(arrangement); };
    testing::ensureOffscreenSetupApp();  // the keys' filter goes on the application, so it comes first
    KeyboardNavigation keys;
    ShownPage live(walkOnTheDisplayMode(), parts, false);
    live.advance(600);
    testing::showActive(live.root.get());
    auto* mirror = live.page->findChild<QAbstractButton*>("setup.mode.Mirror");
    auto* imacOnly = live.page->findChild<QAbstractButton*>("setup.mode.iMac only");
    ASSERT_NE(mirror, nullptr);
    ASSERT_NE(imacOnly, nullptr);
    mirror->setFocus(Qt::OtherFocusReason);
    testing::pressTab(live.root.get());
    ASSERT_EQ(live.root->focusWidget(), imacOnly) << "Tab passes over a segment";
    testing::pressKey(live.root.get(), Qt::Key_Space);
    EXPECT_EQ(chosen.back(), "iMac only");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(mirror);
    EXPECT_EQ(face->role(), QAccessible::RadioButton);
    face->actionInterface()->doAction(face->actionInterface()->actionNames().value(0));
    EXPECT_EQ(chosen.back(), "Mirror");
}

}  // namespace
}  // namespace tarnwick
