#pragma once
// The baselines tile_bench measures on the same frames as the tile encoder:
// single-threaded LZ4 on the changed tiles, and lossless libx264 through libavcodec.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tarnwick::bench {

struct BaselineResult {
    double ms = 0;
    size_t bytes = 0;
    int changedTiles = 0;
};

// The floor of any change detection: memcmp of the two frames, one tile-wide
// row segment at a time (a memcmp of the whole frames would stop at the first
// difference and find nothing about the rest).
double memcmpTileRows(const uint32_t* previous, const uint32_t* current, int width, int height, int tile,
                      int* changedSegments = nullptr);

// Finds the tiles whose rows differ (not timed: that is the memcmp floor) and
// times packing and LZ4-compressing each changed tile, one thread.
BaselineResult lz4ChangedTiles(const uint32_t* previous, const uint32_t* current, int width, int height, int tile);

// libx264 at ultrafast / zerolatency / lossless (qp 0). RGB frames go to
// libx264rgb as BGR0 when libavcodec has it (truly lossless), else to libx264 as
// YUV 4:4:4 through libswscale.
class X264Baseline {
public:
    X264Baseline(int width, int height);
    ~X264Baseline();
    X264Baseline(const X264Baseline&) = delete;
    X264Baseline& operator=(const X264Baseline&) = delete;

    bool available() const;
    const std::string& description() const { return description_; }
    // Encodes one BGRA frame; answers the time and the bytes the encoder gave back.
    BaselineResult encode(const uint32_t* bgra);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string description_;
};

}  // namespace tarnwick::bench
