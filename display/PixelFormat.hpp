#pragma once
// The four-character codes that name a frame's pixel format.

#include <cstdint>

namespace tarnwick {

constexpr uint32_t fourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(d));
}

// Four 16-bit half floats per pixel: red, green, blue, alpha (extended linear, 1.0 = SDR white).
inline constexpr uint32_t kPixelFormatRGhA = fourCC('R', 'G', 'h', 'A');
// 32-bit little-endian words: blue in bits 0–9, green 10–19, red 20–29, alpha 30–31.
inline constexpr uint32_t kPixelFormatL10R = fourCC('l', '1', '0', 'r');
// 8-bit blue, green, red, alpha.
inline constexpr uint32_t kPixelFormatBGRA = fourCC('B', 'G', 'R', 'A');

}  // namespace tarnwick
