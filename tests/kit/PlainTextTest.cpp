// Outside text through the kit's pieces, as a receiver may name itself: in
// markup, with a bold word, a link and an image whose source is a named pipe.
// A text cut short shows its whole self in a tooltip when the pointer rests
// on it; that tooltip shows and reads the markup as typed, is as wide as the
// typed text, and no picture is loaded (the pipe is never opened). Labels,
// window titles and button titles keep what they are given, "&" and "[*]"
// included.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>
#include <memory>

#include "kit/qt/ElidedLabel.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/PlainText.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/kit/ToolTipShown.hpp"
#include "tests/support/MarkupName.hpp"

namespace tarnwick {
namespace {

using testing::restPointerOn;
using testing::toolTipWords;

TEST(PlainText, ACutTextsTooltipShowsItsMarkupAsTypedAndLoadsNoPicture) {
    testing::ensureQtApplication("offscreen");
    testing::MarkupName markup;
    ASSERT_TRUE(markup.ready()) << "no named pipe";
    const QString name = QString::fromStdString(markup.name());
    struct Case {
        const char* what;
        std::function<QWidget*(QWidget*)> make;
    };
    const Case cases[] = {
        {"a painted text that elides",
         [&](QWidget* parent) {
             auto* text = new KitText(name, kitFont(13), TWColorToken::text1, parent);
             text->setElide(true);
             return text;
         }},
        {"an elided label",
         [&](QWidget* parent) {
             auto* label = new ElidedLabel(kitFont(13), parent);
             label->setWholeText(name);
             return label;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        QWidget* cut = c.make(&window);
        column->addWidget(cut);
        window.resize(160, 40);
        window.show();
        QApplication::processEvents();
        ASSERT_FALSE(cut->toolTip().isEmpty()) << "not cut at 160 wide";
        QLabel* tip = restPointerOn(cut);
        ASSERT_NE(tip, nullptr) << "no tooltip";
        EXPECT_EQ(toolTipWords(tip->text()).toStdString(), name.toStdString());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(tip)->text(QAccessible::Name).toStdString(), name.toStdString())
            << "as a screen reader reads it";
        // Drawn as typed, tags and all: as wide as the typed text.
        EXPECT_GE(tip->width(), QFontMetricsF(tip->font()).horizontalAdvance(name) - 2);
        // The cut text's own description is its words, not the tooltip's escapes.
        const QString description = QAccessible::queryAccessibleInterface(cut)->text(QAccessible::Description);
        EXPECT_TRUE(description.isEmpty() || description == name) << description.toStdString();
        QToolTip::hideText();
        QApplication::processEvents();
    }
    EXPECT_FALSE(markup.opened()) << "a picture the name points at was loaded";
    EXPECT_TRUE(markup.unreadNow());
}

TEST(PlainText, TooltipsKeepLinesAndSpacesAndEmptyMeansNone) {
    testing::ensureQtApplication("offscreen");
    for (const QString& text : {QStringLiteral("Den  <i>x</i>"), QStringLiteral("Studio iMac\nnot linked"),
                                QStringLiteral("a & b; &amp; c"), QStringLiteral("[*] & \"quoted\"")})
        EXPECT_EQ(toolTipWords(plainToolTip(text)).toStdString(), text.toStdString());
    EXPECT_TRUE(plainToolTip({}).isEmpty());
}

TEST(PlainText, LabelsTitlesAndButtonsShowWhatTheyAreGiven) {
    testing::ensureQtApplication("offscreen");
    testing::MarkupName markup;
    ASSERT_TRUE(markup.ready()) << "no named pipe";
    const QString name = QString::fromStdString(markup.name());

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* label = new QLabel;
    setPlainText(label, name);
    column->addWidget(label);
    auto* button = new QPushButton;
    setPlainButtonTitle(button, QStringLiteral("Watch on Den &Co"));
    column->addWidget(button);
    setPlainWindowTitle(&window, QStringLiteral("Den [*] & the [*][*] room"));
    window.show();
    window.grab();
    QApplication::processEvents();

    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name).toStdString(), name.toStdString());
    EXPECT_GE(label->sizeHint().width(), QFontMetricsF(label->font()).horizontalAdvance(name) - 2) << "drawn as typed";
    // "&C" is no shortcut: the title reads as it is given.
    EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).toStdString(), "Watch on Den &Co");
    // The window manager and a screen reader both get the "[*]"s.
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_EQ(window.windowHandle()->title().toStdString(), "Den [*] & the [*][*] room");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&window)->text(QAccessible::Name).toStdString(),
              "Den [*] & the [*][*] room");
    EXPECT_FALSE(markup.opened());
}

}  // namespace
}  // namespace tarnwick
