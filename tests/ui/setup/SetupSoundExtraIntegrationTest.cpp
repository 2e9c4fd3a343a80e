// The sound extra as this system has it, in each of the five languages, on a
// private X server: while no sound server answers it says so, its button asks
// the sound server again, and an answer that does not come shows the failure;
// every text of the window is drawn whole within it.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "DisplayShared/LocalizationStore.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/ui/setup/SetupEvents.hpp"
#include "tests/ui/setup/SetupXvfb.hpp"
#include "ui/setup/qt/SetupExtraPage.hpp"
#include "ui/setup/qt/SetupWindowController.hpp"

namespace tarnwick {
namespace {

using testing::processEvents;
using testing::saveShot;
using testing::setupXvfb;
using testing::startSetupQtApp;

class SetupSoundExtraIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = startSetupQtApp(setupXvfb(), "tarnwick-setup-sound-test")) GTEST_SKIP() << *why;
    }
};

// Every shown text widget lies within the window and is tall enough for its
// wrapped words; the first that is not, by its words.
std::string cutText(QWidget* window) {
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(window) || child->width() <= 0) continue;
        const QRect inWindow(child->mapTo(window, QPoint(0, 0)), child->size());
        if (!window->rect().contains(inWindow)) return child->objectName().toStdString() + " lies outside the window";
        if (child->hasHeightForWidth() && child->heightForWidth(child->width()) > child->height())
            return "a text " + std::to_string(child->heightForWidth(child->width())) + " tall in " +
                   std::to_string(child->height());
    }
    return {};
}

TEST_F(SetupSoundExtraIntegrationTest, WithNoSoundServerItSaysSoAndAsksAgainInEveryLanguage) {
    for (const auto language : allDisplaySenderLanguages()) {
        const std::string code(languageCode(language));
        SCOPED_TRACE(code);
        auto queue = std::make_shared<PumpedQueue>("setup-sound", true);
        std::vector<std::function<void(bool)>> asks;
        SetupWindowController::Ports ports;
        ports.defaults = UserDefaults::ephemeral();
        ports.text = [language](const std::string& key, const LocalizationArguments& args) {
            return LocalizationStore::shared().text(key, language, args);
        };
        ports.reduceMotion = [] { return true; };
        ports.after = [queue](double s, std::function<void()> b) { queue->asyncAfter(s, std::move(b)); };
        ports.extrasHooks = [&](const std::optional<std::string>&) {
            SetupExtrasHooks hooks;
            hooks.soundInstalled = [] { return false; };  // no sound server answers
            hooks.startSoundInstall = [&](std::function<void(bool)> done) { asks.push_back(std::move(done)); };
            hooks.pollSeconds = 1.0;
            hooks.schedule = [queue](double s, std::function<void()> b) { queue->asyncAfter(s, std::move(b)); };
            return hooks;
        };
        auto windows = SetupWindowController::make(std::move(ports));
        QWidget* window = windows->showExtra(SetupExtra::sound);
        processEvents();
        auto* page = dynamic_cast<SetupExtraLivePage*>(window->findChild<QWidget*>("setup.extra.1"));
        ASSERT_NE(page, nullptr);
        auto text = [language](const char* key) { return LocalizationStore::shared().text(key, language, {}); };
        EXPECT_EQ(page->content().line, text("sender.setup.extra.sound_line"));
        auto* again = window->findChild<QAbstractButton*>("setup.next");
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->text().toStdString(), text("sender.setup.action.retry"));
        EXPECT_EQ(cutText(window), "");
        saveShot(window, QString::fromStdString("extra-sound-no-server-" + code));

        again->click();  // asks the sound server again
        processEvents();
        ASSERT_EQ(asks.size(), 1u);
        asks[0](false);  // nobody answered
        processEvents();
        queue->advance(1);
        processEvents();
        EXPECT_EQ(page->content().title, text("sender.setup.extra.sound_failed_title"));
        EXPECT_EQ(cutText(window), "");
        saveShot(window, QString::fromStdString("extra-sound-no-server-again-" + code));
        windows.reset();
        processEvents();
    }
}

}  // namespace
}  // namespace tarnwick
