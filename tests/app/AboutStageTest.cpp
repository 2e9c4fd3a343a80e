// The about window names the garden's stage as the app publishes it, and
// names the new stage when streamed time grows the garden while it is open.
#include <gtest/gtest.h>

#include <QLabel>

#include "app/AboutModel.hpp"
#include "app/qt/AboutWindow.hpp"
#include "kit/MotionClock.hpp"
#include "platform/Published.hpp"
#include "tests/kit/KitQtApp.hpp"

namespace tarnwick {
namespace {

TEST(AboutStage, TheOpenWindowFollowsTheGardensStage) {
    testing::ensureQtApplication("offscreen");
    Published<std::string> stage{std::string("wick")};
    AboutContent::Sources sources;
    sources.language = [] { return DisplaySenderLanguage::english; };
    sources.stageWord = [&stage] { return stage.get(); };
    sources.watchStage = [&stage](std::function<void()> changed) {
        return stage.subscribe([changed](const std::string&) { changed(); });
    };
    MotionWindow::Sources motion;
    motion.clock = std::make_shared<ManualMotionClock>();
    motion.appearance = [] { return std::optional(KitAppearance::light); };
    motion.reduceMotion = [] { return false; };
    std::unique_ptr<QWidget> window(makeAboutWindow(std::move(sources), std::move(motion)));
    auto line = [&] { return window->findChild<QLabel*>("about.stage")->text().toStdString(); };
    EXPECT_EQ(line(), AboutModel::stageLine(DisplaySenderLanguage::english, "wick"));
    stage.set("seedling");
    testing::processQtEvents();
    EXPECT_EQ(line(), AboutModel::stageLine(DisplaySenderLanguage::english, "seedling"));
    window.reset();
    stage.set("sapling");  // the closed window no longer listens
    testing::processQtEvents();
}

}  // namespace
}  // namespace tarnwick
