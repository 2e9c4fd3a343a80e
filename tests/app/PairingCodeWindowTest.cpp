// The pairing-code window names the receiver as the receiver names itself: a
// name in markup (a bold word, a link, an image whose source is a named pipe)
// shows as typed in its title, its lines and the window's title, and no
// picture it names is loaded.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <QWindow>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/qt/PairingCodeWindow.hpp"
#include "pairing/PairingCodePanel.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/support/MarkupName.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(PairingCodeWindowText, TheReceiversNameShowsAsTypedAndLoadsNoPicture) {
    ensureQtApplication("offscreen");
    MarkupName markup;
    ASSERT_TRUE(markup.ready()) << "no named pipe";
    const std::string name = markup.name("Den [*]");
    PairingPanelModel::Hooks hooks;
    hooks.policy = [] { return PairingPolicy::optional; };
    hooks.enrolment = [] { return SecureEnrolmentStatus{}; };
    hooks.isEncrypted = [] { return false; };
    hooks.connectionActive = [] { return false; };
    hooks.userActed = hooks.connect = hooks.cancelPairing = hooks.restartPairing = [] {};
    hooks.confirmCode = [] { return false; };
    PairingCodeWindowSources sources;
    sources.model = std::make_shared<PairingPanelModel>(std::nullopt, hooks);
    sources.receiverName = name;
    sources.language = [] { return DisplaySenderLanguage::english; };
    auto port = makePairingCodeWindow(sources);
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "pairing-code" && w->isVisible()) window = w;
    ASSERT_NE(window, nullptr);
    window->grab();  // laid out and drawn, pictures and all
    const auto say = [&](const char* key) {
        return LocalizationStore::shared().text(key, DisplaySenderLanguage::english, {{"name", name}});
    };
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_EQ(window->windowHandle()->title().toStdString(), say("sender.pairing.window.title"));
    for (const char* label : {"pairing-code.title", "pairing-code.line"}) {
        auto* shown = window->findChild<QLabel*>(label);
        ASSERT_NE(shown, nullptr) << label;
        EXPECT_EQ(shown->textFormat(), Qt::PlainText) << label;
        EXPECT_NE(shown->text().toStdString().find(name), std::string::npos) << shown->text().toStdString();
    }
    EXPECT_FALSE(markup.opened()) << "a picture the name points at was loaded";
    window->close();
}
