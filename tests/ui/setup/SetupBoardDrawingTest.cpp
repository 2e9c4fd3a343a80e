// A walk step drawn as a board drawing (the snapshot pictures): drawn on a
// manual clock, it looks the same two seconds later, while the same step drawn
// live still plays; the ready page is tall.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <filesystem>
#include <memory>

#include "kit/qt/MotionWindow.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"
#include "ui/setup/qt/SetupWalkPage.hpp"

namespace tarnwick {
namespace {

std::string english(const std::string& key, const LocalizationArguments& args) {
    return LocalizationStore::shared().text(key, DisplaySenderLanguage::english, args);
}

struct Drawn {
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>(1000);
    std::unique_ptr<MotionWindow> root;
    QWidget* frame = nullptr;

    explicit Drawn(QWidget* page) : frame(page) {
        testing::ensureOffscreenSetupApp();
        root = std::make_unique<MotionWindow>(page, testing::manualSetupSources(clock));
        root->resize(520, page->minimumHeight());
        root->show();
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    QImage later(double ms) {
        clock->advance(ms, 10);
        settle();
        return root->grab().toImage();
    }
};

SetupAssistant walkAt(int step) {
    SetupAssistantHooks hooks;
    hooks.defaults = UserDefaults::ephemeral();
    hooks.pairingPolicy = [] { return PairingPolicy::optional; };
    SetupAssistant walk(hooks, std::nullopt);
    walk.step = step;
    return walk;
}

SetupWalkPageParts partsInEnglish() {
    SetupWalkPageParts parts;
    parts.text = english;
    parts.back = [] {};
    return parts;
}

TEST(SetupBoardDrawingTest, EachStepIsDrawnStillAndTheReadyPageIsTall) {
    struct Case {
        int step;
        int height;
        bool back;
        bool livePlays;  // the same step drawn live moves meanwhile (its drawing plays from its start)
    };
    testing::ensureOffscreenSetupApp();
    const Case cases[] = {{0, 420, false, false}, {2, 480, true, false}, {3, 420, true, false}, {4, 420, true, false}, {7, 480, false, true}};
    const auto dir = std::filesystem::path(TARNWICK_SETUP_ARTIFACTS_UNIT) / "board";
    std::filesystem::create_directories(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step));
        const SetupAssistant walk = walkAt(c.step);
        Drawn board(makeSetupBoardDrawing(walk, partsInEnglish()));
        EXPECT_EQ(board.frame->minimumHeight(), c.height);
        EXPECT_EQ(board.frame->findChild<QWidget*>("setup.headerBack") != nullptr, c.back) << "back where the walk offers it";
        const QImage first = board.later(0);
        const QImage second = board.later(2000);
        EXPECT_EQ(first, second) << "nothing of a board drawing moves";
        second.save(QString::fromStdString((dir / ("board-step-" + std::to_string(c.step) + ".png")).string()));

        if (!c.livePlays) continue;
        // The same page drawn live: its drawing plays from its start.
        const SetupPageState state = SetupPageState::of(walk, walk.step);
        SetupDrawnPageFacts facts;
        facts.state = state;
        facts.visibleSteps = setupVisibleSteps(walk);
        Drawn live(makeSetupWalkPage(state, setupDrawnPage(facts), partsInEnglish()));
        const QImage start = live.later(0);
        EXPECT_NE(start, live.later(2000)) << "the live drawing moved: the comparison can tell";
    }
}

}  // namespace
}  // namespace tarnwick
