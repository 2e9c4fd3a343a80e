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
    for (QLayoutItem* item : items_) delete item;
}

void PanelPillLayout::setText(TextSwapView* text) {
    text_ = text;
    addWidget(text);
}

void PanelPillLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* PanelPillLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
}

QLayoutItem* PanelPillLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
    if (item->widget() == text_) text_ = nullptr;
    return item;
}

QSize PanelPillLayout::sizeHint() const {
    const QSize d = dot() ? dot()->sizeHint() : QSize();
    if (!textItem()) return d;
    const QSize t = textItem()->sizeHint();
    return {d.width() + kGap + t.width(), std::max(d.height(), t.height())};
}

QSize PanelPillLayout::minimumSize() const {
    const QSize d = dot() ? dot()->sizeHint() : QSize();
    if (!textItem()) return d;
    const QSize t = textItem()->minimumSize();
    return {d.width() + kGap + t.width(), std::max(d.height(), t.height())};
}

int PanelPillLayout::heightForWidth(int width) const {
    const QSize d = dot() ? dot()->sizeHint() : QSize();
    if (!textItem()) return d.height();
    const int text = textItem()->hasHeightForWidth() ? textItem()->heightForWidth(width - d.width() - kGap)
                                                     : textItem()->sizeHint().height();
    return std::max(d.height(), text);
}

void PanelPillLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QSize d = dot() ? dot()->sizeHint() : QSize();
    int left = rect.right() + 1;  // where the text starts: everything sits at the trailing edge
    if (text_) {
        const int room = std::max(0, rect.width() - d.width() - kGap);
        const int used = std::clamp(text_->linesWidth(room), 0, room);
        left -= used;
        textItem()->setGeometry(QRect(left, rect.top(), used, rect.height()));
        left -= kGap;
    }
    if (dot()) dot()->setGeometry(QRect(QPoint(left - d.width(), rect.top() + (rect.height() - d.height()) / 2), d));
}

}  // namespace tarnwick
