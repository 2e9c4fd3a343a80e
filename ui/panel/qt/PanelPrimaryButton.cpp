#include "ui/panel/qt/PanelPrimaryButton.hpp"

#include <QPainter>

#include "kit/KitColor.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {

PanelPrimaryButton::PanelPrimaryButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFixedHeight(24);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPointSizeF(13);
    setFont(f);
}

QSize PanelPrimaryButton::sizeHint() const { return {fontMetrics().horizontalAdvance(text()) + 24, 24}; }

double PanelPrimaryButton::drawnOpacity() const {
    if (!isEnabled()) return 0.45;
    return isDown() ? 0.85 : 1.0;
}

void PanelPrimaryButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(drawnOpacity());
    const auto& context = MotionWindow::contextOf(this);
    if (isDown() && isEnabled() && context.mode() == TWKitMotionMode::full) {
        const QPointF c = QRectF(rect()).center();
        p.translate(c);
        p.scale(0.95, 0.93);
        p.translate(-c);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(TWColor::resolve(TWColorToken::accent, context.appearance)));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    p.setPen(toQColor(TWColor::resolve(TWColorToken::onAccent, context.appearance)));
    p.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width() - 8));
}

}  // namespace tarnwick
