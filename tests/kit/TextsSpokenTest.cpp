// The read-aloud check finds words a widget paints that the accessibility
// tree does not say, from the paint alone: a painted text without a face of
// its own, a row read as one whose name leaves a word out, a word painted
// under a fade; and it passes the texts Qt's widgets and the kit's faces say.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "kit/qt/Keycaps.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/PageKit.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/kit/TextsSpoken.hpp"

namespace tarnwick {
namespace {

// Paints its words and gives no face of its own.
class PaintsWords : public QWidget {
public:
    // A bare QWidget has no size hint, so the minimum gives the layout a room to keep for it; the
    // check skips a widget without width or height.
    explicit PaintsWords(QString words) : words_(std::move(words)) { setMinimumSize(200, 24); }

protected:
    // The string is drawn straight on the widget, so it reaches the recorder's drawTextItem while
    // no accessible name, value or text holds it.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, words_);
    }

private:
    QString words_;
};

TEST(TextsSpoken, AWordPaintedWithoutItsPlaceInTheTreeSayingItIsFound) {
    testing::ensureQtApplication("offscreen");
    struct Case {
        const char* what;
        std::function<void(QVBoxLayout*)> fill;
        // Compared whole and in order, so a surplus find fails as a missing one does; empty where
        // each painted text is said or holds no letter or digit.
        std::vector<std::string> unspoken;  // the painted texts the check lists
    };
    const Case cases[] = {
        {"Qt's label, button and menu", [](QVBoxLayout* l) {
             l->addWidget(new QLabel("Resolution"));
             l->addWidget(new QPushButton("Try Again"));
             auto* menu = new QComboBox;
             // The first item becomes the current one and is what the closed box paints; the
             // second is not painted, so it is not asked for.
             menu->addItems({"2560 × 1440", "1920 × 1080"});
             l->addWidget(menu);
         }, {}},
        {"the kit's texts, an elided one too", [](QVBoxLayout* l) {
             l->addWidget(new KitText("Plug the cable in", kitFont(13), TWColorToken::text1));
             auto* elided = new KitText("Plug the cable into the iMac and this computer", kitFont(13), TWColorToken::text1);
             elided->setElide(true);
             // Far narrower than the sentence, so the painted text ends with "…"; the check drops
             // that mark and looks for the remaining start in what the tree says.
             elided->setFixedWidth(80);
             l->addWidget(elided);
             l->addWidget(new TarnKeycap("Ctrl", false));
             l->addWidget(makeStatusPill("Live", TWStatus::ok));
         }, {}},
        {"a label named other words than it shows", [](QVBoxLayout* l) {
             auto* label = new QLabel("Ready");
             // The set name stands in for the label's text, so the node says "Status" and the
             // painted "Ready" is found nowhere in it.
             label->setAccessibleName("Status");
             l->addWidget(label);
         }, {"Ready"}},
        {"a painted text without a face", [](QVBoxLayout* l) { l->addWidget(new PaintsWords("Waiting for the iMac")); },
         {"Waiting for the iMac"}},
        {"a painted text under a fade", [](QVBoxLayout* l) {
             auto* words = new PaintsWords("Half seen");
             auto* fade = new QGraphicsOpacityEffect(words);
             fade->setOpacity(0.5);
             // The widget takes ownership of the effect. paintedTexts switches it off while it
             // renders, or the words would go into a picture and never reach the recorder.
             words->setGraphicsEffect(fade);
             l->addWidget(words);
         }, {"Half seen"}},
        {"a row read as one that says all it holds", [](QVBoxLayout* l) {
             auto* row = new SpokenGroup;
             // The inner widgets are judged by the row's node: lower-cased, "camera, ready" holds
             // both "camera" and "ready".
             row->setAccessibleName("Camera, ready");
             auto* inner = new QVBoxLayout(row);
             inner->addWidget(new PaintsWords("Camera"));
             inner->addWidget(new KitText("ready", kitFont(11), TWColorToken::text2));
             l->addWidget(row);
         }, {}},
        {"a row read as one that leaves a word out", [](QVBoxLayout* l) {
             auto* row = new SpokenGroup;
             row->setAccessibleName("Camera");
             auto* inner = new QVBoxLayout(row);
             inner->addWidget(new KitText("Camera", kitFont(13), TWColorToken::text1));
             // A KitText on its own speaks for itself, but inside the group only the row's
             // "Camera" counts, so this text is listed.
             inner->addWidget(new KitText("In use by Meet", kitFont(11), TWColorToken::text2));
             l->addWidget(row);
         }, {"In use by Meet"}},
        {"a glyph without words", [](QVBoxLayout* l) { l->addWidget(new PaintsWords(QString::fromUtf8("\u203A \u2014"))); },
         {}},
    };
    for (const Case& c : cases) {
        QWidget window;
        // Lets show() make the widgets visible and laid out, as the check needs, without a window
        // on the screen.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        c.fill(new QVBoxLayout(&window));
        window.resize(320, 240);
        window.show();
        testing::processQtEvents();
        std::vector<std::string> found;
        for (const auto& u : testing::textsNotSpoken(window)) found.push_back(u.text);
        // The message runs the check a second time, but only when the comparison fails.
        EXPECT_EQ(found, c.unspoken) << c.what << testing::describeAll(testing::textsNotSpoken(window));
    }
}

}  // namespace
}  // namespace tarnwick
