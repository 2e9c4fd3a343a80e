/*
 * Asks modally whether to quit with files open or to eject. The texts and button order come from
 * `makeQuitWithFilesOpenAlert`, and `askQuitWithFilesOpen` shows them in a message box that only a
 * button ends.
 */
#include "app/qt/DriveQuitAlert.hpp"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/PlainText.hpp"

namespace tarnwick {

namespace {

// A message box picks an Escape button on its own and closes on Escape;
// this one lets Escape do nothing at all.
class NoEscapeBox final : public QMessageBox {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    // A dialog is dismissed without a button through `reject`; with an empty body, such a call
    // leaves `exec` running.
    void reject() override {}
};

}  // namespace

AppAlert makeQuitWithFilesOpenAlert(DisplaySenderLanguage language) {
    auto& store = LocalizationStore::shared();
    auto alert = makeAppAlert(store.text("sender.alert.quit_files_open_title", language),
                              store.text("sender.alert.quit_files_open_body", language),
                              {store.text("sender.alert.quit_anyway", language), store.text("sender.alert.eject", language)});
    // Clears whatever Escape choice `makeAppAlert` set, so the alert's data agrees with the box.
    alert.escapeButton.reset();
    return alert;
}

bool askQuitWithFilesOpen(DisplaySenderLanguage language) {
    const auto alert = makeQuitWithFilesOpenAlert(language);
    NoEscapeBox box;
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QString::fromStdString(alert.title));
    setPlainTexts(box, QString::fromStdString(alert.title), QString::fromStdString(alert.body));
    // The indexes follow the list built above: 0 is quit anyway, 1 is eject. Changing the order
    // there would swap the two answers here.
    auto* quitAnyway = box.addButton(QString::fromStdString(alert.buttons[0]), QMessageBox::AcceptRole);
    auto* eject = box.addButton(QString::fromStdString(alert.buttons[1]), QMessageBox::DestructiveRole);
    box.setDefaultButton(quitAnyway);
    box.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    box.exec();
    // Compared with the eject button alone, so any other outcome counts as quitting without
    // ejecting.
    return box.clickedButton() == eject;
}

}  // namespace tarnwick
