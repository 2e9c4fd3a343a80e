// How a screen reader reads the kit's painted widgets, through the interface
// Qt's accessibility bridge hands it: each text is a static text named by its
// whole words (an elided one too, a rolling figure by its figure), a painted
// button is a push button whose press runs it, a keys sentence is one text
// with its keys in place, a painted row of choices is a group of radio
// buttons, the switch is a check box, and a menu in a row is labelled by
// the row's title; a choice of a group is a radio button and a tab a page
// tab, each pressed as a click presses it.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAbstractItemView>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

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

// The choices of a group in both of their forms: buttons the group keeps one
// of checked (Extend, Mirror, iMac only), and buttons the page checks itself
// (the keyboard's sharing). Either way each is a radio button whose one
// action is the click: the app hears the choice, and one is checked.
TEST(KitAccessible, AChoiceIsARadioButtonWhosePressPicksItAsAClickDoes) {
    testing::ensureQtApplication("offscreen");
    QWidget box;
    box.setAccessibleName("Display mode");
    auto* line = new QHBoxLayout(&box);
    QButtonGroup group;
    group.setExclusive(true);
    std::vector<int> picked;
    QObject::connect(&group, &QButtonGroup::idClicked, &box, [&](int id) { picked.push_back(id); });
    for (int i = 0; i < 3; ++i) {
        auto* segment = new QPushButton(QStringList{"Extend", "Mirror", "iMac only"}[i]);
        segment->setCheckable(true);
        markChoice(segment);
        group.addButton(segment, i);
        line->addWidget(segment);
    }
    markChoiceGroup(&box);
    group.button(1)->setChecked(true);
    EXPECT_EQ(faceOf(&box)->role(), QAccessible::Grouping);
    EXPECT_EQ(faceOf(&box)->text(QAccessible::Name), "Display mode");
    QAccessibleInterface* extend = faceOf(group.button(0));
    EXPECT_EQ(extend->role(), QAccessible::RadioButton);
    EXPECT_EQ(extend->text(QAccessible::Name), "Extend");
    EXPECT_TRUE(extend->state().checkable);
    ASSERT_NE(extend->actionInterface(), nullptr);
    // The first action, the one a screen reader does on Enter, is the click.
    EXPECT_EQ(extend->actionInterface()->actionNames().value(0), QAccessibleActionInterface::pressAction());
    extend->actionInterface()->doAction(extend->actionInterface()->actionNames().value(0));
    EXPECT_EQ(picked, std::vector<int>{0}) << "the app did not hear the choice";
    std::vector<bool> checked;
    for (int i = 0; i < 3; ++i) checked.push_back(faceOf(group.button(i))->state().checked);
    EXPECT_EQ(checked, (std::vector<bool>{true, false, false}));

    // A choice the page checks: the press reaches the page, which checks the one it chose.
    QRadioButton none("Don't share"), imac("Use the iMac's keyboard and mouse");
    int chosen = 0;
    for (QRadioButton* radio : {&none, &imac}) {
        radio->setAutoExclusive(false);
        markChoice(radio);
    }
    imac.setChecked(true);
    QObject::connect(&none, &QAbstractButton::clicked, &box, [&] {
        ++chosen;
        none.setChecked(true);
        imac.setChecked(false);
    });
    QAccessibleInterface* noneFace = faceOf(&none);
    noneFace->actionInterface()->doAction(noneFace->actionInterface()->actionNames().value(0));
    EXPECT_EQ(chosen, 1);
    EXPECT_TRUE(noneFace->state().checked);
    EXPECT_FALSE(faceOf(&imac)->state().checked) << "both choices are checked";
}

TEST(KitAccessible, ATabIsAPageTabSelectedWhileItsPaneShowsAndItsPressShowsIt) {
    testing::ensureQtApplication("offscreen");
    QWidget bar;
    markTabList(&bar);
    auto* line = new QHBoxLayout(&bar);
    QButtonGroup group;
    group.setExclusive(true);
    QString shown = "General";
    for (const QString& title : {QString("General"), QString("Advanced")}) {
        auto* tab = new QToolButton;
        tab->setText(title);
        tab->setCheckable(true);
        markTab(tab);
        group.addButton(tab);
        line->addWidget(tab);
        QObject::connect(tab, &QToolButton::clicked, &bar, [&shown, title] { shown = title; });
    }
    group.buttons().front()->setChecked(true);
    EXPECT_EQ(faceOf(&bar)->role(), QAccessible::PageTabList);
    QAccessibleInterface* advanced = faceOf(group.buttons().back());
    EXPECT_EQ(advanced->role(), QAccessible::PageTab);
    EXPECT_EQ(advanced->text(QAccessible::Name), "Advanced");
    EXPECT_TRUE(advanced->state().selectable);
    EXPECT_FALSE(advanced->state().selected);
    EXPECT_TRUE(faceOf(group.buttons().front())->state().selected);
    advanced->actionInterface()->doAction(advanced->actionInterface()->actionNames().value(0));
    EXPECT_EQ(shown, "Advanced");
    EXPECT_TRUE(advanced->state().selected);
    EXPECT_FALSE(faceOf(group.buttons().front())->state().selected);
}

// A painted button that stands for a page says whether it is the one shown;
// one that opens what lies under it says whether it is open; one with keys
// of its own says them.
TEST(KitAccessible, APaintedButtonSaysWhetherItIsSelectedOrOpenAndItsKeys) {
    testing::ensureQtApplication("offscreen");
    struct Painted : QWidget, SpokenText {
        QString spokenText() const override { return "Display"; }
        Kind spokenKind() const override { return Kind::button; }
        std::optional<bool> spokenSelected() const override { return selected; }
        std::optional<bool> spokenExpanded() const override { return expanded; }
        QString spokenShortcut() const override { return keys; }
        std::optional<bool> selected, expanded;
        QString keys;
    };
    Painted plain;
    EXPECT_FALSE(faceOf(&plain)->state().selectable);
    EXPECT_FALSE(faceOf(&plain)->state().expandable);
    EXPECT_TRUE(faceOf(&plain)->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()).isEmpty());
    Painted page;
    page.selected = true;
    EXPECT_TRUE(faceOf(&page)->state().selectable);
    EXPECT_TRUE(faceOf(&page)->state().selected);
    page.selected = false;
    EXPECT_FALSE(faceOf(&page)->state().selected);
    Painted triangle;
    triangle.expanded = false;
    EXPECT_TRUE(faceOf(&triangle)->state().expandable);
    EXPECT_FALSE(faceOf(&triangle)->state().expanded);
    triangle.expanded = true;
    EXPECT_TRUE(faceOf(&triangle)->state().expanded);
    Painted quit;
    quit.keys = "Ctrl+Q";
    EXPECT_EQ(faceOf(&quit)->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
              QStringList{"Ctrl+Q"});
}

}  // namespace
}  // namespace tarnwick
