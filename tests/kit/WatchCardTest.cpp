// The watch card's return hint: a keys sentence whose placeholder becomes the
// chord's keycaps, read aloud as the sentence with the keys in place.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/WatchCard.hpp"
#include "tests/kit/KitQtApp.hpp"

namespace tarnwick {
namespace {

TEST(WatchCard, TheReturnHintShowsTheChordAsKeycaps) {
    testing::ensureQtApplication("offscreen");
    WatchCard card({});
    WatchCard::Content content;
    content.title = "Watching on Den";
    content.returnHint =
        LocalizationStore::shared().text("sender.protected_video.return_hint", DisplaySenderLanguage::english);
    card.setContent(content);
    auto* sentence = card.findChild<QWidget*>("watch.card.returnHint.sentence");
    ASSERT_NE(sentence, nullptr);
    int caps = 0;
    for (QWidget* w : sentence->findChildren<QWidget*>()) caps += dynamic_cast<TarnKeycap*>(w) != nullptr;
    EXPECT_EQ(caps, 4);
    EXPECT_EQ(sentence->accessibleName().toStdString(), "Press Ctrl Alt Super W to come back.");

    // The same text keeps its sentence; no hint hides it.
    card.setContent(content);
    EXPECT_EQ(card.findChild<QWidget*>("watch.card.returnHint.sentence"), sentence);
    content.returnHint.reset();
    card.setContent(content);
    EXPECT_FALSE(card.findChild<QWidget*>("watch.card.returnHint")->isVisibleTo(&card));
}

// The iMac's name in the card's lines is plain text: markup in it shows as typed.
TEST(WatchCard, TheIMacsNameShowsAsPlainText) {
    testing::ensureQtApplication("offscreen");
    WatchCard card({});
    WatchCard::Content content;
    content.title = "Watching on <b>Den</b>";
    content.inputTarget = "Keys go to <i>Den</i>";
    content.footer = "<a href='x'>Den</a> plays the film";
    card.setContent(content);
    for (const char* name : {"watch.card.title", "watch.card.inputTarget", "watch.card.footer"}) {
        auto* label = card.findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    }
    EXPECT_EQ(card.findChild<QLabel*>("watch.card.title")->text().toStdString(), content.title);
    // On the button too: an "&" in the name stays, no shortcut's mark.
    content.buttonTitle = "Update Tarnwick on Den &Co";
    card.setContent(content);
    auto* button = card.findChild<QPushButton*>("watch.card.button");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << button->text().toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).toStdString(), *content.buttonTitle);
}

}  // namespace
}  // namespace tarnwick
