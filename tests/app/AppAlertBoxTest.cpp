// The app's alerts draw outside text as text: a receiver that names itself
// "<a href=…>Den</a>" or advertises such a version puts those characters in
// the alert, never a link to follow. Each of the app's message boxes reads
// its informative text as plain text.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QPixmap>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <filesystem>

#include "app/AppAlert.hpp"
#include "app/VersionMismatch.hpp"
#include "kit/qt/PlainText.hpp"
#include "app/qt/QtAppAlerts.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/support/BuildTree.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

const std::string kLinkName = R"(<a href="https://example.invalid">Den</a>)";

QLabel* informativeLabel(QMessageBox& box) {
    return box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
}

}  // namespace

TEST(AppAlertBox, OutsideTextInAnAlertIsPlainTextWithoutLinks) {
    ensureQtApplication("offscreen");
    const auto language = DisplaySenderLanguage::english;
    const std::vector<AppAlert> alerts = {
        makeAppAlert("Pairing refused", kLinkName + " refused the pairing.", {"OK"}),
        VersionMismatch::makeVersionAlert(kLinkName, false, false, language),
        VersionMismatch::makeVersionAlert(kLinkName, false, true, language),
    };
    for (const auto& alert : alerts) {
        SCOPED_TRACE(alert.body);
        QMessageBox box;
        const auto buttons = fillAppAlertBox(box, alert);
        EXPECT_EQ(buttons.size(), alert.buttons.size());
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        QLabel* label = informativeLabel(box);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_FALSE(label->openExternalLinks());
        EXPECT_TRUE(label->text().contains(QStringLiteral("<a href=\"https://example.invalid\">")))
            << label->text().toStdString();
        EXPECT_EQ(label->text().toStdString(), alert.body);
    }
}

// A receiver's name in an alert's title and on its buttons shows as it is
// written: Qt's "[*]" stays in the window's title, an "&" on a button is no
// shortcut's mark.
TEST(AppAlertBox, AnAlertsTitleAndButtonsNameTheReceiverAsWritten) {
    ensureQtApplication("offscreen");
    const std::string name = "Den [*] & Co";
    QMessageBox box;
    const auto buttons = fillAppAlertBox(box, makeAppAlert("Pair with " + name, "Pairing with " + name + " failed.",
                                                           {"Forget " + name, "OK"}));
    box.winId();  // the window the desktop and a screen reader are told of
    ASSERT_NE(box.windowHandle(), nullptr);
    EXPECT_EQ(box.windowHandle()->title().toStdString(), "Pair with " + name);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_TRUE(QKeySequence::mnemonic(buttons[0]->text()).isEmpty()) << buttons[0]->text().toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(buttons[0])->text(QAccessible::Name).toStdString(), "Forget " + name);
}

TEST(AppAlertBox, PlainTextsLeaveNoMarkupInEitherLabel) {
    ensureQtApplication("offscreen");
    QMessageBox box;
    setPlainTexts(box, QString::fromStdString("Forget " + kLinkName + "?"), QString::fromStdString(kLinkName));
    for (auto* label : box.findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;  // the icon
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        EXPECT_FALSE(label->openExternalLinks()) << label->objectName().toStdString();
    }
}

// Every alert shows the application's own icon, not one of the style's
// standard ones; the window icon the app set at start is that icon.
TEST(AppAlertBox, AnAlertShowsTheApplicationsIcon) {
    ensureQtApplication("offscreen");
    const QIcon before = QApplication::windowIcon();
    QImage drawn(64, 64, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(QColor(12, 140, 160));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(drawn)));
    QMessageBox box;
    fillAppAlertBox(box, makeAppAlert("Update the iMac app", "It is too old.", {"OK"}));
    QApplication::setWindowIcon(before);
    EXPECT_EQ(box.icon(), QMessageBox::NoIcon) << "a standard icon of the style";
    const QImage shown = box.iconPixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(12, 140, 160));
}

// "Logs saved" names the archive's path on a line of its own and keeps that
// path whole: the box grows to hold it, as far as the screen lets it, rather
// than breaking it over several lines.
TEST(AppAlertBox, TheLogsSavedAlertKeepsTheArchivesPathOnOneLine) {
    ensureQtApplication("offscreen");
    const std::string file = "Tarnwick-logs-2026-12-28.zip";
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"a person's Downloads", "/home/ada/Downloads/" + file},
        {"a throwaway home", "/tmp/tmp.Xk2Jq9Lm7R/Downloads/" + file},
        {"a deep home", "/srv/users/departments/engineering/displays/ada.lovelace/Downloads/" + file},
    };
    for (const auto language : {DisplaySenderLanguage::english, DisplaySenderLanguage::german, DisplaySenderLanguage::chinese}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " + std::string(toString(language)));
            const AppAlert alert = makeLogsSavedAlert(language, c.path);
            EXPECT_NE(alert.body.find("\n" + c.path), std::string::npos) << "the path starts a line of its own";
            QMessageBox box;
            fillAppAlertBox(box, alert);
            box.show();
            QApplication::processEvents();
            QLabel* label = informativeLabel(box);
            ASSERT_NE(label, nullptr);
            const QFontMetrics metrics(label->font());
            const QString path = QString::fromStdString(c.path);
            ASSERT_GE(label->width(), metrics.horizontalAdvance(path)) << "the path is broken";
            const QRect one = metrics.boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, path);
            EXPECT_EQ(one.height(), metrics.lineSpacing()) << "the path takes more than one line";
            EXPECT_LE(box.width(), box.screen()->availableGeometry().width()) << "the box is wider than the screen";
            if (language == DisplaySenderLanguage::english && c.path.size() > 80) {
                std::filesystem::create_directories(testArtifacts("alerts"));
                box.grab().save(QString::fromStdString((testArtifacts("alerts") / "logs-saved.png").string()));
            }
            box.hide();
        }
    }
}

// A path wider than the screen breaks where it must: the box stays on the screen.
TEST(AppAlertBox, APathWiderThanTheScreenKeepsTheBoxOnIt) {
    ensureQtApplication("offscreen");
    const std::string path = "/" + std::string(600, 'd') + "/Tarnwick-logs-2026-12-28.zip";
    QMessageBox box;
    fillAppAlertBox(box, makeLogsSavedAlert(DisplaySenderLanguage::english, path));
    box.show();
    QApplication::processEvents();
    EXPECT_LE(box.width(), box.screen()->availableGeometry().width());
    box.hide();
}
