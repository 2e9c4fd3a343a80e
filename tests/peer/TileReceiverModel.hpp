#pragma once
// A receiver of tile packets that keeps the receiver's picture, so that tests
// (and the test peer) can compare it with the captured frames. It follows the
// format's rules as written: entries take effect strictly in packet order; all
// copy entries of a packet read the picture as it stood after the screens entry,
// before the packet's first copy; a residual reads the current picture at
// (x + dx, y), including tiles that earlier entries of the same packet (or
// earlier packets) replaced.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Bytes.hpp"
#include "tiles/TilePacketFormat.hpp"

namespace tarnwick {
class EncoderPool;
}

namespace tarnwick::testing {

struct ReceivedEntry {
    int tile = 0;
    uint8_t kind = 0;
    uint8_t compressed = 0;
    uint32_t length = 0;
    int dx = 0;  // copy and residual entries
    int dy = 0;  // copy entries
    int pixels = 0;  // patch entries
};

struct ReceivedPacket {
    TilePacket::Header header;
    std::vector<ReceivedEntry> entries;
    size_t count(uint8_t kind) const;
};

class ReceiverModel {
public:
    ReceiverModel(int width, int height, int tile);

    // Applies one packet (framed with kind 0x24 when `framed`). Throws
    // std::runtime_error on any malformed packet, including a compressed payload
    // that does not decompress to exactly the size its kind implies.
    ReceivedPacket apply(ByteView packet, bool framed = true);

    const std::vector<uint32_t>& picture() const { return picture_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // True while the tile holds 4:2:0 (lossy) pixels.
    bool lossy(int tile) const { return lossy_[size_t(tile)] != 0; }

    // Empty when the picture matches `pixels` (rows `bytesPerRow` apart): exactly
    // on lossless tiles (under `mask`), within a mean absolute error of
    // `tolerance` per 8-bit channel on lossy tiles; else the first difference.
    // With `deep`, the frame holds ARGB2101010 words and lossy tiles are judged
    // against their linear 8-bit form.
    std::string compare(const uint8_t* pixels, size_t bytesPerRow, double tolerance,
                        uint32_t mask = 0xFFFFFFFFu, bool deep = false) const;
    // The same against a reference picture packed at width * 4 bytes per row,
    // lossless tiles only.
    std::string compareLossless(const uint8_t* reference, uint32_t mask = 0xFFFFFFFFu) const;

    int compressedEntriesChecked() const { return compressedChecked_; }

    // With workers, a run of exact and 4:2:0 entries on tiles of their own (they
    // read nothing but their payload) is decoded on the pool; the picture ends
    // the same. A packet refused inside such a run may leave later tiles of the
    // run applied.
    void useWorkers(EncoderPool* pool) { workers_ = pool; }

private:
    // An exact or 4:2:0 entry waiting in the current run.
    struct PixelEntry {
        ReceivedEntry entry;
        const uint8_t* payload = nullptr;
    };
    // Decodes one exact or 4:2:0 entry into its tile; `scratch` holds a
    // decompressed payload.
    void applyPixels(const ReceivedEntry& entry, const uint8_t* payload, Bytes& scratch);
    void applyRun(std::vector<PixelEntry>& run);

    // The rows [first, second) that the copy entries of a packet read, from the
    // entry at `at` (the `first`th of `count`) on.
    std::pair<int, int> copySourceRows(ByteView body, size_t at, uint32_t first, uint32_t count) const;

    int width_;
    int height_;
    int tile_;
    int cols_;
    int rows_;
    std::vector<uint32_t> picture_;
    std::vector<uint8_t> lossy_;
    std::array<std::vector<uint32_t>, 3> screens_;
    std::array<std::vector<uint8_t>, 3> screenLossy_;
    int compressedChecked_ = 0;
    Bytes plain_;  // a decompressed entry
    EncoderPool* workers_ = nullptr;
    std::vector<uint32_t> runMark_;  // per tile, the run that holds it
    uint32_t runNumber_ = 0;
};

// 8-bit 4:2:0 back to BGRA (BT.709, video range), for motion entries.
void decodeYuv420(const uint8_t* yuv, int tw, int th, uint32_t* out, size_t outStride);

}  // namespace tarnwick::testing
