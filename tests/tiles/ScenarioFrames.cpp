#include "tests/tiles/ScenarioFrames.hpp"

#include <cmath>

namespace tarnwick::testing {

namespace {

uint32_t hash(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0xC2B2AE3Du;
    h ^= h >> 13;
    return h;
}

constexpr int lineHeight = 20;
constexpr int glyphWidth = 8;
constexpr int glyphHeight = 12;

uint32_t pack(uint8_t r, uint8_t g, uint8_t b, bool deep) {
    if (!deep) return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    return 0xC0000000u | (uint32_t(r) * 4 + 1) << 20 | (uint32_t(g) * 4 + 2) << 10 | (uint32_t(b) * 4 + 3);
}

// The page's pixel at document column x, document row y.
uint32_t pagePixel(int x, int y, bool deep) {
    const int line = y / lineHeight, inLine = y % lineHeight;
    const uint32_t paper = pack(240, 238, 232, deep);
    if (x < 0 || inLine < 4 || inLine >= 4 + glyphHeight) return paper;
    const int cell = x / glyphWidth;
    const uint32_t glyph = hash(uint32_t(line), uint32_t(cell));
    if ((glyph & 7) == 0) return paper;  // a space
    const int gx = x % glyphWidth, gy = inLine - 4;
    if (gx >= glyphWidth - 1) return paper;
    const bool ink = (hash(glyph, uint32_t(gy * glyphWidth + gx)) & 3) == 0;
    if (!ink) return paper;
    const uint8_t tint = uint8_t(20 + (line * 37) % 90);
    return pack(tint, uint8_t(tint / 2), uint8_t(60 + (line * 13) % 120), deep);
}

}  // namespace

Frame desktopFrame(int width, int height, int scrollRows, int shiftColumns, bool deep) {
    Frame f{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) f.at(x, y) = pagePixel(x - shiftColumns, y + scrollRows, deep);
    return f;
}

void typeOn(Frame& frame, int characters, bool cursorOn) {
    const int top = 3 * lineHeight + 4;
    const int left = 16;
    for (int c = 0; c < characters; ++c)
        for (int gy = 0; gy < glyphHeight; ++gy)
            for (int gx = 0; gx < glyphWidth - 1; ++gx)
                if ((hash(uint32_t(1000 + c), uint32_t(gy * glyphWidth + gx)) & 3) == 0)
                    frame.at(left + c * glyphWidth + gx, top + gy) = 0xFF101010u;
    if (cursorOn)
        for (int gy = 0; gy < glyphHeight + 2; ++gy)
            for (int gx = 0; gx < 2; ++gx) frame.at(left + characters * glyphWidth + gx, top - 1 + gy) = 0xFF000000u;
}

void paintVideo(Frame& frame, int x0, int y0, int w, int h, int k) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const double a = std::sin((x + 5.0 * k) / 9.0), b = std::cos((y - 3.0 * k) / 11.0);
            const auto r = uint8_t(128 + 80 * a);
            const auto g = uint8_t(128 + 60 * b);
            const auto bl = uint8_t(128 + 40 * a * b);
            frame.at(x, y) = 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | bl;
        }
}

Frame fullChangeFrame(int width, int height, int k) {
    Frame f{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t l = uint32_t(29 * k + x / 4 + y / 3) & 255u;
            const uint32_t m = uint32_t(43 * k + x / 2) & 255u;
            const uint32_t o = uint32_t(x + 17 * k + y) & 255u;
            f.at(x, y) = 0xFF000000u | m << 16 | l << 8 | o;
        }
    return f;
}

}  // namespace tarnwick::testing
