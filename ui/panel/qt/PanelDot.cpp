/*
 * Paints the status dot and the busy ring from values worked out at paint time. A setter or a show
 * event stores a start time or starts a motion, then runs the widget's FrameDriver. On a frame,
 * the driver's callback requests a repaint and returns whether more frames are needed, so an idle
 * widget stops asking for them. The painting code reads the same clock and turns elapsed time into
 * scale, opacity or angle. The clock may give a non-finite time, which is replaced or tested
 * before it is used in arithmetic.
 */
#include "ui/panel/qt/PanelDot.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "kit/KitColor.hpp"
#include "kit/qt/KitPaint.hpp"
#include "ui/panel/PanelControls.hpp"
#include "kit/qt/KitAccessible.hpp"

namespace tarnwick {
namespace {

constexpr int kRingSpread = 9;
constexpr int kRingMilliseconds = 560;

// Neutral leaves the switch and shares the final return, so a tone value outside the enum's names
// also gets the text3 colour.
QColor toneColor(const QWidget* widget, PanelStatusTone tone) {
    switch (tone) {
        case PanelStatusTone::live: return kitColor(widget, TWColorToken::dotOK);
        case PanelStatusTone::wait: return kitColor(widget, TWColorToken::dotAmber);
        case PanelStatusTone::bad: return kitColor(widget, TWColorToken::dotRed);
        case PanelStatusTone::neutral: break;
    }
    return kitColor(widget, TWColorToken::text3);
}

// A huge finite time stands in for a non-finite clock, because infinity minus infinity would give
// NaN in the elapsed times worked out from it.
double finiteNow(const FrameDriver& driver) {
    const double now = driver.now();
    return std::isfinite(now) ? now : 1e15;
}

}  // namespace

PanelDot::PanelDot(bool moves, QWidget* parent)
    : QWidget(parent), moves_(moves), driver_(this, [this](double now) {
          update();
          const auto& context = MotionWindow::contextOf(this);
          // Waiting by itself keeps frames coming only in full motion with loops allowed;
          // otherwise they end with the bloom and the ring.
          const bool breathing = tone_ == PanelStatusTone::wait && context.loopsAllowed &&
                                 context.mode() == TWKitMotionMode::full;
          return isVisible() && (bloom_.isMoving(now) || ring_.isMoving(now) || breathing);
      }) {
    hideFromReaders(this);  // a drawing without words
    // With movement the side is 7 + 2 * 9 = 25, which leaves 9 on every side of the dot for the
    // ring to spread into.
    const int side = moves ? kDot + 2 * kRingSpread : kDot;
    setFixedSize(side, side);
}

void PanelDot::setTone(PanelStatusTone tone) {
    const bool wasLive = tone_ == PanelStatusTone::live;
    // The first call goes through even for neutral, the tone a new dot already has, but it never
    // starts a bloom or ring. A dot first set to live therefore just appears; going from wait to
    // live later plays them.
    const bool first = !shown_;
    shown_ = true;
    if (tone_ == tone && !first) return;
    tone_ = tone;
    if (moves_) {
        const double now = finiteNow(driver_);
        const TWKitMotionMode mode = MotionWindow::contextOf(this).mode();
        if (!first && !wasLive && tone == PanelStatusTone::live) {
            // The bloom is kept for full motion, while the ring is started in any mode and its
            // animation is chosen by the mode.
            if (mode == TWKitMotionMode::full) bloom_.play(KitAnimation::linear(kPanelBloomMilliseconds), now);
            ring_.play(greenRingAnimation(kRingMilliseconds, mode), now);
        }
        // Breathing is timed from the moment waiting began, so it starts at the beginning of its
        // cycle. The run below is needed because the callback may have ended the frames earlier.
        if (tone == PanelStatusTone::wait) breathStart_ = now;
        driver_.run();
    }
    update();
}

double PanelDot::blooms() const { return bloom_.value(finiteNow(driver_)); }

double PanelDot::scale() const {
    const double now = finiteNow(driver_);
    return bloom_.isMoving(now) ? panelBloomScale(bloom_.progress(now)) : 1;
}

void PanelDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = toneColor(this, tone_);
    const QPointF c = QRectF(rect()).center();
    if (tone_ == PanelStatusTone::neutral) {
        // The pen is centred on the outline: radius 3.5 - 0.6 = 2.9 plus half of the 1.2 pen
        // reaches 3.5, the same outer edge as a filled dot.
        p.setPen(QPen(color, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, kDot / 2.0 - 0.6, kDot / 2.0 - 0.6);
        return;
    }
    const double now = finiteNow(driver_);
    const auto& context = MotionWindow::contextOf(this);
    if (moves_ && tone_ == PanelStatusTone::live) {
        const TWKitRingAppearance ring = ringAppearance(ring_.progress(now), kRingSpread, context.mode());
        if (ring.opacity > 0) {
            QColor edge = color;
            edge.setAlphaF(ring.opacity);
            p.setPen(QPen(edge, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, kDot / 2.0 + ring.spread, kDot / 2.0 + ring.spread);
        }
    }
    if (moves_ && tone_ == PanelStatusTone::wait) p.setOpacity(amberBreathOpacity(now - breathStart_, true, context));
    const double r = kDot / 2.0 * (moves_ ? scale() : 1);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(c, r, r);
}

PanelSpinner::PanelSpinner(QWidget* parent)
    : QWidget(parent), driver_(this, [this](double now) {
          update();
          const bool fading = !opacity_.finished(now);
          // A spinner that is leaving stays visible until its fade has finished and is hidden
          // here; the visibility test below then ends the frames.
          if (!fading && !present_) hide();
          return fading || (isVisible() && MotionWindow::contextOf(this).loopsAllowed);
      }) {
    setFixedSize(12, 12);
    setAccessibleName({});
}

double PanelSpinner::angle() const {
    if (!MotionWindow::contextOf(this).loopsAllowed) return 0;
    const double now = driver_.now();
    if (!std::isfinite(now)) return 0;
    // The remainder keeps the angle below a full turn: 1000 ms after the start leaves 200 of 800,
    // which is 90 degrees.
    return std::fmod(now - startedAt_, kTurnMilliseconds) / kTurnMilliseconds * 360;
}

double PanelSpinner::opacity() const { return std::clamp(opacity_.value(driver_.now()), 0.0, 1.0); }

// A new spinner counts as present at full opacity, so asking for present on it changes nothing.
// Without a timing or a finite clock the opacity jumps and hiding happens here; with a transition
// the frame callback hides the widget after the fade.
void PanelSpinner::setPresent(bool present, std::optional<TWKitTiming> timing) {
    if (present == present_) return;
    present_ = present;
    const double now = driver_.now();
    std::optional<KitAnimation> with;
    if (timing && std::isfinite(now)) with = KitAnimation::timing(*timing);
    opacity_.animate(present ? 1 : 0, std::isfinite(now) ? now : 0, with);
    if (present) show();
    driver_.run();
    if (!present && !with) hide();
}

// Showing a hidden spinner restarts its turn at angle 0. One called back during its fade-out is
// still visible, gets no show event and turns on without a jump.
void PanelSpinner::showEvent(QShowEvent* event) {
    const double now = driver_.now();
    startedAt_ = std::isfinite(now) ? now : 0;
    driver_.run();
    QWidget::showEvent(event);
}

void PanelSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    constexpr double line = 1.6;
    // Insetting by half the line, 0.8, keeps the whole stroke inside the 12-point square.
    const QRectF box = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    p.translate(box.center());
    p.rotate(angle());
    p.translate(-box.center());
    QPen pen(kitColor(this, TWColorToken::separator), line, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(pen);
    p.drawEllipse(box);
    pen.setColor(kitColor(this, TWColorToken::text2));
    p.setPen(pen);
    // From 0.625 to 0.875 of the circle, clockwise from three o'clock (y down).
    p.drawArc(box, static_cast<int>(-0.625 * 360 * 16), static_cast<int>(-0.25 * 360 * 16));
}

}  // namespace tarnwick
