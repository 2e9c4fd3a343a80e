/*
 * Places and paints a ring over a followed control. A call to follow picks the ring's parent,
 * hands the control to a FollowedWidget, then positions, raises and shows the ring. From then on
 * eventFilter turns changes of the control and of the parent into a new place or a stop. The shape
 * and corner radius live as dynamic properties on the control, so they can be set before a ring
 * exists and are read at each paint.
 */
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
    // An unset property reads as 0, which is rounded, so that must stay the first enumerator.
    return static_cast<FocusRingShape>(widget->property(kShape).toInt());
}

void setFocusRingRadius(QWidget* widget, double radius) { widget->setProperty(kCorners, radius); }

double focusRingRadius(const QWidget* widget) {
    const QVariant radius = widget->property(kCorners);
    // Validity is tested so that a radius of 0 counts as set instead of falling back to 6.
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
    if (!target) return stop();
    // A control that was let go of reads as null here, so ringing it again sets up the watch anew.
    if (target != target_.widget() || part != part_) {
        QWidget* parent = ringParentOf(target);
        if (parent != parentWidget()) {
            // The filter leaves the old parent before the move, as parentWidget() names the new
            // one afterwards.
            if (parentWidget()) parentWidget()->removeEventFilter(this);
            setParent(parent);
            parent->installEventFilter(this);  // its size and its new children
        }
        target_.follow(target, parent);
        part_ = part;
    }
    place();
    raise();
    show();
    update();
}

void FocusRing::stop() {
    target_.letGo();
    hide();
}

QRect FocusRing::ringedRect() const { return target_.rectInHost(part_).value_or(QRect()); }

void FocusRing::place() {
    const auto ringed = target_.rectInHost(part_);
    if (!ringed || !target_.widget()->isVisible()) return hide();
    setGeometry(ringed->adjusted(-kMargin, -kMargin, kMargin, kMargin));
    show();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) place();
        if (event->type() == QEvent::ChildAdded) raise();  // a new neighbour stays under the ring
        return QWidget::eventFilter(watched, event);
    }
    switch (target_.see(watched, event)) {
        case FollowedWidget::Change::none: break;
        case FollowedWidget::Change::placed:
            // A control that hides (or a part of the window around it) is let go of.
            if (event->type() == QEvent::Hide) stop();
            else place();
            break;
        case FollowedWidget::Change::left: stop(); break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
    QWidget* target = target_.widget();
    if (!target) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF control = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // The pen is centred on its path, so the path runs 1 + 3 / 2 = 2.5 outside the control and the
    // stroke covers 1 to 4, just filling kMargin. The same 2.5 is added to the corner radius, 6
    // becoming 8.5, to keep the gap even round the corners.
    const double out = kOffset + kWidth / 2;
    const QRectF ring = control.adjusted(-out, -out, out, out);
    // A ringed part gets rounded corners even in a capsule control.
    const bool capsule = part_.isEmpty() && focusRingShape(target) == FocusRingShape::capsule;
    const QPainterPath path = capsule ? capsulePath(ring) : roundedPath(ring, focusRingRadius(target) + out);
    QColor colour = kitColor(target, TWColorToken::accent);
    colour.setAlphaF(colour.alphaF() * kOpacity);
    painter.setPen(QPen(colour, kWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

}  // namespace tarnwick
