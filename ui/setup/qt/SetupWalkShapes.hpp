#pragma once
// The walk drawing's small vector pieces in its 220 × 120 space: the drawn
// iMac (body and stand of a fixed design stretched into any rectangle), the
// cable curve, the display-mode window, paths trimmed by length, and the
// pairing code's digit tile. Plain functions of their values. Main thread.

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include "kit/KitColor.hpp"
#include "ui/setup/SetupMotionTiming.hpp"

class QPainter;

namespace tarnwick::SetupWalkShapes {

QRectF toQRect(const SetupRect& rect);
QColor colour(TWColorToken token, KitAppearance look);

// The iMac's body (a rounded rectangle) and its chin, stand and foot lines,
// normal (112 × 94) or small (72 × 68, the cable scene's) design, scaled
// separately across and down into `rect`.
QPainterPath imacBodyPath(bool cable, const QRectF& rect);
QPainterPath imacStandPath(bool cable, const QRectF& rect);
// The drawn iMac: body filled with the screen fill, body and stand in ink.
void paintDrawnIMac(QPainter& painter, bool cable, const QRectF& rect, KitAppearance look);

// From the Mac laptop's side (76, 74) to under the small iMac's stand (150, 80).
QPainterPath cablePath();
// A display-mode window: corners of 2.
QPainterPath pickWindowPath(const QRectF& rect);

// The path from its start up to `fraction` of its length (whole from 1 on, nothing at 0).
QPainterPath trimmed(const QPainterPath& path, double fraction);
// The end of that trimmed path, or `none` when it has no point.
QPointF trimEnd(const QPainterPath& path, double fraction, QPointF none);

// One digit of a pairing code: bold on a 39.5 × 54 well of corners 8.3, ink at `inkOpacity`.
inline constexpr double kTileWidth = 39.5, kTileHeight = 54;
void paintDigitTile(QPainter& painter, const QRectF& tile, const QString& character, double inkOpacity,
                    KitAppearance look);

}  // namespace tarnwick::SetupWalkShapes
