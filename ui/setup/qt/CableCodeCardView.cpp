/*
 * Draws the cable code card in a fixed 220 × 120 space and fits that space into the widget's real
 * size. The constructor looks the text's modules up once and keeps them. A paint scales the
 * painter first and then hands it to the static paintCard, which relies on that scaling and also
 * serves other painters set to the same space.
 */
#include "ui/setup/qt/CableCodeCardView.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tarnwick {

CableCodeCardView::CableCodeCardView(std::string text, std::shared_ptr<CableCodeCache> cache, QWidget* parent)
    : QWidget(parent) {
    setObjectName("setup.cableCodeCard");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!cache) cache = std::make_shared<CableCodeCache>();
    modules_ = cache->modules(text);
}

QSize CableCodeCardView::sizeHint() const { return {static_cast<int>(kSpaceWidth), static_cast<int>(kSpaceHeight)}; }

void CableCodeCardView::paintCard(QPainter& p, const std::optional<CableCodeModules>& modules) {
    p.save();
    const QRectF card(110 - kCardSide / 2, 60 - kCardSide / 2, kCardSide, kCardSide);
    QPainterPath shape;
    shape.addRoundedRect(card, kCornerRadius, kCornerRadius);
    p.fillPath(shape, QColor(255, 255, 255));
    // Adding 0.5 rounds instead of truncating: 0.14 × 255 = 35.7 gives alpha 36, not 35.
    QPen border(QColor(60, 40, 20, static_cast<int>(0.14 * 255 + 0.5)), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.strokePath(shape, border);
    if (!modules) {
        p.restore();
        return;
    }
    QPainterPath dark;
    for (const CableCodeSquare& s : cableCodeSquares(*modules, kCardSide))
        dark.addRect(QRectF(card.x() + s.x, card.y() + s.y, s.side, s.side));
    // Under the default odd-even rule, overlapping squares would cancel each other out.
    dark.setFillRule(Qt::WindingFill);
    p.setRenderHint(QPainter::Antialiasing, false);  // touching squares leave no seams
    p.fillPath(dark, QColor(0x1C, 0x17, 0x12));
    p.restore();
}

void CableCodeCardView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing space, scaled to fit and centred.
    const double scale = std::min(width() / kSpaceWidth, height() / kSpaceHeight);
    p.translate((width() - kSpaceWidth * scale) / 2, (height() - kSpaceHeight * scale) / 2);
    p.scale(scale, scale);
    paintCard(p, modules_);
}

}  // namespace tarnwick
