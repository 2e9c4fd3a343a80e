#pragma once
// The pointer's picture as the receiver draws it: this desktop's cursor
// pixels count as points, and the receiver gets them at twice the size
// (smoothly scaled, the hot spot doubled); and the small cursor type code read
// off a picture's size and hot spot when nothing better is known.

#include <cstdint>

#include "session/SessionNeighbours.hpp"

namespace tarnwick {

// Twice as wide and high, each new pixel the bilinear mix of the pixels
// around its centre (edges repeat), premultiplied components mixed as they
// are. An empty or inconsistent picture comes back empty.
SessionCursorImage doubledCursorImage(const SessionCursorImage& image);

// 2 (pointing hand) for a hot spot on the top row a little right of the
// corner, 1 (I-beam) or 3 (left-right resize) for a hot spot in the middle of
// a tall or a wide picture, else 0 (arrow).
int cursorTypeFromGeometry(double width, double height, double hotX, double hotY);

}  // namespace tarnwick
