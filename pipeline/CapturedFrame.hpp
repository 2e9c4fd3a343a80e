#pragma once
// Captured pixels as the pipeline holds them. A pixel buffer is shared: the
// slot, the pickers, the last tile frame and every plane view hold a reference,
// so the pixels stay alive as long as any of them is used.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tiles/PixelRect.hpp"

namespace tarnwick {

enum class CapturePixelFormat { bgra8, argb2101010, nv12 };

struct FramePlane {
    size_t offset = 0;
    size_t bytesPerRow = 0;
    int width = 0;
    int height = 0;
};

// One captured picture: its planes live in `storage`, or in a buffer of the
// capture that `owner` keeps alive (and that nobody writes while it is held).
struct FramePixels {
    int width = 0;
    int height = 0;
    CapturePixelFormat format = CapturePixelFormat::bgra8;
    std::vector<FramePlane> planes;
    std::vector<uint8_t> storage;
    std::shared_ptr<const void> owner;
    const uint8_t* borrowed = nullptr;

    const uint8_t* plane(size_t index) const {
        return index < planes.size() ? base() + planes[index].offset : nullptr;
    }
    // Only a frame with storage of its own is writable.
    uint8_t* mutablePlane(size_t index) {
        return index < planes.size() && !borrowed ? storage.data() + planes[index].offset : nullptr;
    }
    size_t bytesPerRow(size_t index = 0) const { return index < planes.size() ? planes[index].bytesPerRow : 0; }

    // A single-plane frame of 32-bit pixels, rows width * 4 bytes apart, zeroed.
    static std::shared_ptr<FramePixels> packed(int width, int height,
                                               CapturePixelFormat format = CapturePixelFormat::bgra8);
    // A single-plane frame of 32-bit pixels read in place from `pixels`, rows
    // `bytesPerRow` apart, which `owner` keeps alive: no copy.
    static std::shared_ptr<FramePixels> borrowing(std::shared_ptr<const void> owner, const uint8_t* pixels, int width,
                                                  int height, size_t bytesPerRow,
                                                  CapturePixelFormat format = CapturePixelFormat::bgra8);

private:
    const uint8_t* base() const { return borrowed ? borrowed : storage.data(); }
};

using PixelBuffer = std::shared_ptr<const FramePixels>;

// A frame on its way through the tile route: the pixels, the capture's display
// time in host ticks (CLOCK_MONOTONIC nanoseconds) when known, and the host
// tick at which the pipeline took it.
struct TileFrame {
    PixelBuffer pixels;
    std::optional<uint64_t> hostTime;
    std::optional<uint64_t> arrival;
};

// The two planes of a captured NV12 buffer. The view keeps the buffer alive; a buffer
// without both planes gives an empty view.
struct NV12BufferView {
    PixelBuffer keep;
    const uint8_t* luma = nullptr;
    const uint8_t* chroma = nullptr;
    int width = 0;
    int height = 0;
    size_t lumaBytesPerRow = 0;
    size_t chromaBytesPerRow = 0;
    int chromaHeight = 0;
};
NV12BufferView nv12Planes(PixelBuffer buffer);

}  // namespace tarnwick
