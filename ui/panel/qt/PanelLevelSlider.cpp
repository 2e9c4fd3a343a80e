/*
 * Turns pointer drags and arrow keys into levels and paints the track and knob. Input from the
 * person goes through write, which stores the level, repaints and calls onChange; levels from the
 * model come through setValue, which does not call onChange, so a refresh is not echoed back. An
 * engaged dragStart_ is what marks a drag: it holds the starting level and makes setValue park its
 * value. The knob's swelling is worked out from a start scale and a start time, with the
 * FrameDriver supplying repaints.
 */
#include "ui/panel/qt/PanelLevelSlider.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "kit/KitColor.hpp"
#include "kit/qt/KitPaint.hpp"
#include "ui/panel/PanelControls.hpp"
#include "ui/panel/PanelReveal.hpp"
#include "ui/panel/qt/PanelAccessibility.hpp"
#include "ui/panel/qt/PanelStill.hpp"

namespace tarnwick {
namespace {

constexpr double kDragMinimum = 2;
const TWKitTiming kKnobSpring{TWKitCurve::spring, 450};

}  // namespace

PanelLevelSlider::PanelLevelSlider(const QString& label, double step, QWidget* parent)
    : QWidget(parent), step_(step), knob_(this, [this](double now) {
          update();
          // Frames continue until 740 ms after the last scale change. The initial time of -1e12
          // lies far in the past, so an untouched slider needs none.
          return now - scaleChangedAt_ < 740;
      }) {
    installPanelAccessibility();
    setAccessibleName(label);
    setFixedHeight(18);
    setMinimumWidth(80);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

// Several values arriving during one drag overwrite each other, so the latest one is applied at
// the release.
void PanelLevelSlider::setValue(double value) {
    if (dragStart_) {
        pending_ = value;
        return;
    }
    if (value_ == value) return;
    value_ = value;
    update();
}

void PanelLevelSlider::write(double value) {
    value_ = value;
    update();
    if (onChange) onChange(value);
}

void PanelLevelSlider::stepBy(int direction) {
    if (direction != 0) write(panelSliderStep(value_, step_, direction));
}

// Blends from the scale at the last change towards the target: from 1 to 1.2 at progress 0.5 gives
// 1.1. With motion still the result is 1, even while dragging.
double PanelLevelSlider::knobScale() const {
    const double target = scaledUp_ && !still(this) ? 1.2 : 1;
    if (still(this)) return target;
    const double p = panelTimingProgress(kKnobSpring, knob_.now() - scaleChangedAt_);
    return scaleFrom_ + (target - scaleFrom_) * p;
}

void PanelLevelSlider::setDragging(bool dragging) {
    if (scaledUp_ == dragging) return;
    // Must be read before scaledUp_ flips, since knobScale depends on it. A knob released at 1.1
    // then shrinks from 1.1 instead of jumping.
    scaleFrom_ = knobScale();
    scaledUp_ = dragging;
    scaleChangedAt_ = knob_.now();
    // Without a finite clock the change is dated far back, so it counts as long over.
    if (!std::isfinite(scaleChangedAt_)) scaleChangedAt_ = -1e12;
    // Makes start and target equal, so nothing is left to play if motion is allowed again during
    // the drag.
    if (still(this)) scaleFrom_ = dragging ? 1.2 : 1;
    knob_.run();
    update();
}

void PanelLevelSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.42);
    const PanelSliderGeometry geometry{static_cast<double>(width())};
    // The offset is that of the resting knob's left edge; adding its radius of 9 gives the centre,
    // where the accent fill ends.
    const double x = geometry.knobOffset(value_);
    const double mid = height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(kitColor(this, TWColorToken::track));
    p.drawRoundedRect(QRectF(0, mid - 2, width(), 4), 2, 2);
    p.setBrush(kitColor(this, TWColorToken::accent));
    p.drawRoundedRect(QRectF(0, mid - 2, 9 + x, 4), 2, 2);
    const double scale = knobScale();
    const QPointF centre(x + 9, mid);
    const double r = 9 * scale;
    p.setBrush(QColor(0, 0, 0, 64));
    p.drawEllipse(QRectF(centre.x() - r, centre.y() - r + 1, 2 * r, 2 * r).adjusted(-0.75, -0.75, 0.75, 0.75));
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0, 0, 0, 51), 0.5));
    p.drawEllipse(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r).adjusted(0.25, 0.25, -0.25, -0.25));
    if (hasFocus()) {
        QColor ring = kitColor(this, TWColorToken::accent);
        ring.setAlphaF(0.5);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(centre.x() - r - 1, centre.y() - r - 1, 2 * r + 2, 2 * r + 2));
    }
}

void PanelLevelSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // A press just notes its position, so a click without movement leaves the level alone.
    pressX_ = event->position().x();
    event->accept();
}

void PanelLevelSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!pressX_) return QWidget::mouseMoveEvent(event);
    const double dx = event->position().x() - *pressX_;
    // The threshold applies only to starting: once a drag is on, moving back to within 2 points
    // still writes.
    if (!dragStart_ && std::abs(dx) < kDragMinimum) return;
    if (!dragStart_) {
        // Set before onEditingChanged runs, so a setValue made from that handler is already
        // parked.
        dragStart_ = value_;
        setDragging(true);
        if (onEditingChanged) onEditingChanged(true);
    }
    // Works from the starting level and the whole distance since the press, so rounding does not
    // build up from move to move.
    write(PanelSliderGeometry{static_cast<double>(width())}.dragValue(*dragStart_, dx));
}

void PanelLevelSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    pressX_.reset();
    if (!dragStart_) return;
    dragStart_.reset();
    setDragging(false);
    if (onEditingChanged) onEditingChanged(false);
    // The parked level replaces the dragged one without calling onChange, as it came from the
    // model.
    if (pending_) {
        value_ = *pending_;
        pending_.reset();
        update();
    }
}

void PanelLevelSlider::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Up: stepBy(+1); break;
        case Qt::Key_Left:
        case Qt::Key_Down: stepBy(-1); break;
        default: return QWidget::keyPressEvent(event);
    }
    event->accept();
}

void PanelLevelSlider::changeEvent(QEvent* event) {
    // A disabled slider leaves the Tab order and returns to it when enabled.
    if (event->type() == QEvent::EnabledChange) setFocusPolicy(isEnabled() ? Qt::TabFocus : Qt::NoFocus);
    QWidget::changeEvent(event);
}

}  // namespace tarnwick
