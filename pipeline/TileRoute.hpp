#pragma once
// The pipeline's one door onto the tile encoder: it pushes the per-frame
// options, runs the frame encode and the second pass, and reads back the
// statistics and the few encoder values the pipeline needs. Nothing else in
// the pipeline touches the encoder, so a change of the encoder's interface is
// a change of this file only. Used on the tile queue.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Bytes.hpp"
#include "tiles/PixelRect.hpp"
#include "tiles/TileEncoderStatistics.hpp"
#include "tiles/TileSwitches.hpp"

namespace tarnwick {

class TileEncoder;

// A packet of the encoder: `bytes` stays valid while `keep` is held.
struct RoutePacket {
    std::shared_ptr<const void> keep;
    ByteView bytes;
    size_t size() const { return bytes.size(); }
    bool empty() const { return bytes.empty(); }
};

// The options the pipeline sets before every encode.
struct TileRouteOptions {
    int maxWorkers = 0;
    bool usePool = false;
    uint64_t poolDeadlineNs = 2'000'000;
    bool bigChangeMotion = true;
    int refineBudget = 600;
    bool allMovingExact = false;
    bool exactOnFastLinks = false;
    double bandwidthCeilingBitsPerSecond = 0;
    bool perTileWireDeferral = true;
    bool tilePatch = false;
    bool frameBudgetExhausted = false;
    int copyMode = 0;
    HorizontalShift::Mode hshiftMode = HorizontalShift::Mode::shadow;
    int residualCapability = 0;
    TileResidual::Configuration residual;
};

class TileRoute {
public:
    using Stats = TileEncoderStats;
    // One band packet of the frame being encoded and whether it is the last.
    using BandSink = std::function<void(const RoutePacket& packet, bool last)>;

    struct Encoded {
        RoutePacket packet;  // empty when the frame went out in bands
        Stats stats;
    };

    // Packets come out framed as tile-frame control packets. `deepFormat` 0 for
    // 8-bit frames, 3 or 4 for 10-bit ones.
    TileRoute(int width, int height, int tile, uint8_t deepFormat);
    ~TileRoute();
    TileRoute(const TileRoute&) = delete;
    TileRoute& operator=(const TileRoute&) = delete;

    int width() const;
    int height() const;
    int tile() const;
    int cols() const;
    int rows() const;
    uint8_t deepFormat() const;
    uint32_t sequence() const;
    bool lastBigChange() const;
    bool usesPool() const;
    int copyMode() const;
    bool tilePatch() const;
    // Tiles whose last sent version was not exact (the refine passes' work).
    int outstandingTiles() const;
    // The second pass's statistics since the last call; they restart at zero.
    TileEncoderSecondPassStats takeSecondPassStats();

    // At creation: the session's link ceiling (3e9 marks a USB SuperSpeed link)
    // and scroll-copy mode.
    void configureLink(double ceilingBitsPerSecond, int scrollCopyMode);
    void apply(const TileRouteOptions& options);
    // Sets the format policy's SuperSpeed flag; resets the policy and returns
    // true when the flag changed.
    bool setUSBSuperspeed(bool superspeed);
    // The format policy tracks the wire rate (enabled and on a SuperSpeed link).
    bool formatPolicyActive() const;
    void recordWireBytes(int64_t bytes, uint64_t timestampNs);
    // The next frame goes whole: the reference is forgotten.
    void reset();
    // A refresh: the reference and the saved screens are forgotten.
    void resetForRefresh();

    // Encodes one frame. `dirty` empty means the whole frame may have changed.
    Encoded encode(const uint8_t* pixels, size_t bytesPerRow, const std::vector<PixelRect>& dirty,
                   uint64_t frameTimeNs, int bands, uint64_t sweep, const BandSink& emit);
    // Tile indices of the last frame's scroll copy.
    std::vector<int> lastCopyTiles() const;
    // A packet of copy entries moving `tiles` of the receiver's picture by dy
    // rows (applied to the reference at once) and the tiles it moves; none when
    // nothing qualifies.
    struct PredictedCopy {
        RoutePacket packet;
        int tiles = 0;
    };
    std::optional<PredictedCopy> encodePredictedCopy(int dy, const std::vector<int>& tiles, uint64_t stampNs);
    // The second, exact-tile pass over the tiles the frame did not examine.
    std::optional<RoutePacket> encodeSecondPass(const uint8_t* pixels, size_t bytesPerRow, uint64_t frameTimeNs,
                                                int gate, int rowStep, bool recentScroll);

private:
    std::unique_ptr<TileEncoder> encoder_;
};

// The encoder's own benchmark: mean milliseconds of a worst-case frame, or none
// when `deadline` (uptime seconds) passes first.
std::optional<double> benchmarkTileRoute(bool deep, int copyMode, int bandCount, double deadline);

// Whether a framed (or bare) tile packet holds an entry of `kind`. A packet
// too short or malformed holds none.
bool tilePacketHoldsEntry(ByteView packet, uint8_t kind, bool framed = true);

}  // namespace tarnwick
