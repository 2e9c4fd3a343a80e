#pragma once
// The garden renderer's drawing helpers: transparency layers (an offscreen
// image over the layer's bounds, composited once at the painter's opacity,
// with an optional shadow: the layer's alpha blurred by a Gaussian of standard
// deviation half the blur, tinted and drawn under it), colours from sRGB bytes
// and the plant's outlines as Qt paths.

#include <QColor>
#include <QPainterPath>
#include <QPoint>

#include <functional>
#include <optional>
#include <vector>

#include "garden/TarnwickTree.hpp"
#include "garden/qt/GardenRenderer.hpp"

class QPainter;

namespace tarnwick::GardenPaint {

struct Shadow {
    double blur = 0;  // pixels
    QColor color;
};

// `bounds` is in the painter's present coordinates and holds all that
// `content` draws; `content` paints with the painter's transform.
void layer(QPainter& painter, const QRectF& bounds, double opacity, const std::optional<Shadow>& shadow,
           const std::function<void(QPainter&)>& content);

// Draws the shadow that `content` would cast, rendered at a lower resolution
// when the blur is wide, under whatever is drawn next.
void shadow(QPainter& painter, const QRectF& bounds, const Shadow& shadow,
            const std::function<void(QPainter&)>& content);

// The alpha of `image` blurred and tinted with `color`, perhaps at a lower
// resolution: drawn stretched over the image's place.
QImage shadowOf(const QImage& image, double sigma, const QColor& color);

// Draws `source` over `target` (both premultiplied ARGB) with its top left at
// `at` and at `opacity`, each row moved sideways by `shear` times the height
// of its middle below `originY`; a fraction of a pixel is shared between
// neighbours. Unsheared, it is a plain source-over blit.
void blendSheared(QImage& target, const QImage& source, QPoint at, double originY, double shear, double opacity);

QColor color(GardenRenderer::Rgb rgb, double opacity = 1);
QPainterPath toQt(const TarnwickTree::Path& path);
QPainterPath toQt(const TarnwickTree::Polygon& polygon);
// One path of them all; the plant's outlines all turn one way, so with the
// non-zero rule it fills their union.
QPainterPath united(const std::vector<QPainterPath>& paths);
QRectF boundsOf(const std::vector<QPainterPath>& paths);

}  // namespace tarnwick::GardenPaint
