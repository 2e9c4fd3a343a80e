#pragma once
// The screen codec of one video pipeline. The encoder keeps a reference picture
// equal to what the receiver shows, compares each captured frame with it tile by
// tile and turns the differences into tile packets: exact tiles, 4:2:0 motion
// tiles, scroll copies, near copies with pixel patches, residuals of a sideways
// shift and saved screens. Used from one queue at a time; the parallel tile work
// inside a frame encode runs on the encoder worker pool.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/Bytes.hpp"
#include "tiles/EncoderNeighbours.hpp"
#include "tiles/PacketBufferPool.hpp"
#include "tiles/PixelRect.hpp"
#include "tiles/SerialUseCheck.hpp"
#include "tiles/TileEncoderStatistics.hpp"
#include "tiles/TileSwitches.hpp"

namespace tarnwick {

class DispatchQueue;
class EncoderPool;
class FrameSwitchReader;

// What the pipeline chooses for one encoder: packets and buffers, the motion
// rules, the techniques (copies, sideways shifts, residuals, patches) with their
// limits, and the worker pool. Set between frame encodes.
struct TileEncoderOptions {
    bool residentPackets = true;
    std::shared_ptr<PacketBufferPool> packetPool = std::make_shared<PacketBufferPool>();
    double hitchBudgetMs = 16.6;
    int bandMinTiles = 400;
    std::optional<bool> bandPipelineOverride;
    std::shared_ptr<DispatchQueue> bandAssemblyQueue;
    bool parallelAssemble = true;
    std::optional<uint8_t> packetType;
    int motionThreshold = 2;
    int refineAfter = 3;
    double maxMotionFraction = 0.35;
    uint8_t photoMemory = 30;
    bool keepMovingTilesExact = true;
    bool smallMotionRegions = true;
    bool bigChangeMotion = true;
    int refineBudget = 600;
    bool allMovingExact = false;
    bool exactOnFastLinks = false;
    bool followsMotionFlag = false;
    bool followsAssemblyFlag = false;
    bool followsBandPipelineFlag = false;
    bool displayP3 = false;
    // 0: 8-bit BGRA frames; kindExactDeepSDR or kindExactDeepHDR: ARGB2101010
    // frames whose exact tiles carry that kind.
    uint8_t deepFormat = 0;
    double bandwidthCeilingBitsPerSecond = 0;
    bool perTileWireDeferral = true;
    int copyMode = 0;
    bool fuseCopyModel = true;
    HorizontalShift::Mode hshiftMode = HorizontalShift::Mode::shadow;
    int tileResidual = 0;
    TileResidual::Mode residualMode = TileResidual::Mode::off;
    bool measureResidualStages = false;
    bool measureResidualDiagnostics = false;
    bool bypassResidualFrameGate = false;
    bool measureExactResidualSizes = false;
    double residualOverNV12Factor = 0;
    double exactOverNV12Factor = 0;
    bool payloadInPlace = true;
    bool residualChainBudgetEnabled = false;
    double residualEncodeBudgetMs = 1.5;
    uint64_t residualChainIntervalNs = 20'000'000;
    int copyMinTiles = 32;
    int copyMaxShift = 640;
    bool tilePatch = false;
    int patchMaxDivisor = 16;
    uint16_t watchFrames = 120;
    int maxWorkers = 0;
    bool usePool = false;
    uint64_t poolDeadlineNs = 2'000'000;
    // The pool used when usePool is set; the shared pool when null.
    EncoderPool* pool = nullptr;
};

class TileEncoder {
public:
    using Stats = TileEncoderStats;
    using SecondPassStats = TileEncoderSecondPassStats;
    using PerformanceCounters = TileEncoderPerformanceCounters;

    // Recent motion of sideways residual shifts, to predict the next one.
    struct ResidualMotion {
        struct Step {
            int dx = 0;
            double duration = 0;
            bool operator==(const Step&) const = default;
        };
        std::optional<uint64_t> capture;
        std::optional<double> cadence;
        std::optional<Step> last;
        std::optional<Step> previous;
        double duration = 0;

        void noteCapture(uint64_t captureNs);
        std::optional<int> predictedDx(int limit) const;
        int searchRadius() const;
        void record(std::optional<int> dx);
        bool operator==(const ResidualMotion&) const = default;
    };

