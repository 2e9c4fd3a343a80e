#pragma once
// Small synthetic pictures for the search and vote tests: a current frame with a
// stride and the encoder-style packed reference.

#include <cstdint>
#include <functional>
#include <vector>

#include "tiles/TileSearchProbes.hpp"

namespace tarnwick::testing {

// A pixel that differs from its neighbours and repeats nowhere nearby.
inline uint32_t noisePixel(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return 0xFF000000u | (h & 0x00FFFFFFu);
}

struct SearchPictures {
    int width, height, tile;
    std::vector<uint32_t> current;    // rows of `stride` pixels
    std::vector<uint32_t> reference;  // packed
    int stride;

    SearchPictures(int w, int h, int t = 64, int padding = 8)
        : width(w), height(h), tile(t), current(static_cast<size_t>((w + padding) * h)),
          reference(static_cast<size_t>(w * h)), stride(w + padding) {}

    void fillReference(const std::function<uint32_t(int, int)>& f) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) reference[static_cast<size_t>(y * width + x)] = f(x, y);
    }
    void fillCurrent(const std::function<uint32_t(int, int)>& f) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) current[static_cast<size_t>(y * stride + x)] = f(x, y);
    }
    int cols() const { return (width + tile - 1) / tile; }
    int rows() const { return (height + tile - 1) / tile; }
    std::vector<int> allTiles() const {
        std::vector<int> tiles(static_cast<size_t>(cols() * rows()));
        for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<int>(i);
        return tiles;
    }
    ShiftSearchFrames frames() const {
        return {reinterpret_cast<const uint8_t*>(current.data()), static_cast<size_t>(stride) * 4, reference.data(),
                width, height, tile, cols()};
    }
};

}  // namespace tarnwick::testing
