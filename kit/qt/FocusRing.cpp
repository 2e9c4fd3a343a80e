#include "kit/qt/FocusRing.hpp"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "kit/qt/KitAccessible.hpp"
#include "kit/qt/KitPaint.hpp"

namespace tarnwick {
namespace {

constexpr char kShape[] = "tarnwick.focusRingShape";
constexpr char kCorners[] = "tarnwick.focusRingRadius";
constexpr double kRadius = 6;     // the control's corners, by default
constexpr double kWidth = 3;      // of the ring
constexpr double kOffset = 1;     // between the control's edge and the ring
constexpr double kOpacity = 0.6;  // of the accent colour

// Where a ring around `target` stands: the nearest scroll area's viewport
// above it (which clips what scrolls away), else its window.
QWidget* ringParentOf(QWidget* target) {
    for (QWidget* up = target->parentWidget(); up; up = up->parentWidget()) {
        if (up->isWindow()) return up;
        auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget());
        if (area && area->viewport() == up) return up;
    }
    return target->window();
}

}  // namespace

void setFocusRingShape(QWidget* widget, FocusRingShape shape) { widget->setProperty(kShape, static_cast<int>(shape)); }

FocusRingShape focusRingShape(const QWidget* widget) {
    return static_cast<FocusRingShape>(widget->property(kShape).toInt());
}

void setFocusRingRadius(QWidget* widget, double radius) { widget->setProperty(kCorners, radius); }

double focusRingRadius(const QWidget* widget) {
    const QVariant radius = widget->property(kCorners);
    return radius.isValid() ? radius.toDouble() : kRadius;
}

FocusRing::FocusRing() {
    setObjectName("kit.focusRing");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hideFromReaders(this);
    hide();
}

void FocusRing::follow(QWidget* target, QRect part) {
    if (target != target_ || part != part_) {
        unwatch();
        target_ = target;
        part_ = part;
        if (QWidget* parent = ringParentOf(target); parent != parentWidget()) setParent(parent);
        watch();
    }
    place();
    raise();
    show();
    update();
}

void FocusRing::stop() {
    unwatch();
    target_ = nullptr;
    hide();
}

// The target and each widget between it and the ring's parent: a move of any
// of them moves the target on the ring's parent (a scroll moves the content).
void FocusRing::watch() {
    for (QWidget* w = target_; w && w != parentWidget(); w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.append(w);
    }
    if (parentWidget()) {
        parentWidget()->installEventFilter(this);
        watched_.append(parentWidget());
    }
}

void FocusRing::unwatch() {
    for (const auto& w : watched_)
        if (w) w->removeEventFilter(this);
    watched_.clear();
}

QRect FocusRing::ringedRect() const {
    if (!target_ || !parentWidget()) return {};
    const QRect area = part_.isEmpty() ? target_->rect() : part_;
    return QRect(target_->mapTo(parentWidget(), area.topLeft()), area.size());
}

void FocusRing::place() {
    if (!target_ || !parentWidget()) return hide();
    setGeometry(ringedRect().adjusted(-kMargin, -kMargin, kMargin, kMargin));
    setVisible(target_->isVisible());
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            if (watched != parentWidget() || event->type() == QEvent::Resize) place();
            break;
        case QEvent::ChildAdded:
            if (watched == parentWidget()) raise();  // a new neighbour stays under the ring
            break;
        case QEvent::ParentChange:
            if (watched != parentWidget() && target_) follow(target_, part_);
            break;
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
    if (!target_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF control = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const double out = kOffset + kWidth / 2;
    const QRectF ring = control.adjusted(-out, -out, out, out);
    const bool capsule = part_.isEmpty() && focusRingShape(target_) == FocusRingShape::capsule;
    const QPainterPath path = capsule ? capsulePath(ring) : roundedPath(ring, focusRingRadius(target_) + out);
    QColor colour = kitColor(target_, TWColorToken::accent);
    colour.setAlphaF(colour.alphaF() * kOpacity);
    painter.setPen(QPen(colour, kWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

}  // namespace tarnwick
