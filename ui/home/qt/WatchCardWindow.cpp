/*
 * Owns the card's top-level tool window and sizes it to the content before showing it. The content
 * goes in first, then the height is measured, then the window is placed, so the order of steps in
 * heightFor() and show() matters.
 */
#include "ui/home/qt/WatchCardWindow.hpp"

#include <algorithm>

#include <QVBoxLayout>

#include "kit/qt/PlainText.hpp"

namespace tarnwick {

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

// The window has no parent to delete it; deleting it takes the card, its child, along.
WatchCardWindow::~WatchCardWindow() { delete window_; }

int WatchCardWindow::heightFor(const WatchCard::Content& content) {
    card_->setContent(content);
    // Below 280 the minimum wins; a heightForWidth of 0 or less falls back to the size hint.
    return std::max(kMinimumHeight, card_->heightForWidth(kWidth) > 0 ? card_->heightForWidth(kWidth)
                                                                      : card_->sizeHint().height());
}

void WatchCardWindow::show(const WatchCard::Content& content, const std::string& windowTitle, int x, int y) {
    const int height = heightFor(content);
    setPlainWindowTitle(window_, QString::fromStdString(windowTitle));  // it names the iMac
    window_->setGeometry(x, y, kWidth, height);
    window_->show();
    window_->raise();
}

void WatchCardWindow::hide() { window_->hide(); }

bool WatchCardWindow::isShown() const { return window_->isVisible(); }

}  // namespace tarnwick
