#pragma once
// The picture a receiver peer rebuilds from the tile packets it receives: the
// payload of each tile-frame packet (kind 0x24) is applied in arrival order by the receiver
// model, which follows the tile format's own rules. The first packet's header
// sizes the picture. Safe from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.hpp"

namespace tarnwick {
class EncoderPool;
}

namespace tarnwick::testing {
class ReceiverModel;
}

namespace tarnwick::peer {

class PeerPicture {
public:
    PeerPicture();
    ~PeerPicture();

    // Applies one tile packet (the control packet's payload). A packet that breaks the format's rules is
    // counted as refused and noted; the peer keeps going.
    void apply(ByteView tilePacket);

    size_t appliedPackets() const;
    size_t refusedPackets() const;
    std::optional<std::string> lastRefusal() const;
    // Empty when the picture matches `pixels` (exactly on lossless tiles, within
    // `tolerance` per channel on lossy ones); else the first difference, or
    // "no picture" before the first packet.
    std::string compare(const uint8_t* pixels, size_t bytesPerRow, double tolerance) const;
    // The picture as 32-bit pixels, rows of width pixels; empty before the first packet.
    std::vector<uint32_t> pixels() const;

    // The picture with its size, taken at once; all zero before the first packet.
    struct Frame {
        int width = 0;
        int height = 0;
        std::vector<uint32_t> pixels;  // 0xXXRRGGBB, rows of `width`
    };
    Frame frame() const;
    // ---- one pixel for the glass-to-peer benchmark (no copy of the picture)
    // 0xXXRRGGBB; none outside the picture or before the first packet.
    std::optional<uint32_t> pixel(int x, int y) const;

private:
    mutable std::mutex lock_;
    // Decodes the tiles of a packet side by side, as a receiver does; made with the picture.
    std::unique_ptr<EncoderPool> workers_;           // guarded by lock_
    std::unique_ptr<testing::ReceiverModel> model_;  // guarded by lock_
    size_t applied_ = 0;                             // guarded by lock_
    size_t refused_ = 0;                             // guarded by lock_
    std::optional<std::string> lastRefusal_;         // guarded by lock_
};

}  // namespace tarnwick::peer
