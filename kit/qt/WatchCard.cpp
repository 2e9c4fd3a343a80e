/*
 * Stacks text lines, a key hint and one button in a column and fills them from a Content value.
 * The constructor builds the widgets without text; each setContent call then overwrites the texts
 * and hides the rows whose optional value is absent. The hint alone is rebuilt, and only when its
 * text changes. Clicks go to the callback given at construction.
 */
#include "kit/qt/WatchCard.hpp"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "kit/qt/Keycaps.hpp"
#include "kit/qt/PlainText.hpp"
#include "platform/ModifierKeyNames.hpp"

namespace tarnwick {

namespace {

// The iMac's name comes from the iMac: every line shows plain text.
QLabel* makeLabel(QWidget* parent, int points, bool semibold, bool secondary) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(points);
    if (semibold) font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setWordWrap(true);
    // Naming a palette role rather than a fixed colour lets the line follow palette changes.
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QString text(const std::string& s) { return QString::fromStdString(s); }

// The chord that brings the pointer back, as keycaps in the hint's "%{keys}".
QWidget* makeReturnHint(const QString& hint) {
    TarnTextStyle style;
    style.size = 11.5;
    style.weight = 400;
    style.lineHeight = 16;
    std::vector<QString> caps;
    for (const auto& cap : hotKeyChordCaps("W")) caps.push_back(QString::fromStdString(cap));
    auto* sentence = new KeysSentence(hint, caps, style, KitColorRef(TWColorToken::text2));
    sentence->setObjectName("watch.card.returnHint.sentence");
    return sentence;
}

}  // namespace

WatchCard::WatchCard(std::function<void()> pressed, QWidget* parent) : QWidget(parent) {
    setObjectName("watch.card");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    title_ = makeLabel(this, 15, true, false);
    title_->setObjectName("watch.card.title");
    inputTarget_ = makeLabel(this, 12, false, false);
    inputTarget_->setObjectName("watch.card.inputTarget");
    returnHint_ = new QWidget(this);
    returnHint_->setObjectName("watch.card.returnHint");
    auto* hintLayout = new QVBoxLayout(returnHint_);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    footer_ = makeLabel(this, 11, false, true);
    footer_->setObjectName("watch.card.footer");
    button_ = new QPushButton(this);
    button_->setObjectName("watch.card.button");
    button_->setDefault(true);
    button_->setFocusPolicy(Qt::TabFocus);  // in the panel, Tab reaches it
    // The connection owns the callback and ends with this card; with an empty callback a click
    // does nothing.
    QObject::connect(button_, &QPushButton::clicked, this, [pressed = std::move(pressed)] {
        if (pressed) pressed();
    });
    for (QWidget* w : std::initializer_list<QWidget*>{title_, inputTarget_, returnHint_, footer_}) layout->addWidget(w);
    layout->addWidget(button_, 0, Qt::AlignLeft);
    layout->addStretch(1);
}

void WatchCard::setContent(const Content& content) {
    title_->setText(text(content.title));
    // A missing line is hidden as well as emptied, so the layout keeps no row for it.
    inputTarget_->setVisible(content.inputTarget.has_value());
    inputTarget_->setText(text(content.inputTarget.value_or("")));
    returnHint_->setVisible(content.returnHint.has_value());
    const QString hint = text(content.returnHint.value_or(""));
    // returnHintText_ starts empty, so a first content without a hint builds nothing, and repeated
    // updates with the same hint keep their widgets.
    if (hint != returnHintText_) {
        returnHintText_ = hint;
        // Direct children only: deleting a sentence also deletes the widgets inside it, which a
        // recursive list would then still point to. The layout is not a QWidget, so it stays for
        // the next sentence.
        for (QWidget* old : returnHint_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
        if (!hint.isEmpty()) returnHint_->layout()->addWidget(makeReturnHint(hint));
    }
    footer_->setText(text(content.footer));
    button_->setVisible(content.buttonTitle.has_value());
    setPlainButtonTitle(button_, text(content.buttonTitle.value_or("")));
    button_->setEnabled(content.buttonEnabled);
}

}  // namespace tarnwick
