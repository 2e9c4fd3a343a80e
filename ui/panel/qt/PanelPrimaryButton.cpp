/*
 * Turns Qt's pressed and released signals into a timed press amount, from which each paint derives
 * its opacity and scale. pressChanged records where the movement starts, its direction and its
 * time, then runs the frame driver, whose callback repaints and says whether to go on.
 */
#include "ui/panel/qt/PanelPrimaryButton.hpp"

#include <QPainter>

#include <cmath>

#include "kit/KitColor.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "ui/panel/PanelReveal.hpp"
#include "ui/panel/qt/PanelStill.hpp"

namespace tarnwick {
namespace {

const TWKitTiming kPressIn{TWKitCurve::out, 90};
const TWKitTiming kPressOut{TWKitCurve::spring, 450};

}  // namespace

PanelPrimaryButton::PanelPrimaryButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent), driver_(this, [this](double now) {
          // Frames go on for 90 ms after a press but 740 ms after a release, past the 450 of
          // kPressOut, so a spring still moving then keeps being repainted.
          update();
          return now - changedAt_ < (down_ ? kPressIn.milliseconds : 740);
      }) {
    setText(text);
    setFixedHeight(24);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFont(kitFont(13));
    connect(this, &QAbstractButton::pressed, this, [this] { pressChanged(true); });
    connect(this, &QAbstractButton::released, this, [this] { pressChanged(false); });
}

QSize PanelPrimaryButton::sizeHint() const { return {fontMetrics().horizontalAdvance(text()) + 24, 24}; }

void PanelPrimaryButton::pressChanged(bool down) {
    // Read before down_ and changedAt_ change, as pressAmount uses both: a release at 0.5 starts
    // from 0.5 instead of jumping to 1.
    from_ = pressAmount();
    down_ = down;
    const double now = driver_.now();
    changedAt_ = std::isfinite(now) ? now : -1e12;
    driver_.run();
    update();
}

double PanelPrimaryButton::pressAmount() const {
    const double target = down_ ? 1 : 0;
    if (still(this)) return target;
    const double p = panelTimingProgress(down_ ? kPressIn : kPressOut, driver_.now() - changedAt_);
    return from_ + (target - from_) * p;
}

double PanelPrimaryButton::drawnOpacity() const {
    if (!isEnabled()) return 0.45;
    if (still(this)) return down_ ? 0.85 : 1.0;
    // Clamped, as the spring can leave 0 to 1; an amount of 0.5 gives 0.925.
    return 1.0 - 0.15 * std::min(std::max(pressAmount(), 0.0), 1.0);
}

QSizeF PanelPrimaryButton::drawnScale() const {
    if (!isEnabled() || still(this)) return {1, 1};
    const double p = pressAmount();
    // Not clamped, so an overshoot shows in the size: -0.1 gives 1.005 by 1.007.
    return {1 - 0.05 * p, 1 - 0.07 * p};
}

void PanelPrimaryButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(drawnOpacity());
    const auto& context = MotionWindow::contextOf(this);
    const QSizeF scale = drawnScale();
    const QPointF c = QRectF(rect()).center();
    // Moving the centre to the origin and back makes the button shrink about its middle, not
    // towards its top left corner.
    p.translate(c);
    p.scale(scale.width(), scale.height());
    p.translate(-c);
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(TWColor::resolve(TWColorToken::accent, context.appearance)));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    p.setPen(toQColor(TWColor::resolve(TWColorToken::onAccent, context.appearance)));
    p.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width() - 8));
}

}  // namespace tarnwick
