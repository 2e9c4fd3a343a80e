#pragma once
// What one frame encode hands to its per-tile work: the frame's pointers and
// sizes, the candidate list, the policy flags, the optional patch, residual and
// copy records, and the slot arena layout. Internal to the tile encoder.

#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "tiles/EncoderWorkerPool.hpp"
#include "tiles/TileEncoder.hpp"
#include "tiles/TilePacketFormat.hpp"

namespace tarnwick {

// Slot header fields (host order) and flag bits.
namespace TileSlot {
constexpr size_t lengthOffset = 0;
constexpr size_t kindOffset = 4;
constexpr size_t compressedOffset = 5;
constexpr size_t refinedOffset = 6;
constexpr size_t flagsOffset = 7;
constexpr size_t payloadOffset = 8;
constexpr uint8_t flagMoving = 1;
constexpr uint8_t flagTrial = 2;
constexpr uint8_t flagInStaging = 4;

inline uint32_t length(const uint8_t* slot) {
    uint32_t v;
    std::memcpy(&v, slot, 4);
    return v;
}
inline void setLength(uint8_t* slot, uint32_t v) { std::memcpy(slot, &v, 4); }
}  // namespace TileSlot

// Residual record fields.
namespace ResidualRecord {
constexpr size_t residualLength = 0;
constexpr size_t exactSource = 4;
constexpr size_t chosen = 6;
constexpr size_t tileRaw = 7;
constexpr size_t tileLength = 8;
constexpr size_t chosenLength = 12;
constexpr size_t tileLZ4Ns = 16;
constexpr size_t residualLZ4Ns = 24;
constexpr size_t choiceNs = 32;
constexpr size_t exactForChainLength = 40;
constexpr size_t exactForChainNs = 48;
constexpr size_t data = 56;
constexpr size_t headerBytes = 8;

inline uint32_t u32(const uint8_t* r, size_t at) {
    uint32_t v;
    std::memcpy(&v, r + at, 4);
    return v;
}
inline void setU32(uint8_t* r, size_t at, uint32_t v) { std::memcpy(r + at, &v, 4); }
inline uint64_t u64(const uint8_t* r, size_t at) {
    uint64_t v;
    std::memcpy(&v, r + at, 8);
    return v;
}
inline void setU64(uint8_t* r, size_t at, uint64_t v) { std::memcpy(r + at, &v, 8); }
}  // namespace ResidualRecord

// Patch record: uint32 count, patchMax uint16 indices, patchMax uint32 pixels.
struct PatchRecords {
    uint8_t* base = nullptr;
    size_t stride = 0;
    int patchMax = 0;
    int slots = 0;

    explicit operator bool() const { return base != nullptr; }
    uint8_t* record(int slot) const {
        assert(base != nullptr && slot >= 0 && slot < slots);
        return base + size_t(slot) * stride;
    }
    uint32_t count(int slot) const {
        uint32_t v;
        std::memcpy(&v, record(slot), 4);
        return v;
    }
    void setCount(int slot, uint32_t v) const { std::memcpy(record(slot), &v, 4); }
    uint16_t* indices(int slot) const { return reinterpret_cast<uint16_t*>(record(slot) + 4); }
    uint32_t* pixels(int slot) const {
        return reinterpret_cast<uint32_t*>(record(slot) + 4 + size_t(patchMax) * 2);
    }
};

struct TileFrameInputs {
    TileEncoder* encoder = nullptr;
    const uint8_t* pixels = nullptr;
    size_t bytesPerRow = 0;
    std::vector<int> candidates;

    bool fullRefresh = false;
    uint8_t exactKind = 1;
    uint8_t deepCode = 0;
    int patchMaxDivisor = 16;
    PatchRecords patches;

    bool movingExact = false;
    bool usbFormatScaling = false;
    bool exactTrial = false;
    bool refineOnStill = false;
    // Deep-colour tiles may go 4:2:0 (the frame's switch).
    bool deep420 = true;
    std::atomic<bool> bigChange{false};

    // Residuals: records of `residualStride` bytes per slot, or none.
    uint8_t* residualRecords = nullptr;
    size_t residualStride = 0;
    int residualDx = 0;
    // Whether residuals are sent (on), only measured (shadow) or not formed.
    TileResidual::Mode residualMode = TileResidual::Mode::off;
    bool capByResidual = false;
    double residualFactor = 0;
    double exactForChainFactor = 0;
    // Every how many slots a motion tile without a residual is also tried exact
    // (an anchor for later residual chains); 0 = never.
    int exactForChainInterval = 0;

    // Copies: per slot the shift (0 = no copy), the frame's shift and counts.
    std::vector<int32_t> copyShift;
    std::vector<uint8_t> copySourceKind;
    // Per slot: 1 when the column-mode copy check already put the tile's new rows
    // into the reference.
    std::vector<uint8_t> copyDone;
    // Per slot: 1 when the copy check found every row of the tile equal to its
    // own reference rows. Only copied tiles' reference rows change before the
    // tiles are encoded, so those tiles need no second comparison.
    std::vector<uint8_t> sameAsReference;
    int copyDx = 0;
    int copyDy = 0;
    int copyCount = 0;
    int nearCopies = 0;

