// The controls of the keyboard and display-mode steps, drawn live in a window
// root on a manual clock and as board drawings: the keyboard checklist's rows
// for each pair of grants, and the mode picker's arrival and drawn copy.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>

#include <memory>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"
#include "ui/setup/SetupDrawnPage.hpp"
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
    hooks.accessibilityGranted = accessibility;
    hooks.inputMonitoringGranted = monitoring;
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
    std::unique_ptr<MotionWindow> root;
    QWidget* page = nullptr;

    ShownPage(const SetupAssistant& walk, SetupWalkPageParts parts, bool board, bool reduceMotion = false) {
        testing::ensureOffscreenSetupApp();
        if (board) {
            page = makeSetupBoardDrawing(walk, std::move(parts));
        } else {
            SetupDrawnPageFacts facts;
            facts.state = SetupPageState::of(walk, walk.step);
            facts.visibleSteps = setupVisibleSteps(walk);
            page = makeSetupWalkPage(facts.state, setupDrawnPage(facts), parts);
        }
        root = std::make_unique<MotionWindow>(page, testing::manualSetupSources(clock, reduceMotion));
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

}  // namespace
}  // namespace tarnwick
