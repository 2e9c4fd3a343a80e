// The folder walk's question on this desktop: the account comes filled in,
// the listed shares can be ticked, and what was typed and ticked is handed
// back; cancelling answers nothing.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QKeySequence>
#include <QTimer>

#include "app/qt/DriveFolderDialog.hpp"
#include "platform/Bytes.hpp"
#include "tests/kit/KitQtApp.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(DriveFolderDialog, TypedSignInAndTickedSharesAreTheChoice) {
    ensureQtApplication("offscreen");
    std::unique_ptr<QDialog> dialog(
        makeDriveFolderDialog({"169.254.10.2", "jo", {"Documents", "My Photos", "Backup"}}, DisplaySenderLanguage::english));
    auto* account = dialog->findChild<QLineEdit*>("drive.picker.account");
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->text(), "jo");
    account->setText("  anna ");
    dialog->findChild<QLineEdit*>("drive.picker.password")->setText("s3cret");
    const auto boxes = dialog->findChildren<QCheckBox*>("drive.picker.share");
    ASSERT_EQ(boxes.size(), 3);
    boxes[1]->setChecked(true);
    boxes[2]->setChecked(true);

    const auto choice = choiceOf(*dialog);
    EXPECT_EQ(choice.account, "anna");
    ASSERT_TRUE(choice.password);
    EXPECT_EQ(stringOf(choice.password->view()), "s3cret");
    EXPECT_EQ(choice.shares, (std::vector<std::string>{"My Photos", "Backup"}));
    EXPECT_TRUE(dialog->findChild<QLineEdit*>("drive.picker.password")->text().isEmpty());
    // The texts are in the tables.
    for (auto* label : dialog->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains("[[")) << label->text().toStdString();
}

TEST(DriveFolderDialog, CancellingAnswersNothingAndNoPasswordIsNone) {
    ensureQtApplication("offscreen");
    QTimer::singleShot(0, [] {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == "drive.picker") d->reject();
    });
    EXPECT_EQ(askDriveFolders({"169.254.10.2", std::nullopt, {}}, DisplaySenderLanguage::english), std::nullopt);

    std::unique_ptr<QDialog> dialog(makeDriveFolderDialog({"169.254.10.2", std::nullopt, {}}, DisplaySenderLanguage::english));
    const auto choice = choiceOf(*dialog);
    EXPECT_EQ(choice.account, "");
    EXPECT_EQ(choice.password, nullptr);
    EXPECT_TRUE(choice.shares.empty());
}

// The iMac names its host and its shares: the lead shows the host as typed,
// a share's name with "&" shows and reads as it is, and ticking it chooses
// that very share.
TEST(DriveFolderDialog, TheHostAndTheSharesShowAsTheIMacNamesThem) {
    ensureQtApplication("offscreen");
    const std::string host = "<b>studio</b>.local";
    std::unique_ptr<QDialog> dialog(
        makeDriveFolderDialog({host, std::nullopt, {"Photos & Films"}}, DisplaySenderLanguage::english));
    bool shown = false;
    for (auto* label : dialog->findChildren<QLabel*>())
        if (label->text().contains(QString::fromStdString(host))) shown = label->textFormat() == Qt::PlainText;
    EXPECT_TRUE(shown) << "the host is not shown as typed";
    const auto boxes = dialog->findChildren<QCheckBox*>("drive.picker.share");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(QKeySequence::mnemonic(boxes[0]->text()).isEmpty()) << boxes[0]->text().toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(boxes[0])->text(QAccessible::Name).toStdString(), "Photos & Films");
    boxes[0]->setChecked(true);
    EXPECT_EQ(choiceOf(*dialog).shares, (std::vector<std::string>{"Photos & Films"}));
}
