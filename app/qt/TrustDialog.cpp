#include "app/qt/TrustDialog.hpp"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include "kit/qt/KitAccessible.hpp"
#include "kit/qt/PlainText.hpp"

namespace tarnwick {

TrustAnswer askTrustInDialog(const TrustQuestion& question) {
    QMessageBox box;
    box.setObjectName(QStringLiteral("automationTrust"));
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(QString::fromStdString(question.message));
    // The address may come from the URL: shown as text, never read as markup.
    setPlainTexts(box, QString::fromStdString(question.message), QString::fromStdString(question.informative));
    auto* allow = box.addButton(QString::fromStdString(question.allowTitle), QMessageBox::AcceptRole);
    auto* cancel = box.addButton(QString::fromStdString(question.cancelTitle), QMessageBox::RejectRole);
    box.setDefaultButton(allow);
    box.setEscapeButton(cancel);
    QCheckBox* remember = nullptr;
    if (question.rememberTitle) {
        remember = new QCheckBox(QString::fromStdString(*question.rememberTitle));
        remember->setChecked(false);
        box.setCheckBox(remember);  // the box owns it
        readInLayoutOrder(&box);     // above the buttons, where it stands
    }
    box.exec();
    TrustAnswer answer;
    answer.allowed = box.clickedButton() == allow;
    answer.remember = answer.allowed && remember && remember->isChecked();
    return answer;
}

}  // namespace tarnwick
