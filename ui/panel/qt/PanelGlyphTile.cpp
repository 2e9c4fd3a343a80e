/*
 * Draws a rounded tile with a glyph centred on it, in colours resolved from the window's
 * appearance.
 */
#include "ui/panel/qt/PanelGlyphTile.hpp"

#include <QPainter>

#include "kit/KitColor.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/KitAccessible.hpp"

namespace tarnwick {

PanelGlyphTile::PanelGlyphTile(TarnGlyph glyph, QWidget* parent) : QWidget(parent), glyph_(glyph) {
    hideFromReaders(this);  // a drawing without words
    setFixedSize(24, 24);
}

void PanelGlyphTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Read on each paint rather than stored, so a repaint after an appearance change picks up the
    // new colours for both tile and glyph.
    const KitAppearance appearance = MotionWindow::contextOf(this).appearance;
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(TWColor::resolve(TWColorToken::tile, appearance)));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    // An 18-point glyph inset by 3 fills the 24-point tile evenly.
    paintIcon(p, IconSource{glyph_}, QRectF(3, 3, 18, 18), toQColor(TWColor::resolve(TWColorToken::text1, appearance)));
}

}  // namespace tarnwick
