#pragma once
// The order a window's widgets are seen in, for what reads or walks them in
// turn (a screen reader, the Tab key): a container's children in the order
// its layout shows them (a nested layout's in its place; a grid's by row,
// then column), then the children its layout does not place (an overlay, a
// widget placed by hand) in the order they stand on the screen, top to
// bottom and, on one line, left to right.

#include <QWidget>

namespace tarnwick {

// `container`'s child widgets that its layout places, in the order they are seen.
QWidgetList laidOutChildren(const QWidget* container);

// All of `container`'s child widgets (windows aside) in the order they are
// seen: the laid out ones first, then the others by their place.
QWidgetList childrenInSeenOrder(const QWidget* container);

}  // namespace tarnwick
