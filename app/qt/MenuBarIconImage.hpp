#pragma once
// The tray icon's state images: the named image from the icon folder
// ("menubar-ready.svg", …) when there is one, else the drawn picture of the
// iMac screen with the state's mark. Both come in one colour (the tray does
// not tint): the named image keeps its shape and takes the colour given.

#include <filesystem>

#include "app/MenuBarIconState.hpp"

class QColor;
class QImage;
class QPainter;

namespace tarnwick {

// Draws the state's picture in its 18-point space (origin top left, y down).
void drawMenuBarIcon(QPainter& painter, MenuBarIconState state, int frame, const QColor& color);

// The state's image on a transparent square of `pixels`.
QImage menuBarIconImage(MenuBarIconState state, int frame, int pixels, const QColor& color,
                        const std::filesystem::path& iconFolder);

}  // namespace tarnwick
