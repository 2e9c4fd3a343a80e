/*
 * Does the byte-level work behind tile payloads: comparing pixels with a reference, packing rows
 * without their stride, subtracting a moved source and compressing with LZ4. Pixels are 32-bit
 * words; strides are in bytes, tile sizes in pixels. Compression goes through lz4CompressBounded,
 * which reports failure as 0, and its two callers here turn that 0 into the raw length.
 */
#include "tiles/TilePayload.hpp"

#include <lz4.h>

#include <cstring>

#include "tiles/EncoderWorkerPool.hpp"

namespace tarnwick {

namespace {

inline uint32_t loadPixel(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void storePixel(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

int patchDifferences(const uint8_t* current, size_t currentBytesPerRow, const uint8_t* reference,
                     size_t referenceBytesPerRow, int tw, int th, int limit, uint16_t* indices,
                     uint32_t* pixels) {
    int count = 0;
    const size_t rowBytes = size_t(tw) * 4;
    for (int r = 0; r < th; ++r) {
        const uint8_t* c = current + size_t(r) * currentBytesPerRow;
        const uint8_t* p = reference + size_t(r) * referenceBytesPerRow;
        if (std::memcmp(c, p, rowBytes) == 0) continue;
        for (int x = 0; x < tw; ++x) {
            const uint32_t cv = loadPixel(c + size_t(x) * 4);
            if (cv == loadPixel(p + size_t(x) * 4)) continue;
            // The limit is tested before the write, so both arrays need room for exactly limit
            // entries: limit differences still return the count, one more gives -1.
            if (count >= limit) return -1;
            // The index ignores the stride: in a tile 32 pixels wide, row 2, column 5 becomes 69.
            // It has 16 bits, so a tile may have at most 65536 pixels.
            indices[count] = uint16_t(r * tw + x);
            pixels[count] = cv;
            ++count;
        }
    }
    return count;
}

size_t lz4CompressBounded(const uint8_t* source, size_t length, uint8_t* destination,
                          size_t capacity) {
    if (length == 0 || capacity == 0) return 0;
    void* state = lz4Scratch();
    if (state == nullptr) return 0;
    const int cap = capacity > size_t(LZ4_MAX_INPUT_SIZE) ? LZ4_MAX_INPUT_SIZE : int(capacity);
    const int result = LZ4_compress_fast_extState(state, reinterpret_cast<const char*>(source),
                                                  reinterpret_cast<char*>(destination),
                                                  int(length), cap, 1);
    return result > 0 ? size_t(result) : 0;
}

CompressResult compressLZ4Raw(const uint8_t* source, size_t length, uint8_t* destination,
                              size_t capacity, bool allowRawCopy) {
    const size_t result = lz4CompressBounded(source, length, destination, capacity);
    if (result == 0 || result >= length) {
        // The copy writes length bytes whatever the capacity is, so the destination must hold the
        // whole source.
        if (allowRawCopy) std::memcpy(destination, source, length);
        return {false, length};
    }
    return {true, result};
}

void packRows(const uint8_t* source, size_t bytesPerRow, int tw, int th, uint8_t* destination) {
    const size_t rowBytes = size_t(tw) * 4;
    for (int r = 0; r < th; ++r)
        std::memcpy(destination + size_t(r) * rowBytes, source + size_t(r) * bytesPerRow, rowBytes);
}

size_t packTileRows(const uint8_t* source, size_t bytesPerRow, int tw, int th, uint8_t* staging) {
    const size_t raw = size_t(tw) * size_t(th) * 4;
    packRows(source, bytesPerRow, tw, th, staging);
    // The compressed bytes start right behind the raw rows: a 32 by 32 tile has its rows in bytes
    // 0 to 4095 of staging and the LZ4 block from 4096 on.
    const size_t compressed = lz4CompressBounded(staging, raw, staging + raw, raw + raw / 255 + 64);
    return compressed == 0 || compressed >= raw ? raw : compressed;
}

bool residualDifference(const uint8_t* current, size_t currentBytesPerRow, const uint8_t* source,
                        size_t sourceBytesPerRow, uint32_t* output, int tw, int th, bool deep) {
    for (int r = 0; r < th; ++r) {
        const uint8_t* c = current + size_t(r) * currentBytesPerRow;
        const uint8_t* s = source + size_t(r) * sourceBytesPerRow;
        uint32_t* out = output + size_t(r) * size_t(tw);
        if (!deep) {
            for (int x = 0; x < tw; ++x) {
                const uint32_t cv = loadPixel(c + size_t(x) * 4);
                // Traced for one byte, 0x10 minus 0x20: 0x90 - 0x20 is 0x70, the second term is
                // 0x80, and the XOR gives 0xF0, which is -16 modulo 256.
                const uint32_t sv = loadPixel(s + size_t(x) * 4);
                // Byte-wise subtraction modulo 256 without borrows between lanes.
                const uint32_t d =
                    ((cv | 0x80808080u) - (sv & 0x7F7F7F7Fu)) ^ ((cv ^ ~sv) & 0x80808080u);
                out[x] = (d & 0x00FFFFFFu) | (cv & 0xFF000000u);
            }
        } else {
            for (int x = 0; x < tw; ++x) {
                const uint32_t cv = loadPixel(c + size_t(x) * 4);
                const uint32_t sv = loadPixel(s + size_t(x) * 4);
                // The residual keeps its alpha bits 0 and so cannot express a change of alpha; the
                // tile is refused, with the output only partly written.
                if ((cv >> 30) != (sv >> 30)) return false;
                const uint32_t b = ((cv & 1023u) - (sv & 1023u)) & 1023u;
                const uint32_t g = (((cv >> 10) & 1023u) - ((sv >> 10) & 1023u)) & 1023u;
                const uint32_t rr = (((cv >> 20) & 1023u) - ((sv >> 20) & 1023u)) & 1023u;
                out[x] = b | (g << 10) | (rr << 20);
            }
        }
    }
    return true;
}

}  // namespace tarnwick
