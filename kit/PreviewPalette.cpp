/*
 * Holds both palettes as function-local statics, so a returned reference stays valid until program
 * exit. Each row reads red, green, blue, opacity, location, with locations rising from 0 within a
 * gradient.
 */
#include "kit/PreviewPalette.hpp"

namespace tarnwick {

const PreviewPalette& previewPalette(bool night) {
    static const PreviewPalette regular{
        {{{58, 36, 24, 1, 0}, {140, 63, 30, 1, 0.55}, {240, 154, 78, 1, 1}}},
        {{{255, 241, 214, 1, 0}, {255, 192, 106, 1, 0.34}, {255, 122, 46, 1, 0.62}, {226, 80, 28, 0, 0.74}}},
    };
    static const PreviewPalette dark{
        {{{20, 17, 15, 1, 0}, {41, 38, 35, 1, 0.55}, {58, 55, 52, 1, 1}}},
        {{{239, 235, 227, 1, 0}, {228, 224, 216, 1, 0.34}, {207, 209, 214, 1, 0.62}, {185, 190, 200, 0, 0.74}}},
    };
    return night ? dark : regular;
}

}  // namespace tarnwick
