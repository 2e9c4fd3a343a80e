/*
 * Turns pixel rows into the 8-bit forms the tile encoder needs, using lookup tables for 10-bit
 * input and fixed-point integer sums for 4:2:0 output. The two tables are filled on first use and
 * then shared by reference, so a converter picks one per call and does a plain array read per
 * channel. The 4:2:0 path uses no table: its coefficients are compile-time constants scaled by
 * 65536, and each result is shifted back down and clamped. The converters keep no state between
 * calls, and the caller owns both buffers and their sizes.
 */
#include "tiles/ConversionTables.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnwick {

namespace {

uint8_t roundedByte(double value) {
    // Rounded to the nearest integer, halves away from zero (values are >= 0 here).
    return static_cast<uint8_t>(std::clamp(std::floor(value + 0.5), 0.0, 255.0));
}

// Doubling numerator and denominator lets integer division round to nearest: i * 510 / 2046 equals
// i * 255 / 1023, and 1023 is half the divisor. Entry 2 gives 2043 / 2046 = 0, entry 3 gives 2553
// / 2046 = 1, and entry 1023 gives exactly 255 after truncation.
TenToEightTable makeLinearTable() {
    TenToEightTable table{};
    for (int i = 0; i < 1024; ++i) table[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 255 * 2 + 1023) / 2046);
    return table;
}

TenToEightTable makePQTable() {
    constexpr double m1 = 0.1593017578125;
    constexpr double m2 = 78.84375;
    constexpr double c1 = 0.8359375;
    constexpr double c2 = 18.8515625;
    constexpr double c3 = 18.6875;
    TenToEightTable table{};
    for (int i = 0; i < 1024; ++i) {
        double a = std::pow(i / 1023.0, 1.0 / m2);
        // The max keeps the base from going negative for the darkest codes, where pow with a
        // fractional exponent would return NaN. The divisor stays positive because a is at most 1
        // and c2 is larger than c3.
        double linear = std::pow(std::max(a - c1, 0.0) / (c2 - c3 * a), 1.0 / m1);
        // Everything brighter than SDR white is cut here, so roughly the upper half of the 1024
        // codes ends up as 255.
        double v = std::clamp(100.0 * linear, 0.0, 1.0);
        double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
        table[static_cast<size_t>(i)] = roundedByte(std::min(encoded, 1.0) * 255.0);
    }
    return table;
}

// BT.709 in 8-bit video range, 16-bit fixed point: Y = 16 + 219/255 * (Kr R + Kg G + Kb B),
// Cb, Cr = 128 + 224/255 * (...).
constexpr int fixedShift = 16;
constexpr double lumaScale = 219.0 / 255.0;
constexpr double chromaScale = 224.0 / 255.0;
// The cast truncates toward zero, so the half that is added must carry the sign of the value;
// negative chroma coefficients would otherwise round the wrong way.
constexpr int fix(double value) { return static_cast<int>(value * (1 << fixedShift) + (value >= 0 ? 0.5 : -0.5)); }
constexpr int yR = fix(0.2126 * lumaScale);
constexpr int yG = fix(0.7152 * lumaScale);
constexpr int yB = fix(0.0722 * lumaScale);
// Chroma coefficients act on the sum of a 2 x 2 block, so they carry a quarter.
constexpr int cbR = fix(-0.114572 * chromaScale / 4);
constexpr int cbG = fix(-0.385428 * chromaScale / 4);
// The three rounded Cb coefficients are -1649, -5547 and 7196 and sum to zero, as do the Cr ones,
// so any grey block gives exactly 128. Check that sum again after changing a constant.
constexpr int cbB = fix(0.5 * chromaScale / 4);
constexpr int crR = fix(0.5 * chromaScale / 4);
constexpr int crG = fix(-0.454153 * chromaScale / 4);
constexpr int crB = fix(-0.045847 * chromaScale / 4);
// Holds the video-range offset plus one half in fixed point, so the later right shift rounds
// instead of truncating. White sums to 56284 * 255 + 1081344 = 15433764, which shifts down to 235.
constexpr int lumaBias = (16 << fixedShift) + (1 << (fixedShift - 1));
constexpr int chromaBias = (128 << fixedShift) + (1 << (fixedShift - 1));

