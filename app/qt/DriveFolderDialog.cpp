/*
 * Builds the sign-in and share question as a plain widget tree and reads the answer back out of
 * it. The two halves share no struct: `makeDriveFolderDialog` gives the fields object names, and
 * `choiceOf` looks them up by these names, so a rename has to be made in both. `askDriveFolders`
 * joins them into one modal call, in which the dialog outlives `exec` so that its fields can still
 * be read.
 */
#include "app/qt/DriveFolderDialog.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/PlainText.hpp"
#include "platform/SecretBytes.hpp"

namespace tarnwick {
namespace {

// The share's name is kept in this property because a button's title is display text, in which Qt
// gives `&` a meaning of its own; the answer must carry the exact name.
constexpr char kShareName[] = "tarnwick.share";

QString text(const char* key, DisplaySenderLanguage language,
             const LocalizationArguments& args = {}) {
    return QString::fromStdString(LocalizationStore::shared().text(key, language, args));
}

}  // namespace

// The dialog has no parent, so the caller owns it and must delete it.
QDialog* makeDriveFolderDialog(const GioDriveMounter::Question& question, DisplaySenderLanguage language) {
    auto* dialog = new QDialog;
    dialog->setObjectName("drive.picker");
    dialog->setWindowTitle(text("sender.drive.picker.title", language));
    auto* column = new QVBoxLayout(dialog);
    auto* lead = new QLabel;
    setPlainText(lead, text("sender.drive.picker.lead", language, {{"host", question.host}}));  // the iMac names its host
    lead->setWordWrap(true);
    column->addWidget(lead);
    auto* form = new QFormLayout;
    // A question without an account starts with an empty field.
    auto* account = new QLineEdit(QString::fromStdString(question.account.value_or("")));
    account->setObjectName("drive.picker.account");
    auto* password = new QLineEdit;
    password->setObjectName("drive.picker.password");
    password->setEchoMode(QLineEdit::Password);
    form->addRow(text("sender.drive.account", language), account);
    form->addRow(text("sender.drive.picker.password", language), password);
    column->addLayout(form);
    column->addWidget(new QLabel(text("sender.drive.picker.shares", language)));
    if (question.shares.empty()) {
        auto* none = new QLabel(text("sender.drive.picker.no_shares", language));
        none->setWordWrap(true);
        column->addWidget(none);
    }
    for (const auto& share : question.shares) {
        auto* box = new QCheckBox;
        setPlainButtonTitle(box, QString::fromStdString(share));  // as the iMac names it
        box->setProperty(kShareName, QString::fromStdString(share));
        // The boxes share one object name on purpose: `choiceOf` collects them with a single
        // `findChildren` call.
        box->setObjectName("drive.picker.share");
        column->addWidget(box);
    }
    auto* buttons = new QDialogButtonBox;
    auto* mount = buttons->addButton(text("sender.drive.picker.mount", language), QDialogButtonBox::AcceptRole);
    buttons->addButton(text("sender.drive.picker.cancel", language), QDialogButtonBox::RejectRole);
    // Return in either field presses this button, so the dialog can be accepted from the keyboard.
    mount->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    return dialog;
}

// Meant to be called once for an accepted dialog, since reading the password also clears its
// field. The account is trimmed but the password is not, because spaces can be part of it.
GioDriveMounter::Choice choiceOf(QDialog& dialog) {
    GioDriveMounter::Choice choice;
    if (auto* account = dialog.findChild<QLineEdit*>("drive.picker.account"))
        choice.account = account->text().trimmed().toStdString();
    if (auto* password = dialog.findChild<QLineEdit*>("drive.picker.password")) {
        // An empty field leaves `choice.password` unset, which keeps "none typed" apart from a
        // typed password. The UTF-8 copy is overwritten after `SecretBytes` has been made from it,
        // so the wipe must stay below that step.
        QByteArray typed = password->text().toUtf8();
        if (!typed.isEmpty())
            choice.password = std::make_shared<const SecretBytes>(
                ByteView(reinterpret_cast<const uint8_t*>(typed.constData()), static_cast<size_t>(typed.size())));
        wipeBytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(typed.data()), static_cast<size_t>(typed.size())));
        password->clear();
    }
    for (auto* box : dialog.findChildren<QCheckBox*>("drive.picker.share"))
        if (box->isChecked()) choice.shares.push_back(box->property(kShareName).toString().toStdString());
    return choice;
}

std::optional<GioDriveMounter::Choice> askDriveFolders(const GioDriveMounter::Question& question,
                                                       DisplaySenderLanguage language) {
    std::unique_ptr<QDialog> dialog(makeDriveFolderDialog(question, language));
    // Cancel, Escape and closing the window all end as not accepted, and what was typed is dropped
    // with the dialog.
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    return choiceOf(*dialog);
}

}  // namespace tarnwick
