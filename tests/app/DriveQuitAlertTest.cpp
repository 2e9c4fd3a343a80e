// The question at quit about busy volumes: Return keeps them (quit anyway),
// Eject forces them down, and Escape chooses nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/qt/DriveQuitAlert.hpp"
#include "tests/kit/KitQtApp.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// sendEvent delivers the key before it returns, so a caller can read on its next line what the key
// did to the box.
void press(QWidget* box, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(box, &down);
}

}  // namespace

TEST(DriveQuitAlert, QuitAnywayComesFirstAndNoButtonTakesEscape) {
    const auto alert = makeQuitWithFilesOpenAlert(DisplaySenderLanguage::english);
    auto& store = LocalizationStore::shared();
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{store.text("sender.alert.quit_anyway", DisplaySenderLanguage::english),
                                                       store.text("sender.alert.eject", DisplaySenderLanguage::english)}));
    // If the lookup merely gave back the key, both sides of the comparison above would still
    // agree, so this line checks that a real text was found.
    EXPECT_NE(alert.buttons[0], "sender.alert.quit_anyway") << "the text is in the tables";
    EXPECT_FALSE(alert.escapeButton.has_value());
}

TEST(DriveQuitAlert, EscapeDoesNothingReturnKeepsAndEjectEjects) {
    ensureQtApplication("offscreen");
    const auto alert = makeQuitWithFilesOpenAlert(DisplaySenderLanguage::english);
    // Relies on the button order the test above fixes: index 0 quits anyway, index 1 ejects.
    const QString eject = QString::fromStdString(alert.buttons[1]);
    struct Case {
        const char* what;
        std::function<void(QMessageBox*)> act;
        bool ejected;
    };
    // Lives outside the cases because the lambda sets it while the question is open. It starts as
    // false, so an act that never ran fails the check at the end.
    bool stayedAfterEscape = false;
    const Case cases[] = {
        {"Escape, then Return",
         [&](QMessageBox* box) {
             press(box, Qt::Key_Escape);
             stayedAfterEscape = box->isVisible();
             press(box, Qt::Key_Return);
         },
         false},
        {"Eject",
         [&](QMessageBox* box) {
             for (auto* b : box->findChildren<QPushButton*>())
                 if (b->text() == eject) b->click();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // askQuitWithFilesOpen does not return until the box is answered, so the answer is queued
        // first and runs from the event loop of the open box.
        QTimer::singleShot(0, [act = c.act] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr) << "no modal dialog";
            act(box);
        });
        EXPECT_EQ(askQuitWithFilesOpen(DisplaySenderLanguage::english), c.ejected);
    }
    EXPECT_TRUE(stayedAfterEscape);
}