    // A packet: pooled bytes when the buffer pool was used, else plain bytes.
    struct Packet {
        std::shared_ptr<PooledPacket> pooled;
        Bytes bytes;
        ByteView view() const { return pooled ? pooled->bytes() : ByteView(bytes); }
        size_t size() const { return view().size(); }
        bool empty() const { return size() == 0; }
        Bytes toBytes() const { return Bytes(view().begin(), view().end()); }
    };

    // Receives each band packet while the frame is encoded: the packet, whether it
    // is the frame's last band, and its length without the framing.
    using BandEmitter = std::function<void(const Packet&, bool lastBand, size_t payloadLength)>;

    struct FrameResult {
        Packet packet;
        Stats stats;
    };

    using FrameSwitches = TileFrameSwitches;

    // One captured frame and what the caller knows about it.
    struct FrameInput {
        // Rows of 32-bit pixels `bytesPerRow` apart: BGRA, or ARGB2101010 when
        // deepFormat is set.
        const uint8_t* pixels = nullptr;
        size_t bytesPerRow = 0;
        // Without a dirty set or mask every tile is a candidate.
        const std::unordered_set<int>* dirtyTileSet = nullptr;
        // Per tile, a DirtyMark value.
        const std::vector<uint8_t>* dirtyTileMask = nullptr;
        uint64_t captureTimeNs = 0;
        int bandCount = 1;
        // Replace the stored cursor, motion rectangles and stall when given.
        std::optional<PixelRect> cursorRect;
        std::optional<std::vector<PixelRect>> motionRects;
        std::optional<double> stallMs;
        // With band pipelining on, band packets go out through it during the call.
        BandEmitter emit;
        FrameSwitches switches;
    };

    // What a dirty-tile mask says of a tile.
    enum class DirtyMark : uint8_t { clean = 0, reported = 1, margin = 2, sweep = 3 };
    // Why a tile is a candidate of the frame (the misses are counted by reason).
    enum class CandidateReason : uint8_t { reported, widened, recent, swept, refine, watched };

    // Width, height and tile must be even and positive.
    TileEncoder(int width, int height, int tile);
    ~TileEncoder();
    TileEncoder(const TileEncoder&) = delete;
    TileEncoder& operator=(const TileEncoder&) = delete;

    // The picture's geometry in pixels and tiles.
    const int width;
    const int height;
    const int tile;
    const int cols;
    const int rows;

    // What the pipeline chose for this encoder (read by every frame encode).
    using Options = TileEncoderOptions;
    Options options;

    // ---- state kept across frames (the pipeline feeds the stall, link, cursor and
    // screen fields) ----
    double stallDurationMs = 0;
    double totalStallDurationMs = 0;
    int stallCount = 0;
    double maxStallDurationMs = 0;
    FormatPolicy formatPolicy;
    bool frameBudgetExhausted = false;
    std::optional<PixelRect> cursorRect;
    std::vector<PixelRect> motionRects;
    MotionPolicy::TileBandwidthTracker bandwidthTracker;
    std::optional<int> exactForChainDepth;
    std::optional<double> exactForChainTileCostMs;
    ResidualMotion residualMotion;
    std::vector<int> lastCopyTiles;
    int lastCopyDy = 0;
    std::vector<int> reportedTiles;
    SecondPassStats secondStats;
    bool motion444 = true;
    bool lastBigChange = false;
    int lastMoving = 0;
    uint32_t seq = 0;
    double bandwidthTokensBytes = 0;
    uint64_t bandwidthLastNs = 0;
    bool first = true;
    ScreenRing screenRing;
    struct ScreenEntry {
        uint8_t save = 255;
        uint8_t restore = 255;
        bool operator==(const ScreenEntry&) const = default;
    };
    std::optional<ScreenEntry> screenEntry;
    PerformanceCounters performance;
    // Whether the last frame went out as band packets through the emitter.
    bool lastFrameHadBands = false;

    // What the encoder keeps per tile (indexed by tile): the change history, the
    // watch after a missed change, late hits, whether this frame examined it, the
    // kind the receiver holds, frames unchanged, photo memory, the processor that
    // encoded it and whether it may be refined. Private to the frame encode;
    // Internals::tileState reaches it.
    struct TileState {
        std::vector<uint8_t> history;
        std::vector<uint16_t> watch;
        std::vector<uint8_t> lateHits;
        std::vector<uint8_t> examined;
        std::vector<uint8_t> lastFormat;
        std::vector<uint16_t> still;
        std::vector<uint8_t> photo;
        std::vector<uint8_t> cpuOf;
        std::vector<uint8_t> refineOK;
    };