inline uint8_t clampByte(int value, int low, int high) {
    return static_cast<uint8_t>(value < low ? low : (value > high ? high : value));
}

}  // namespace

// The function-local static is built once even when several threads make the first call together.
const TenToEightTable& linearTenToEightTable() {
    static const TenToEightTable table = makeLinearTable();
    return table;
}

const TenToEightTable& pqTenToEightTable() {
    static const TenToEightTable table = makePQTable();
    return table;
}

void convertDeepRowsTo8Bit(const uint8_t* source, size_t sourceBytesPerRow, uint8_t* destination,
                           size_t destinationBytesPerRow, int width, int height, uint8_t deepCode) {
    const TenToEightTable& table = deepCode == deepCodePQ ? pqTenToEightTable() : linearTenToEightTable();
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = source + static_cast<size_t>(y) * sourceBytesPerRow;
        uint8_t* out = destination + static_cast<size_t>(y) * destinationBytesPerRow;
        for (int x = 0; x < width; ++x) {
            uint32_t word;
            // Copying through memcpy avoids any alignment demand on the source rows. The word is
            // read in the host's byte order, and its top two bits are ignored.
            std::memcpy(&word, in + static_cast<size_t>(x) * 4, 4);
            out[4 * x + 0] = table[word & 1023];
            out[4 * x + 1] = table[(word >> 10) & 1023];
            out[4 * x + 2] = table[(word >> 20) & 1023];
            out[4 * x + 3] = 255;
        }
    }
}

void deepTo8Bit(uint8_t deepCode, const uint8_t* source, size_t sourceBytesPerRow, uint8_t* destination, int width,
                int height) {
    convertDeepRowsTo8Bit(source, sourceBytesPerRow, destination, static_cast<size_t>(width) * 4, width, height,
                          deepCode);
}

void convertBGRATo420(const uint8_t* source, size_t sourceBytesPerRow, int width, int height, uint8_t* destination) {
    // Must come before the size_t casts below, which would turn a negative size into a huge
    // offset.
    if (width <= 0 || height <= 0) return;
    uint8_t* lumaPlane = destination;
    uint8_t* chromaPlane = destination + static_cast<size_t>(width) * static_cast<size_t>(height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = source + static_cast<size_t>(y) * sourceBytesPerRow;
        uint8_t* luma = lumaPlane + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            int b = row[4 * x], g = row[4 * x + 1], r = row[4 * x + 2];
            luma[x] = clampByte((yR * r + yG * g + yB * b + lumaBias) >> fixedShift, 16, 235);
        }
    }
    for (int y = 0; y + 1 < height; y += 2) {
        const uint8_t* top = source + static_cast<size_t>(y) * sourceBytesPerRow;
        const uint8_t* bottom = top + sourceBytesPerRow;
        // Two picture rows share one chroma row of width bytes, since each 2 x 2 block yields two
        // bytes. A 4 x 2 picture writes 8 luma bytes and then 4 chroma bytes.
        uint8_t* chroma = chromaPlane + static_cast<size_t>(y / 2) * static_cast<size_t>(width);
        for (int x = 0; x + 1 < width; x += 2) {
            int b = top[4 * x] + top[4 * x + 4] + bottom[4 * x] + bottom[4 * x + 4];
            int g = top[4 * x + 1] + top[4 * x + 5] + bottom[4 * x + 1] + bottom[4 * x + 5];
            int r = top[4 * x + 2] + top[4 * x + 6] + bottom[4 * x + 2] + bottom[4 * x + 6];
            // The channel values are sums of four pixels, up to 1020; the quarter is already in
            // the coefficients, so no separate division is needed and the mean is rounded only
            // once.
            chroma[x] = clampByte((cbR * r + cbG * g + cbB * b + chromaBias) >> fixedShift, 16, 240);
            chroma[x + 1] = clampByte((crR * r + crG * g + crB * b + chromaBias) >> fixedShift, 16, 240);
        }
    }
}

}  // namespace tarnwick
