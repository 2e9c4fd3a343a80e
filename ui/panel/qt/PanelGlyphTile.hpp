#pragma once
// A glyph on the panel's 24-point tile (corner radius 6): the cards' and the
// camera row's mark.

#include <QWidget>

#include "kit/KitLayout.hpp"

namespace tarnwick {

class PanelGlyphTile : public QWidget {
public:
    explicit PanelGlyphTile(TarnGlyph glyph, QWidget* parent = nullptr);
    TarnGlyph glyph() const { return glyph_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TarnGlyph glyph_;
};

}  // namespace tarnwick