    // Slot geometry: n = tile * tile * 4; rawOffset = n + n / 255 + 64;
    // slotCap = 8 + rawOffset + n.
    size_t rawOffset() const { return rawOffset_; }
    size_t slotCap() const { return slotCap_; }
    // The reference picture, rows of width * 4 bytes.
    const uint8_t* reference() const { return prev_.data(); }
    uint8_t* mutableReference() { return prev_.data(); }

    // ---- operations ----
    // Encodes one captured frame. With band pipelining on and an emitter, band
    // packets go out through `emit` during the call and the returned packet is
    // empty when any did.
    FrameResult encodeFrame(const FrameInput& frame);
    // The same with the switches read here (readFrameSwitches): for callers that
    // keep no switch reader of their own.
    FrameResult encodeFrame(const uint8_t* pixels, size_t bytesPerRow,
                            const std::unordered_set<int>* dirtyTileSet,
                            const std::vector<uint8_t>* dirtyTileMask, uint64_t captureTimeNs,
                            int bandCount, std::optional<PixelRect> cursorRect = std::nullopt,
                            std::optional<std::vector<PixelRect>> motionRects = std::nullopt,
                            std::optional<double> stallMs = std::nullopt,
                            const BandEmitter& emit = nullptr);
    // The switches this encoder's options follow, read by the encoder's own reader.
    FrameSwitches readFrameSwitches();

    // A packet of copy entries that moves whole tiles of the receiver's picture
    // by dy rows, applied to the reference at once; none when nothing qualifies.
    struct PredictedCopy {
        Packet packet;
        int tiles = 0;
    };
    std::optional<PredictedCopy> encodePredictedCopy(int dy, const std::vector<int>& tiles,
                                                     uint64_t stamp);

    // The second pass over the tiles the last frame did not examine.
    std::optional<Packet> encodeExactTilesParallel(const uint8_t* pixels, size_t bytesPerRow,
                                                   uint64_t stamp, int minReported, int rowStep,
                                                   bool gate);

    void reset();
    void resetTileState();
    void storeScreen(int slot);
    bool restoreScreen(int slot);
    void clearScreens();
    bool hasNoMovingTiles() const;

    // Tile indices grouped by column (column order, then row order inside).
    std::vector<std::vector<int>> columnSpans(const std::vector<int>& tiles) const;

    // Screen-priority order of two positions of `tiles` (strict "comes before").
    bool tileComesBefore(const std::vector<int>& tiles, size_t a, size_t b) const;

    // ---- policy helpers (exposed for tests) ----
    std::optional<int> chainDepthForBudget(double tileCostMs, int candidates) const;

    // The frame encode's internal steps (band runner, payload encoder, copy
    // check, residuals, packet writer); declared in TileFrameInputs.hpp.
    struct Internals;
    // The named steps of one frame encode (FrameEncode.cpp).
    struct FrameSteps;

private:
    friend struct Internals;
    friend struct FrameSteps;
    // Every public operation checks (in debug builds) that no other queue is
    // inside the encoder at the same time.
    SerialUseCheck serialUse_;
    TileState tiles_;
    std::unique_ptr<FrameSwitchReader> switchReader_;
    size_t rawOffset_;
    size_t slotCap_;
    std::vector<uint8_t> prev_;
    uint8_t* arena_ = nullptr;
    // Residual records, one per slot; left uninitialised (see the frame encode).
    std::unique_ptr<uint8_t[]> residualArena_;
    size_t residualStride_ = 0;
    std::vector<uint8_t> patchArena_;
    size_t patchStride_ = 0;
    int patchMax_ = 0;
    std::vector<uint8_t> predScratch_;
    std::vector<std::vector<uint8_t>> kept_ = std::vector<std::vector<uint8_t>>(3);
    std::vector<std::vector<uint8_t>> keptFormats_ = std::vector<std::vector<uint8_t>>(3);
};

// Two-key order: the smaller primary key first, then the smaller secondary.
bool keyOrderComesBefore(const std::vector<int>& primary, const std::vector<int>& secondary,
                         size_t a, size_t b);

// True when any rectangle overlaps `rect`.
bool anyRectIntersects(const std::vector<PixelRect>& rects, const PixelRect& rect);

}  // namespace tarnwick
