#include "kit/qt/KitLink.hpp"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

#include "kit/qt/PlainText.hpp"

namespace tarnwick {
namespace {

bool opensOnKey(const QKeyEvent* key) {
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter);
}

}  // namespace

KitLink::KitLink(const QString& title, const QFont& font, KitColorRef color, KitColorRef rule, std::function<void()> open,
                 QWidget* parent)
    : QAbstractButton(parent), title_(title), color_(std::move(color)), rule_(std::move(rule)) {
    setFont(font);
    // As the button's text an "&" in the title would mark a shortcut.
    setText(plainButtonTitle(title));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);  // a click opens it without leaving the ring behind
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(this, &QAbstractButton::clicked, this, [open = std::move(open)] {
        if (open) open();
    });
}

double KitLink::baseline() const { return QFontMetricsF(font()).ascent(); }

QSize KitLink::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(title_))),
            static_cast<int>(std::ceil(metrics.height()))};
}

bool KitLink::event(QEvent* event) {
    // Return opens the link that has the focus, before a window's own Return
    // (a page's default button) sees it.
    if (event->type() == QEvent::ShortcutOverride && opensOnKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QAbstractButton::event(event);
}

void KitLink::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        ringed_ = reason != Qt::MouseFocusReason;
    // A window that opens gives the focus to its first link unasked: the link
    // gives it back, so that Return does not open a link nobody chose and
    // the first Tab comes here, ringed.
    if (reason == Qt::ActiveWindowFocusReason && !ringed_)
        QTimer::singleShot(0, this, [this] {
            if (hasFocus() && !ringed_) clearFocus();
        });
    QAbstractButton::focusInEvent(event);
}

void KitLink::focusOutEvent(QFocusEvent* event) {
    // Back in its window, the ring is where it was.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) ringed_ = false;
    QAbstractButton::focusOutEvent(event);
}

void KitLink::keyPressEvent(QKeyEvent* event) {
    ringed_ = true;
    update();
    if (opensOnKey(event)) {
        if (!event->isAutoRepeat()) click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void KitLink::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (hasFocus() && ringed_) {
        QColor ring = kitColor(this, TWColorToken::accent);
        QColor fill = ring;
        fill.setAlphaF(0.16);
        ring.setAlphaF(0.6);
        p.setPen(QPen(ring, 1));
        p.setBrush(fill);
        p.drawPath(roundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3));
    }
    if (isDown()) p.setOpacity(0.7);
    const QFontMetricsF metrics(font());
    p.setFont(font());
    p.setPen(kitColor(this, color_));
    p.drawText(QPointF(0, metrics.ascent()), title_);
    const double under = std::min(metrics.ascent() + std::max(1.0, metrics.underlinePos()), height() - 1.0);
    p.fillRect(QRectF(0, under, metrics.horizontalAdvance(title_), 1), kitColor(this, rule_));
}

}  // namespace tarnwick
