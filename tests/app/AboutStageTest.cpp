// The about window names the garden's stage as the app publishes it, and
// names the new stage when streamed time grows the garden while it is open;
// the setup window shows the terms line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "app/AboutModel.hpp"
#include "app/TarnApp.hpp"
#include "app/TarnTerms.hpp"
#include "app/qt/AboutWindow.hpp"
#include "app/qt/QtAppWindows.hpp"
#include "app/qt/TermsLineView.hpp"
#include "kit/qt/KitLink.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/app/FakeStatusItem.hpp"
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
    // The window reads the word through this function, while watchStage below only signals that
    // something changed and drops the new value. Both must therefore rest on the same Published
    // object.
    sources.stageWord = [&stage] { return stage.get(); };
    sources.watchStage = [&stage](std::function<void()> changed) {
        return stage.subscribe([changed](const std::string&) { changed(); });
    };
    MotionWindow::Sources motion;
    // Time on this clock moves only when a test moves it, so no animation runs on real time.
    motion.clock = std::make_shared<ManualMotionClock>();
    motion.appearance = [] { return std::optional(KitAppearance::light); };
    motion.reduceMotion = [] { return false; };
    std::unique_ptr<QWidget> window(makeAboutWindow(std::move(sources), std::move(motion)));
    // Looks the label up afresh on each call, so it may be used only while the window exists.
    auto line = [&] { return window->findChild<QLabel*>("about.stage")->text().toStdString(); };
    EXPECT_EQ(line(), AboutModel::stageLine(DisplaySenderLanguage::english, "wick"));
    stage.set("seedling");
    testing::processQtEvents();
    EXPECT_EQ(line(), AboutModel::stageLine(DisplaySenderLanguage::english, "seedling"));
    // The window goes before the last change of stage, so a subscription that outlived it would
    // call into a destroyed widget.
    window.reset();
    stage.set("sapling");  // the closed window no longer listens
    testing::processQtEvents();
}


// The app's windows over a bare app object (no service).
class AppWindowsOverSeams : public ::testing::Test {
protected:
    // Qt needs its application object before any widget exists, so that comes first. The same
    // defaults and clock go to the app and, by capture, to its windows, so both sides see one set
    // of settings and one time.
    void SetUp() override {
        testing::ensureQtApplication("offscreen");
        TarnApp::Parts parts;
        auto defaults = UserDefaults::ephemeral();
        auto clock = std::make_shared<ManualMotionClock>();
        parts.defaults = defaults;
        parts.clock = clock;
        parts.makeWindows = [defaults, clock](TarnApp& app) { return makeQtAppWindows(app, defaults, clock); };
        parts.makeStatusItem = [](TarnApp&) {
            return std::make_unique<testing::FakeStatusItem>(std::make_shared<testing::FakeStatusItem::Record>());
        };
        app_ = std::make_unique<TarnApp>(std::vector<std::string>{"tarnwick"}, std::move(parts));
    }
    template <class T>
    T* inWindow(const char* window, const QString& name = {}) {
        // Closed windows can linger among the top-level widgets, so a hidden one is passed over.
        // With no name given, findChild matches on type alone. The result is null when no such
        // window is visible or it has no matching child.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == window && w->isVisible()) return w->findChild<T*>(name);
        return nullptr;
    }
    std::unique_ptr<TarnApp> app_;
};

TEST_F(AppWindowsOverSeams, TheAboutWindowNamesThePublishedStage) {
    // Set before the window opens, so the first check covers the stage read at opening and the
    // second covers a change while it is open.
    app_->service.gardenStageWord.set("sapling");
    app_->openAbout();
    testing::processQtEvents();
    auto* content = inWindow<AboutContent>("about");
    ASSERT_NE(content, nullptr);
    auto* line = content->findChild<QLabel*>("about.stage");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text().toStdString(), AboutModel::stageLine(DisplaySenderLanguage::english, "sapling"));
    // The label pointer from above is used again, so the window has to change the text in place
    // and not replace the label.
    app_->service.gardenStageWord.set("young_tree");
    testing::processQtEvents();
    EXPECT_EQ(line->text().toStdString(), AboutModel::stageLine(DisplaySenderLanguage::english, "young_tree"));
}

TEST_F(AppWindowsOverSeams, TheSetupWindowShowsTheTermsLine) {
    app_->handleOpenURL("tarnwick://setup");
    testing::processQtEvents();
    auto* terms = inWindow<TermsLineView>("mac-setup", TermsLine::kAccessibilityIdentifier);
    ASSERT_NE(terms, nullptr);
    // linked collects the link texts the terms define, links the titles of the widgets on show.
    // Comparing them as vectors checks their order too.
    std::vector<std::string> linked, links;
    for (const auto& run : TermsLine::localized(DisplaySenderLanguage::english).runs)
        if (run.link) linked.push_back(run.text);
    for (auto* link : terms->findChildren<KitLink*>()) links.push_back(link->title().toStdString());
    EXPECT_EQ(links, linked);
    // Guards against both lists being empty, which the comparison above would accept.
    EXPECT_EQ(links.size(), 2u);
}

}  // namespace
}  // namespace tarnwick