    // Per slot: 1 for tiles a sideways shift would have copied (shadow statistics).
    std::vector<uint8_t> hshiftMask;

    std::optional<std::vector<uint8_t>> motionGate;     // per slot
    std::optional<std::vector<uint8_t>> highVelocity;   // per slot
    std::optional<std::vector<uint8_t>> motionRegionMask;  // per tile

    EncoderPool* pool = nullptr;
    int maxWorkers = 0;

    uint8_t* residualRecord(int slot) const {
        assert(slot >= 0 && slot < int(candidates.size()));
        return residualRecords ? residualRecords + size_t(slot) * residualStride : nullptr;
    }
};

// The encoder pool for one frame's (or one second pass's) parallel work, joined
// to its work interval while this lives; no pool when the encoder works alone.
class PoolWorkInterval {
public:
    explicit PoolWorkInterval(const TileEncoder& e);
    ~PoolWorkInterval();
    PoolWorkInterval(const PoolWorkInterval&) = delete;
    PoolWorkInterval& operator=(const PoolWorkInterval&) = delete;
    EncoderPool* pool() const { return pool_; }

private:
    EncoderPool* pool_ = nullptr;
    std::unique_ptr<WorkgroupJoinToken> token_;
    bool joined_ = false;
};

// One band's packet inputs.
struct BandPacketInputs {
    int firstSlot = 0;
    int endSlot = 0;
    bool firstBand = true;
    bool moreBands = false;
    uint8_t flags = 0;
    uint64_t captureTimeNs = 0;
    uint32_t sequence = 0;
    std::optional<TileEncoder::ScreenEntry> screens;
    bool usePoolBuffer = true;
};

struct TileEncoder::Internals {
    static TileState& tileState(TileEncoder& e) { return e.tiles_; }
    static const TileState& tileState(const TileEncoder& e) { return e.tiles_; }
    // Slot t of the arena (one per candidate, at most one per tile).
    static uint8_t* slot(TileEncoder& e, int t) {
        assert(t >= 0 && t < e.cols * e.rows);
        return e.arena_ + size_t(t) * e.slotCap_;
    }
    // Row y of the reference picture.
    static uint8_t* prevRow(TileEncoder& e, int y) {
        assert(y >= 0 && y < e.height);
        return e.prev_.data() + size_t(y) * size_t(e.width) * 4;
    }

    // Per-tile step and the payload encoder.
    static void encodeTile(TileFrameInputs& in, int t);
    static void encodeBands(TileFrameInputs& in, const std::vector<IndexRange>& bands, TileEncoder::Stats& stats,
                            const std::function<void(int band)>& afterBand);
    // Copies and residuals.
    static void findCopies(TileFrameInputs& in, int dx, int dy);
    static void checkAndWriteCopy(TileFrameInputs& in, int t, int dy);
    // With skipCopies, slots the copy check made copies get no residual.
    static void prepareShiftResiduals(TileFrameInputs& in, int dx, bool skipCopies);
    // After a band's tile step: a residual whose source reaches into a tile left
    // of it that did not end exact on the receiver (a 4:2:0 or deferred tile)
    // goes out exact instead. Returns how many did.
    static int keepResidualSourcesExact(TileFrameInputs& in, IndexRange band);
    // Whether findCopies with this shift puts copied rows into the reference
    // while it checks (column mode).
    static bool copyCheckWritesReference(const TileEncoder& e, int dx, int dy);
    // Packet writing.
    static size_t bandPacketSize(TileEncoder& e, const TileFrameInputs& in, const BandPacketInputs& band);
    static TileEncoder::Packet buildBandPacket(TileEncoder& e, const TileFrameInputs& in,
                                               const BandPacketInputs& band, TileEncoder::Stats& stats);
    // The second pass: sweeps the listed tiles into slots, writes their packet.
    static void sweepUnexamined(TileEncoder& e, const std::vector<int>& list, const uint8_t* pixels,
                                size_t bytesPerRow, int rowStep, EncoderPool* pool);
    static int countSecondPassFinds(TileEncoder& e, const std::vector<int>& list, size_t& body);
    static TileEncoder::Packet writeSecondPassPacket(TileEncoder& e, const std::vector<int>& list, size_t body,
                                                     int found, uint64_t stamp);
    // Runs body(i) for i in 0..<count on the pool (or inline under the inline limit).
    static void runIndexed(EncoderPool* pool, int count, const std::function<void(int)>& body);
};

// The encoder's per-tile state, for the frame encode's helpers.
inline TileEncoder::TileState& tiles(TileEncoder& e) { return TileEncoder::Internals::tileState(e); }
inline const TileEncoder::TileState& tiles(const TileEncoder& e) { return TileEncoder::Internals::tileState(e); }

}  // namespace tarnwick
