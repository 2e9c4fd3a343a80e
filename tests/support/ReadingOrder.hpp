#pragma once
// The order a screen reader should read the parts of one container in: the
// order they are seen, top to bottom and, on one line or across columns,
// left to right. Boxes are in screen pixels.

namespace tarnwick::testing {

struct ReadingBox {
    int left = 0, top = 0, width = 0, height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
    int centreX() const { return left + width / 2; }
};

// Whether a part at `next` is read well after one at `last`: below it, in a
// column to its right, or further right on the same line (2 pixels of slack).
inline bool readsAfter(const ReadingBox& last, const ReadingBox& next) {
    const bool below = next.top >= last.bottom() - 2;
    const bool column = next.left >= last.right() - 2;
    const bool sameLine = next.top < last.bottom() && next.bottom() > last.top && next.centreX() >= last.centreX() - 1;
    return below || column || sameLine;
}

}  // namespace tarnwick::testing
