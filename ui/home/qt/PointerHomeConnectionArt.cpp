/*
 * Paints a still scene with one link in it, or two while a swap runs. setMethod takes the new way
 * at once, keeps the old one with its timings in swap_, and starts the clock and the timer. Each
 * tick asks for a repaint and ends the swap when its time is up. paintEvent works out both
 * opacities from the clock, so a late tick skips ahead instead of slowing the fade.
 */
#include "ui/home/qt/PointerHomeConnectionArt.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

#include "kit/StatusMotion.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/KitAccessible.hpp"

namespace tarnwick {

namespace {
using Method = PointerHomeNudge::ConnectionMethod;

QPen strokePen(const QWidget* widget, TWColorToken token, double width = 3) {
    QPen pen(kitColor(widget, token), width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setMiterLimit(10);
    pen.setCosmetic(false);
    return pen;
}

void drawLink(QPainter& p, const QWidget* widget, Method method, double opacity) {
    if (opacity <= 0) return;
    // The opacity, pen and brush set below are undone by the restore, so one link's fade cannot
    // carry over to the next drawing.
    p.save();
    p.setOpacity(opacity);
    if (method == Method::bluetooth) {
        const QColor colour = kitColor(widget, TWColorToken::text2);
        p.setPen(strokePen(widget, TWColorToken::text2));
        p.setBrush(Qt::NoBrush);
        QPainterPath near;
        near.moveTo(90, 44);
        near.cubicTo(96, 38, 106, 38, 112, 44);
        QPainterPath far;
        far.moveTo(84, 36);
        far.cubicTo(94, 26, 108, 26, 118, 36);
        p.drawPath(near);
        p.drawPath(far);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(98, 49, 6, 6));
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(strokePen(widget, TWColorToken::text1));
        // A short stub from the device's top edge at y 40 up to y 34, where the cable's curve
        // begins.
        p.drawLine(QPointF(28, 40), QPointF(28, 34));
        QPainterPath cable;
        cable.moveTo(28, 34);
        cable.cubicTo(28, 10, 100, 6, 110, 40);
        cable.cubicTo(120, 74, 118, 74, 128, 74);
        p.setPen(strokePen(widget, TWColorToken::text2, 3.4));
        p.drawPath(cable);
    }
    p.restore();
}
}  // namespace

PointerHomeConnectionArt::PointerHomeConnectionArt(Method method, QWidget* parent)
    : QWidget(parent), method_(method), timer_(new QTimer(this)) {
    hideFromReaders(this);  // a drawing without words
    setObjectName("pointerHome.art");
    setAccessibleName(QString());
    setFixedSize(220, 110);
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
}

void PointerHomeConnectionArt::setMethod(Method method, TWKitMotionMode mode) {
    // Asking for the way already shown leaves a running swap undisturbed.
    if (method == method_) return;
    const Method old = method_;
    method_ = method;
    const TWKitMove move = TWKitMove::standard(mode);
    // A move with no leaving part means no fade: a swap still running is dropped and the new link
    // shows on the next paint.
    if (!move.leave) {
        swap_.reset();
        timer_->stop();
    } else {
        Swap swap{old, move.leave->milliseconds, move.delayMilliseconds, move.arrive.milliseconds, 0};
        // The two fades can overlap, so the swap ends with the later one: leaving in 100 ms, with
        // arrival delayed by 60 and lasting 180, gives max(100, 240) = 240.
        swap.totalMs = std::max(swap.leaveMs, swap.delayMs + swap.arriveMs);
        swap_ = swap;
        clock_.start();
        timer_->start();
    }
    update();
}

void PointerHomeConnectionArt::tick() {
    if (swap_ && clock_.elapsed() >= swap_->totalMs) {
        swap_.reset();
        timer_->stop();
    }
    update();
}

void PointerHomeConnectionArt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(width() / 220.0, height() / 110.0);
    const QPen outline = strokePen(this, TWColorToken::text1);
    p.setPen(outline);
    p.setBrush(kitColor(this, TWColorToken::tile));
    p.drawPath(roundedPath(QRectF(10, 40, 64, 48), 7));    // the device
    p.drawPath(roundedPath(QRectF(128, 22, 76, 50), 5));   // this computer's screen
    p.drawLine(QPointF(120, 80), QPointF(212, 80));        // the desk it stands on
    if (!swap_) {
        drawLink(p, this, method_, 1);
        return;
    }
    const double t = clock_.elapsed();
    // A length of zero counts as finished, which also avoids dividing by zero.
    const double leave = swap_->leaveMs > 0 ? std::clamp(t / swap_->leaveMs, 0.0, 1.0) : 1.0;
    const double arrive =
        swap_->arriveMs > 0 ? std::clamp((t - swap_->delayMs) / swap_->arriveMs, 0.0, 1.0) : (t >= swap_->delayMs);
    // With those same timings, at 150 ms the old link is gone and the new one is at (150 - 60) /
    // 180 = 0.5.
    drawLink(p, this, swap_->old, 1 - leave);
    drawLink(p, this, method_, arrive);
}

}  // namespace tarnwick
