#pragma once
// The two fixed palettes of the picture inside the display preview: a sky
// drawn as a top-to-bottom linear gradient of three stops, and a glow drawn
// as a radial gradient about the centre (radius 0 to 31 in a 44 × 44 frame)
// of four stops that fades out at 0.74 of its radius. Made once, on first
// use; never changed. Pure.

#include <array>
#include <cstdint>

namespace tarnwick {

struct PreviewPaletteStop {
    uint8_t red = 0, green = 0, blue = 0;  // sRGB
    double opacity = 1;
    double location = 0;
    bool operator==(const PreviewPaletteStop&) const = default;
};

struct PreviewPalette {
    std::array<PreviewPaletteStop, 3> sky;
    std::array<PreviewPaletteStop, 4> glow;
    bool operator==(const PreviewPalette&) const = default;
};

// The night palette when `night`, the regular one otherwise.
const PreviewPalette& previewPalette(bool night);

}  // namespace tarnwick
