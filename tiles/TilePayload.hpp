#pragma once
// The small payload routines shared by the per-tile step, the copy check, the
// second pass and the packet writers: pixel patches, LZ4 raw blocks with the
// calling thread's state, packed tile rows and residuals of a sideways shift.

#include <cstddef>
#include <cstdint>

namespace tarnwick {

struct CompressResult {
    bool compressed = false;
    size_t length = 0;
    bool operator==(const CompressResult&) const = default;
};

// Lists the pixels of a tile that differ from the reference. Rows are compared
// whole; in a differing row every differing pixel is appended as index
// row * tw + column (indices) with the current pixel (pixels). Returns the
// number of differing pixels, or -1 as soon as one more than `limit` would be
// needed; th = 0 gives 0.
int patchDifferences(const uint8_t* current, size_t currentBytesPerRow, const uint8_t* reference,
                     size_t referenceBytesPerRow, int tw, int th, int limit, uint16_t* indices,
                     uint32_t* pixels);

// One LZ4 raw block into at most `capacity` bytes with the calling thread's
// LZ4 state. Returns the compressed size, 0 when it does not fit or fails.
size_t lz4CompressBounded(const uint8_t* source, size_t length, uint8_t* destination,
                          size_t capacity);

// LZ4 raw into the destination. When the result is 0 or not smaller than the
// source: with allowRawCopy the source is copied and (false, length) returned;
// without it (false, length) is returned and the destination holds nothing
// usable (the caller sends the source itself).
CompressResult compressLZ4Raw(const uint8_t* source, size_t length, uint8_t* destination,
                              size_t capacity, bool allowRawCopy);

// Copies th rows of tw pixels (4 bytes each) from a picture with any stride into
// a contiguous buffer.
void packRows(const uint8_t* source, size_t bytesPerRow, int tw, int th, uint8_t* destination);

// Packs the tile rows into `staging` (tw * th * 4 bytes) and LZ4-compresses them
// into `staging + raw size`, which must hold the LZ4 bound. Returns the
// compressed size, or the raw size when LZ4 does not shrink the rows.
size_t packTileRows(const uint8_t* source, size_t bytesPerRow, int tw, int th, uint8_t* staging);

// Residual of a tile against the moved source, tw * th 32-bit words, row after
// row. 8-bit: each colour byte current minus source modulo 256, alpha from the
// current pixel. Deep (ARGB2101010): each 10-bit channel modulo 1024 with alpha
// bits 0; false as soon as a pixel's alpha bits differ.
bool residualDifference(const uint8_t* current, size_t currentBytesPerRow, const uint8_t* source,
                        size_t sourceBytesPerRow, uint32_t* output, int tw, int th, bool deep);

}  // namespace tarnwick
