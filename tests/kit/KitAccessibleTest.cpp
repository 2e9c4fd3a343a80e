// How a screen reader reads the kit's painted widgets, through the interface
// Qt's accessibility bridge hands it: each text is a static text named by its
// whole words (an elided one too, a rolling figure by its figure), a painted
// button is a push button whose press runs it, a keys sentence is one text
// with its keys in place, a painted row of choices is a group of radio
// buttons, the switch is a check box, and a menu in a row is labelled by
// the row's title.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAbstractItemView>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QHBoxLayout>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/qt/Keycaps.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/PageKit.hpp"
#include "tests/kit/KitQtApp.hpp"

namespace tarnwick {
namespace {

QAccessibleInterface* faceOf(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }

TEST(KitAccessible, EachPaintedTextIsAStaticTextOfItsWholeWords) {
    testing::ensureQtApplication("offscreen");
    const QString sentence = "Plug the cable into the iMac and this computer, then wait a moment";
    struct Case {
        const char* what;
        std::function<QWidget*()> make;
        QString said;
    };
    const Case cases[] = {
        {"a wrapped text", [&] {
             auto* t = new KitText(sentence, kitFont(13), TWColorToken::text1);
             t->setWrap(true);
             return t;
         }, sentence},
        {"an elided text, 40 wide", [&] {
             auto* t = new KitText(sentence, kitFont(13), TWColorToken::text1);
             t->setElide(true);
             t->resize(40, 20);
             return t;
         }, sentence},
        {"a text of two runs", [] {
             return new KitText({{"Bold.", kitFont(12, KitFonts::Weight::semibold), TWColorToken::text1},
                                 {" Plain.", kitFont(12), TWColorToken::text2}});
         }, "Bold. Plain."},
        {"a text swap", [] { return new TextSwapView("60 fps", kitFont(13), TWColorToken::text2); }, "60 fps"},
        {"a pill", [] { return makeStatusPill("Live", TWStatus::ok); }, "Live"},
        {"a keycap", [] { return new TarnKeycap("Ctrl", false); }, "Ctrl"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QWidget> widget(c.make());
        QAccessibleInterface* face = faceOf(widget.get());
        ASSERT_NE(face, nullptr) << c.what;
        EXPECT_EQ(face->role(), QAccessible::StaticText) << c.what;
        EXPECT_EQ(face->text(QAccessible::Name), c.said) << c.what;
        EXPECT_TRUE(face->text(QAccessible::Description).isEmpty()) << c.what << ": said twice";
    }
}

TEST(KitAccessible, ARollingFigureIsReadAsTheFigureItCountsUpTo) {
    testing::ensureQtApplication("offscreen");
    RollingFigureView figure("0", kitFont(13), TWColorToken::text2);
    figure.setFigure("1200");
    figure.setText("37");  // a digit on its way, as the roll draws it
    EXPECT_EQ(faceOf(&figure)->text(QAccessible::Name), "1200");
}

TEST(KitAccessible, APaintedButtonIsAPushButtonThatTheReadersPressRuns) {
    testing::ensureQtApplication("offscreen");
    int pressed = 0;
    KitButton button("Try Again", [&] { ++pressed; });
    QAccessibleInterface* face = faceOf(&button);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), "Try Again");
    ASSERT_NE(face->actionInterface(), nullptr);
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed, 1);
}

TEST(KitAccessible, TheSwitchIsACheckBoxThatTheReadersToggleTurns) {
    testing::ensureQtApplication("offscreen");
    std::vector<bool> told;
    SpringSwitch toggle(false);
    toggle.setAccessibleName("Open at login");
    toggle.onToggle = [&](bool on) { told.push_back(on); };
    QAccessibleInterface* face = faceOf(&toggle);
    EXPECT_EQ(face->role(), QAccessible::CheckBox);
    EXPECT_EQ(face->text(QAccessible::Name), "Open at login");
    EXPECT_TRUE(face->state().checkable);
    EXPECT_FALSE(face->state().checked);
    ASSERT_NE(face->actionInterface(), nullptr);
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(face->state().checked);
    EXPECT_EQ(told, std::vector<bool>{true});

    // Without a name of its own, a switch in a row says the row's title.
    PageGroup group;
    auto* row = new TarnPageRow(true);
    row->add(new PageLabel("Sunrise on the iMac", QString("The picture rises softly")), 1);
    auto* inRow = new SpringSwitch(true);
    row->add(inRow);
    group.addRow(row);
    EXPECT_EQ(faceOf(inRow)->text(QAccessible::Name), "Sunrise on the iMac");
    ASSERT_EQ(faceOf(inRow)->relations(QAccessible::Label).size(), 1);
}

TEST(KitAccessible, AKeysSentenceIsOneTextWithItsKeysInPlace) {
    testing::ensureQtApplication("offscreen");
    KeysSentence sentence("Press %{keys} to come back.", {"Ctrl", "W"}, TarnTextStyle{13, 400, 100, 0, 18, false},
                          TWColorToken::text1);
    QAccessibleInterface* face = faceOf(&sentence);
    EXPECT_EQ(face->role(), QAccessible::StaticText);
    EXPECT_EQ(face->text(QAccessible::Name), "Press Ctrl W to come back.");
    EXPECT_EQ(face->childCount(), 0) << "its words and caps are not read again apart";
}

TEST(KitAccessible, ARowsMenuIsLabelledByTheRowsTitleAndNamedByItsChoice) {
    testing::ensureQtApplication("offscreen");
    PageGroup group;
    auto* row = new TarnPageRow(true);
    auto* label = new PageLabel("Resolution", QString("Sharper text, smaller"));
    row->add(label, 1);
    auto* holder = new QWidget;  // the menu may sit deeper in the row, as in a swap host
    auto* menu = new QComboBox(holder);
    menu->addItems({"2560 × 1440", "1920 × 1080"});
    (new QHBoxLayout(holder))->addWidget(menu);
    row->add(holder);
    group.addRow(row);
    QAccessibleInterface* face = faceOf(menu);
    EXPECT_EQ(face->role(), QAccessible::ComboBox);
    EXPECT_EQ(face->text(QAccessible::Name), "2560 × 1440");
    const auto labels = face->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->text(QAccessible::Name), "Resolution");
    EXPECT_EQ(labels.front().first->object(), static_cast<QObject*>(label->title()));
    ASSERT_EQ(face->childCount(), 1);
    EXPECT_EQ(face->child(0)->object(), static_cast<QObject*>(menu->view())) << "its choices are still read";

    QComboBox alone;  // a menu outside any row has no title to borrow
    alone.addItem("Automatic");
    EXPECT_TRUE(faceOf(&alone)->relations(QAccessible::Label).isEmpty());
}

}  // namespace
}  // namespace tarnwick
