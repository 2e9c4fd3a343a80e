/*
 * Paints equal segments on a track and crossfades from the old selection to the new one. A click
 * is mapped to a segment and reported through onSelect; selected_ changes in setSelected alone,
 * which also keeps the old index, notes the start time and runs the driver. Both the painting and
 * the driver's decision to go on ask crossfade for the progress since then.
 */
#include "ui/panel/qt/PanelSegments.hpp"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "kit/KitColor.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "ui/panel/PanelReveal.hpp"

namespace tarnwick {

PanelSegments::PanelSegments(QWidget* parent)
    : QWidget(parent), driver_(this, [this](double) {
          update();
          return crossfade() < 1;
      }) {
    setFixedHeight(24);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);  // Tab stops at each segment; Space picks it
}

void PanelSegments::setTitles(const QStringList& titles) {
    if (titles_ == titles) return;
    titles_ = titles;
    update();
}

void PanelSegments::setSelected(int index) {
    if (selected_ == index) return;
    previous_ = selected_;
    selected_ = index;
    const double now = driver_.now();
    // Without a finite clock time there is no fade: crossfade then returns 1 and the new selection
    // shows at once.
    fadeStart_ = std::isfinite(now) ? std::optional<double>(now) : std::nullopt;
    update();
    driver_.run();
}

double PanelSegments::crossfade() const {
    if (!fadeStart_) return 1;
    return panelModeCrossfade(driver_.now() - *fadeStart_, MotionWindow::contextOf(this).mode());
}

QRect PanelSegments::segmentRect(int index) const {
    if (titles_.isEmpty()) return {};
    // Widths stay fractional and each rectangle is rounded outwards, so the row has no gaps but
    // neighbours can share a column. With three titles on 200 points, segment 0 covers columns 0
    // to 66 and segment 1 starts at 66.
    const double w = static_cast<double>(width()) / titles_.size();
    return QRectF(index * w, 0, w, height()).toAlignedRect();
}

void PanelSegments::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(kitColor(this, TWColorToken::track));
    p.drawRoundedRect(QRectF(rect()), 7, 7);
    // One reading serves both passes, so their opacities add up to 1.
    const double fade = crossfade();
    if (fade < 1) paintSelection(p, previous_, 1 - fade);
    paintSelection(p, selected_, fade);
}

void PanelSegments::paintSelection(QPainter& p, int selected, double opacity) {
    p.save();
    // Multiplied, not set, to keep the dimming of a disabled row: a fade of 0.5 then draws at
    // 0.225.
    p.setOpacity(p.opacity() * std::clamp(opacity, 0.0, 1.0));
    QFont font = kitFont(11.5);
    for (int i = 0; i < titles_.size(); ++i) {
        const QRectF r = QRectF(segmentRect(i)).adjusted(2, 2, -2, -2);
        const bool on = i == selected;
        if (on) {
            p.setPen(Qt::NoPen);
            p.setBrush(kitColor(this, TWColorToken::control));
            p.drawRoundedRect(r, 5, 5);
        }
        font.setWeight(on ? QFont::DemiBold : QFont::Normal);
        p.setFont(font);
        p.setPen(kitColor(this, on ? TWColorToken::text1 : TWColorToken::text2));
        p.drawText(r, Qt::AlignCenter, p.fontMetrics().elidedText(titles_[i], Qt::ElideRight, static_cast<int>(r.width())));
    }
    p.restore();
}

void PanelSegments::mousePressEvent(QMouseEvent* event) { event->accept(); }

void PanelSegments::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) return;
    for (int i = 0; i < titles_.size(); ++i) {
        // The first match wins, so a column shared by two segments belongs to the left one.
        if (!segmentRect(i).contains(event->position().toPoint())) continue;
        if (i != selected_ && onSelect) onSelect(i);
        return;
    }
}

}  // namespace tarnwick
