/*
 * Shows the watch card and the small tool window around it. WatchCardWindow owns the top-level
 * widget and passes content to WatchCard::setContent, which fills or hides the parts; a click
 * comes back through the pressed callback. show() sets the content before it sizes the window,
 * because the height depends on the texts.
 */
#include "ui/home/qt/WatchCard.hpp"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Word wrap makes a label's height depend on its width, which is why heightFor asks the card for
// its height at a fixed width. A secondary label takes the palette's placeholder colour instead of
// a fixed one.
QLabel* makeLabel(QWidget* parent, int points, bool semibold, bool secondary) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPointSizeF(points);
    if (semibold) font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setWordWrap(true);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

WatchCard::WatchCard(std::function<void()> pressed, QWidget* parent) : QWidget(parent) {
    setObjectName("watch.card");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    title_ = makeLabel(this, 15, true, false);
    title_->setObjectName("watch.card.title");
    inputTarget_ = makeLabel(this, 12, false, false);
    returnHint_ = makeLabel(this, 11, false, true);
    returnHint_->setObjectName("watch.card.returnHint");
    footer_ = makeLabel(this, 11, false, true);
    button_ = new QPushButton(this);
    button_->setObjectName("watch.card.button");
    button_->setDefault(true);
    button_->setFocusPolicy(Qt::NoFocus);
    QObject::connect(button_, &QPushButton::clicked, this, [pressed = std::move(pressed)] {
        if (pressed) pressed();
    });
    for (QWidget* w : std::initializer_list<QWidget*>{title_, inputTarget_, returnHint_, footer_}) layout->addWidget(w);
    layout->addWidget(button_, 0, Qt::AlignLeft);
    layout->addStretch(1);
}

// Each call rewrites the whole card, so nothing of the previous content stays. An absent optional
// hides its widget, and a hidden widget takes no room in the layout.
void WatchCard::setContent(const Content& content) {
    title_->setText(text(content.title));
    inputTarget_->setVisible(content.inputTarget.has_value());
    inputTarget_->setText(text(content.inputTarget.value_or("")));
    returnHint_->setVisible(content.returnHint.has_value());
    returnHint_->setText(text(content.returnHint.value_or("")));
    footer_->setText(text(content.footer));
    button_->setVisible(content.buttonTitle.has_value());
    button_->setText(text(content.buttonTitle.value_or("")));
    button_->setEnabled(content.buttonEnabled);
}

// The window has no parent, so this object must delete it. The two focus settings work together:
// WindowDoesNotAcceptFocus refuses the focus, and WA_ShowWithoutActivating keeps show() from
// activating the window.
WatchCardWindow::WatchCardWindow(std::function<void()> pressed)
    : window_(new QWidget(nullptr, Qt::Tool | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint)) {
    window_->setObjectName("watch.card.window");
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    card_ = new WatchCard(std::move(pressed), window_);
    layout->addWidget(card_);
    window_->setFixedWidth(kWidth);
}

WatchCardWindow::~WatchCardWindow() { delete window_; }

// Replaces the card's content even if the caller only wants the number. heightForWidth gives -1
// when the height doesn't depend on the width, and then the size hint serves. A wanted height of
// 250 becomes 280, and 310 stays 310.
int WatchCardWindow::heightFor(const WatchCard::Content& content) {
    card_->setContent(content);
    return std::max(kMinimumHeight, card_->heightForWidth(kWidth) > 0 ? card_->heightForWidth(kWidth)
                                                                      : card_->sizeHint().height());
}

void WatchCardWindow::show(const WatchCard::Content& content, const std::string& windowTitle, int x, int y) {
    const int height = heightFor(content);
    window_->setWindowTitle(QString::fromStdString(windowTitle));
    window_->setGeometry(x, y, kWidth, height);
    window_->show();
    window_->raise();
}

void WatchCardWindow::hide() { window_->hide(); }

bool WatchCardWindow::isShown() const { return window_->isVisible(); }

}  // namespace tarnwick
