#pragma once
// How fast this machine encodes a worst-case tile frame: a private encoder of
// 5120 x 2880 pixels fed synthetic frames in which every tile changes. The pair
// probe uses the answer to choose settings; it gives up at a deadline.

#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwick {

class EncoderPool;

inline constexpr int benchmarkWidth = 5120;
inline constexpr int benchmarkHeight = 2880;
inline constexpr int benchmarkTile = 64;
inline constexpr int benchmarkFrames = 11;  // one warm-up, then ten measured

// Fills frame `index` of the benchmark: one computed row (two gradients and a
// phase that move every frame, so every tile changes) copied into every row.
// 8-bit BGRA words, or ARGB2101010 words with both alpha bits set when deep.
void fillBenchmarkFrame(uint32_t* pixels, int width, int height, int index, bool deep);

// The mean encode time in milliseconds of frames 1...10, or absent when the
// deadline (system uptime, seconds) passed or a frame did not carry every tile.
// `pool` replaces the shared worker pool (the bench compares worker counts).
std::optional<double> benchmarkTileEncoder(bool deep, int copyMode, int bandCount, double deadline,
                                           EncoderPool* pool = nullptr);

}  // namespace tarnwick
