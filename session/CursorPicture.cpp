/*
 * Doubles a cursor picture with bilinear smoothing and, separately, guesses a cursor type from
 * size and hot spot alone. Both are pure functions that keep no state.
 */
#include "session/CursorPicture.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwick {

SessionCursorImage doubledCursorImage(const SessionCursorImage& image) {
    SessionCursorImage out;
    out.serial = image.serial;
    // The lookups below rely on the pixel count matching the size; a picture that fails returns
    // with just its serial.
    if (image.width < 1 || image.height < 1 || image.argb.size() != size_t(image.width) * size_t(image.height))
        return out;
    out.width = image.width * 2;
    out.height = image.height * 2;
    out.hotX = image.hotX * 2;
    out.hotY = image.hotY * 2;
    out.argb.resize(size_t(out.width) * size_t(out.height));
    // A new pixel's centre falls a quarter of an old pixel from the nearest
    // old centre: 3/4 of that one, 1/4 of its neighbour, in each direction.
    auto at = [&](int x, int y) {
        return image.argb[size_t(std::clamp(y, 0, image.height - 1)) * size_t(image.width) +
                          size_t(std::clamp(x, 0, image.width - 1))];
    };
    for (int oy = 0; oy < out.height; ++oy) {
        const int y0 = oy / 2;
        // An even row leans towards the old row before it, an odd one towards the row after.
        const int y1 = (oy % 2 == 0) ? y0 - 1 : y0 + 1;
        for (int ox = 0; ox < out.width; ++ox) {
            const int x0 = ox / 2;
            const int x1 = (ox % 2 == 0) ? x0 - 1 : x0 + 1;
            const uint32_t p00 = at(x0, y0), p10 = at(x1, y0), p01 = at(x0, y1), p11 = at(x1, y1);
            uint32_t pixel = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                auto c = [shift](uint32_t p) { return (p >> shift) & 0xFF; };
                // The weights are 3/4 and 1/4 multiplied across both directions, in sixteenths.
                // Between columns of 160 and 0 the nearer pixel gives 1920, then 120. Adding 8
                // rounds, and 255 throughout stays 255, so no component spills into the next.
                const uint32_t sum = 9 * c(p00) + 3 * c(p10) + 3 * c(p01) + c(p11);
                pixel |= ((sum + 8) / 16) << shift;
            }
            out.argb[size_t(oy) * size_t(out.width) + size_t(ox)] = pixel;
        }
    }
    return out;
}

int cursorTypeFromGeometry(double width, double height, double hotX, double hotY) {
    if (!(width > 0) || !(height > 0)) return 0;
    if (hotY == 0 && hotX > 0 && hotX < 10) return 2;
    // A square picture counts as wide: 8 by 16 with its hot spot at 4, 8 gives 1, while 16 by 16
    // at 8, 8 gives 3.
    if (std::abs(hotX - width / 2) < 2 && std::abs(hotY - height / 2) < 2) return width < height ? 1 : 3;
    return 0;
}

}  // namespace tarnwick
