/*
 * Sizes a button to its own text and paints only that text, looking up colour, font and pressed
 * state afresh at each paint.
 */
#include "ui/panel/qt/PanelPlainButton.hpp"

#include <QPainter>

#include <cmath>

#include "kit/KitColor.hpp"
#include "kit/qt/KitPaint.hpp"

namespace tarnwick {

PanelPlainButton::PanelPlainButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFont(kitFont(13));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PanelPlainButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up: an advance of 41.2 cut to 41 would leave the text less room than it measures.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))), static_cast<int>(std::ceil(metrics.height()))};
}

void PanelPlainButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QColor ink = kitColor(this, TWColorToken::text1);
    // The factors multiply, so neither state hides the other.
    if (isDown()) ink.setAlphaF(ink.alphaF() * 0.5);
    if (!isEnabled()) ink.setAlphaF(ink.alphaF() * 0.45);
    p.setPen(ink);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace tarnwick
