// The alert of a failed logs export says why, in each of the five languages:
// each failure its own words, none a missing text, and the whole text fits
// the box (no word wider than the text's column, the Downloads folder's path
// kept on a line of its own, the box on the screen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>

#include <filesystem>
#include <set>

#include "app/AppAlert.hpp"
#include "app/qt/QtAppAlerts.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/support/BuildTree.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// QMessageBox gives no accessor for its smaller text, so the label is found by the object name Qt
// sets on it. The result is null when the box holds no such label, which the test asserts against
// before measuring.
QLabel* informativeLabel(QMessageBox& box) {
    return box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
}

// Five languages times four failures give twenty boxes, each built, shown, measured and hidden
// before the next. The trace names the language and the failure's number, since the checks inside
// the loops are the same for all of them.
TEST(LogsFailedAlert, EachFailureSaysWhyInEachLanguageAndItsTextFits) {
    ensureQtApplication("offscreen");
    const std::string downloads = "/home/ada.lovelace/Downloads";
    const LogsExportFailure failures[] = {LogsExportFailure::downloadsUnusable, LogsExportFailure::noArchiver,
                                          LogsExportFailure::diskFull, LogsExportFailure::archiveFailed};
    for (const auto language : {DisplaySenderLanguage::english, DisplaySenderLanguage::italian,
                                DisplaySenderLanguage::german, DisplaySenderLanguage::french,
                                DisplaySenderLanguage::chinese}) {
        // Collected per language, so two failures may not share a body within one language. A
        // repeated body is swallowed by the set and leaves 3 entries against the 4 failures.
        std::set<std::string> bodies;
        for (const auto failure : failures) {
            SCOPED_TRACE(std::string(toString(language)) + " " + std::to_string(int(failure)));
            const AppAlert alert = makeLogsFailedAlert(language, failure, downloads);
            // A text that was not found shows up as its lookup key, which contains "sender.". An
            // alert without buttons makes at(0) throw, which also fails the test.
            for (const auto& text : {alert.title, alert.body, alert.buttons.at(0)})
                EXPECT_EQ(text.find("sender."), std::string::npos) << "a text is missing: " << text;
            bodies.insert(alert.body);
            const bool namesTheFolder = failure == LogsExportFailure::downloadsUnusable;
            // The line break in front is part of the search: the path must begin a line, and only
            // the unusable folder may bring it into the body.
            EXPECT_EQ(alert.body.find("\n" + downloads) != std::string::npos, namesTheFolder) << alert.body;

            QMessageBox box;
            fillAppAlertBox(box, alert);
            // The label gets its final width and height only when the shown box has been laid out,
            // so both calls must come before any measuring.
            box.show();
            QApplication::processEvents();
            QLabel* label = informativeLabel(box);
            ASSERT_NE(label, nullptr);
            const QFontMetrics metrics(label->font());
            // Wrapping at spaces cannot shorten a single long word, so each run between spaces
            // must fit the column by itself.
            for (const QString& word : QString::fromStdString(alert.body).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
                EXPECT_LE(metrics.horizontalAdvance(word), label->width()) << "cut: " << word.toStdString();
            if (namesTheFolder) {
                // The 10000 pixels of height leave the width as the only limit. A path that needs
                // a second line comes out taller than one line spacing.
                const QRect one = metrics.boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap,
                                                       QString::fromStdString(downloads));
                EXPECT_EQ(one.height(), metrics.lineSpacing()) << "the folder's path breaks over lines";
            }
            const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, label->text());
            EXPECT_LE(needed.height(), label->height()) << "the text is taller than its label";
            EXPECT_LE(box.width(), box.screen()->availableGeometry().width());
            if (language == DisplaySenderLanguage::english || language == DisplaySenderLanguage::german) {
                std::filesystem::create_directories(testArtifacts("alerts"));
                const auto name = "logs-failed-" + std::string(toString(language)) + "-" + std::to_string(int(failure)) + ".png";
                box.grab().save(QString::fromStdString((testArtifacts("alerts") / name).string()));
            }
            box.hide();
        }
        EXPECT_EQ(bodies.size(), std::size(failures)) << "two failures say the same";
    }
}

}  // namespace
