#pragma once
// Pixel conversions of the tile encoder, written for speed: BGRA to 8-bit 4:2:0
// (BT.709 matrix, video range) for motion tiles, and 10-bit ARGB2101010 to 8-bit
// BGRA through one of two lookup tables (linear, or PQ decoded to SDR with the
// sRGB curve). The tables are built once per process and read-only afterwards.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarnwick {

using TenToEightTable = std::array<uint8_t, 1024>;

// Entry i = i * 255 / 1023, rounded half away from zero.
const TenToEightTable& linearTenToEightTable();
// Entry i: SMPTE ST 2084 decode of i / 1023 to cd/m² / 10000, times 100 (100 cd/m²
// is SDR white), clipped to 0...1, sRGB-encoded, times 255 rounded.
const TenToEightTable& pqTenToEightTable();

// Deep code of PQ-encoded ("hdr") pixels; every other code is linear.
inline constexpr uint8_t deepCodePQ = 4;

// ARGB2101010 words (blue in bits 0-9, green 10-19, red 20-29) to BGRA8 with alpha
// 255, destination rows of width * 4 bytes. Deep code 4 maps through the PQ
// table, other codes through the linear table.
void deepTo8Bit(uint8_t deepCode, const uint8_t* source, size_t sourceBytesPerRow, uint8_t* destination,
                int width, int height);
// The same with a destination stride.
void convertDeepRowsTo8Bit(const uint8_t* source, size_t sourceBytesPerRow, uint8_t* destination,
                           size_t destinationBytesPerRow, int width, int height, uint8_t deepCode);

// BGRA8 rows to the motion tile layout: a Y plane of height rows of width bytes,
// then an interleaved CbCr plane of height / 2 rows of width bytes (width / 2
// Cb, Cr pairs), each chroma sample from the mean of its 2 x 2 block. BT.709,
// 8-bit video range (Y 16...235, CbCr 16...240). Width and height are even; an
// odd last column or row is dropped from chroma. Writes width * height * 3 / 2 bytes.
void convertBGRATo420(const uint8_t* source, size_t sourceBytesPerRow, int width, int height,
                      uint8_t* destination);
inline size_t yuv420Size(int width, int height) {
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2;
}

}  // namespace tarnwick
