/*
 * Lays out up to two items in one line, packed against the trailing edge and measured from the
 * right. The constructor adds the dot, setText adds the text, and addItem files them by that
 * order. The size methods add both widths with kGap between, and setGeometry asks the text how
 * wide its lines run before it places the dot.
 */
#include "ui/panel/qt/MenuPanelViewPill.hpp"

#include <QWidget>

#include <algorithm>

#include "kit/qt/MotionHosts.hpp"

namespace tarnwick {

PanelPillLayout::PanelPillLayout(QWidget* dot, QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    addWidget(dot);
}

PanelPillLayout::~PanelPillLayout() {
    delete dot_;
    delete textItem_;
}

void PanelPillLayout::setText(TextSwapView* text) {
    text_ = text;
    addWidget(text);
}

// The first item is the dot, the next the text.
void PanelPillLayout::addItem(QLayoutItem* item) {
    // While dot_ is empty an item fills it; after that an item goes to textItem_, so a later text
    // deletes the layout item before it.
    QLayoutItem*& slot = dot_ ? textItem_ : dot_;
    delete slot;
    slot = item;
}

QLayoutItem* PanelPillLayout::itemAt(int index) const {
    // Without a dot the text answers to index 0, so the indexes run without a hole up to count().
    if (index == 0) return dot_ ? dot_ : textItem_;
    return index == 1 && dot_ ? textItem_ : nullptr;
}

QLayoutItem* PanelPillLayout::takeAt(int index) {
    QLayoutItem* item = itemAt(index);
    if (item == dot_) dot_ = nullptr;
    if (item && item == textItem_) {
        textItem_ = nullptr;
        text_ = nullptr;
    }
    return item;
}

QSize PanelPillLayout::sizeHint() const {
    const QSize d = dotSize();
    if (!textItem_) return d;
    const QSize t = textItem_->sizeHint();
    return {d.width() + kGap + t.width(), std::max(d.height(), t.height())};
}

QSize PanelPillLayout::minimumSize() const {
    const QSize d = dotSize();
    if (!textItem_) return d;
    const QSize t = textItem_->minimumSize();
    return {d.width() + kGap + t.width(), std::max(d.height(), t.height())};
}

int PanelPillLayout::heightForWidth(int width) const {
    const QSize d = dotSize();
    if (!textItem_) return d.height();
    const int text = textItem_->hasHeightForWidth() ? textItem_->heightForWidth(width - d.width() - kGap)
                                                    : textItem_->sizeHint().height();
    return std::max(d.height(), text);
}

void PanelPillLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QSize d = dotSize();
    int left = rect.right() + 1;  // where the text starts: everything sits at the trailing edge
    if (text_ && textItem_) {
        const int room = std::max(0, rect.width() - d.width() - kGap);
        const int used = std::clamp(text_->linesWidth(room), 0, room);
        left -= used;
        textItem_->setGeometry(QRect(left, rect.top(), used, rect.height()));
        left -= kGap;
    }
    if (dot_) dot_->setGeometry(QRect(QPoint(left - d.width(), rect.top() + (rect.height() - d.height()) / 2), d));
}

}  // namespace tarnwick
