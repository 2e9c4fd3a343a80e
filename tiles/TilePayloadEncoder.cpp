/*
 * Turns one tile decision into a filled slot: a header, and payload bytes that lie either at the
 * payload offset or further on in staging. Pixels are read from the encoder's reference rows, so
 * those must already hold the tile to send. The residual is compressed first because its length
 * can cap the tile's own compression; then the tile is staged, and the residual, an exact tile or
 * a patch may replace it. The header is written last, once the winner is known. The fallback entry
 * point rewrites a slot as a plain exact tile.
 */
#include "tiles/TilePayloadEncoder.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "tiles/ConversionTables.hpp"
#include "tiles/TilePayload.hpp"
#include "tiles/TileBands.hpp"

namespace tarnwick {

namespace {

// The outcome of one compression. With inStaging the bytes are still at the staging offset, not at
// payload. With lost there are no usable bytes, and length is only a lower bound.
struct Staged {
    size_t length = 0;
    bool compressed = false;
    bool inStaging = false;
    bool lost = false;
};

// Stages the tile's reference rows (exact) or their 4:2:0 form (motion) and
// compresses them: capped LZ4 when `cap` is in (0, n - 1), else compress-or-copy.
Staged stageAndCompress(TileFrameInputs& in, const TilePayloadRequest& r, bool motion, size_t cap) {
    TileEncoder& e = *in.encoder;
    uint8_t* slot = TileEncoder::Internals::slot(e, r.slot);
    uint8_t* payload = slot + TileSlot::payloadOffset;
    uint8_t* staging = payload + e.rawOffset();
    const auto& g = r.geometry;
    const size_t refBpr = size_t(e.width) * 4;
    const uint8_t* ref = TileEncoder::Internals::prevRow(e, g.y0) + size_t(g.x0) * 4;
    size_t n;
    if (!motion) {
        packRows(ref, refBpr, g.tw, g.th, staging);
        n = size_t(g.tw) * size_t(g.th) * 4;
    } else {
        n = yuv420Size(g.tw, g.th);
        if (in.deepCode != 0) {
            // The payload area serves as a temporary for the 8-bit rows; the compression below
            // then overwrites it.
            convertDeepRowsTo8Bit(ref, refBpr, payload, size_t(g.tw) * 4, g.tw, g.th, in.deepCode);
            convertBGRATo420(payload, size_t(g.tw) * 4, g.tw, g.th, staging);
        } else {
            convertBGRATo420(ref, refBpr, g.tw, g.th, staging);
        }
    }
    Staged s;
    if (cap > 0 && cap + 1 < n) {
        const size_t c = lz4CompressBounded(staging, n, payload, cap);
        if (c == 0) {
            // The block needs more than cap bytes, so cap + 1 is the least it can be. That is
            // enough for the photo test: with 4096 raw bytes and a cap of 2048, twice 2049 is
            // 4098, which is over 4096.
            s.length = cap + 1;
            s.lost = true;
            return s;
        }
        s.length = c;
        s.compressed = true;
        return s;
    }
    const size_t c = lz4CompressBounded(staging, n, payload, e.rawOffset());
    if (c == 0 || c >= n) {
        s.length = n;
        // Rows that do not shrink can stay where they were staged, which saves a copy; the caller
        // must then set flagInStaging in the slot header.
        if (e.options.payloadInPlace) s.inStaging = true;
        else std::memcpy(payload, staging, n);
        return s;
    }
    s.length = c;
    s.compressed = true;
    return s;
}

void writeSlotHeader(uint8_t* slot, uint32_t length, uint8_t kind, bool compressed, bool refined, uint8_t flags) {
    TileSlot::setLength(slot, length);
    slot[TileSlot::kindOffset] = kind;
    slot[TileSlot::compressedOffset] = compressed ? 1 : 0;
    slot[TileSlot::refinedOffset] = refined ? 1 : 0;
    slot[TileSlot::flagsOffset] = flags;
}

// The payload of one tile: its residual compressed, the tile staged and
// compressed (with the photo test), the smaller of the two chosen, an exact tile
// for the residual chain, a large patch, and the slot header.
struct PayloadStep {
    using Time = std::chrono::steady_clock::time_point;

    // Members are initialised in the order declared here. The values of e, slot and record feed
    // later members, so moving them down would make those read uninitialised data.
    TileFrameInputs& in;
    const TilePayloadRequest& r;
    TileEncoder& e;
    uint8_t* slot;
    uint8_t* payload;
    size_t exactBytes;
    uint8_t* record;
    bool timed;

    uint32_t residualRaw = 0;
    size_t residualLen = 0;
    bool residualCompressed = false;
    const uint8_t* residualBytes = nullptr;
    bool motion = false;
    Staged s;
    uint8_t kind = 0;
    uint8_t flags = 0;

    PayloadStep(TileFrameInputs& frame, const TilePayloadRequest& request)
        : in(frame), r(request), e(*frame.encoder), slot(TileEncoder::Internals::slot(e, request.slot)),
          payload(slot + TileSlot::payloadOffset),
          exactBytes(size_t(request.geometry.tw) * size_t(request.geometry.th) * 4),
          record(frame.residualRecord(request.slot)), timed(record != nullptr && e.options.measureResidualStages),
          residualRaw(record ? ResidualRecord::u32(record, ResidualRecord::residualLength) : 0), motion(request.motion) {}

    Time now() const { return timed ? std::chrono::steady_clock::now() : Time{}; }
    uint64_t nanosSince(Time t) const {
        return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now() - t).count());
    }
    // The size above which the tile's own compression is given up, or 0 for no cap. The larger
    // bound applies so that a trial can still be measured against half its raw size: with 4096 raw
    // bytes and a residual of 900 the cap is 2048, not 899. A 4:2:0 tile under a positive residual
    // factor gets no cap, because the choice then needs its real length.
    size_t capFor(bool trial, bool asMotion) const {
        size_t cap = trial ? exactBytes / 2 : 0;
        if (in.capByResidual && residualLen > 0) cap = std::max(cap, residualLen - 1);
        const bool capped = (!asMotion || in.residualFactor <= 0) && residualLen > 0;
        return capped ? cap : 0;
    }

    void compressResidual();
    void stageTile();
    void chooseResidual();
    void tryExactForChain();
    bool takeLargePatch();
};

// The prepared residual, compressed into per-thread scratch.
void PayloadStep::compressResidual() {
    if (residualRaw == 0) return;
    const Time start = now();
    const size_t capacity = residualRaw + residualRaw / 255 + 64;
    uint8_t* scratch = perThreadScratch(capacity);
    if (in.residualFactor > 0) {
        const auto c = compressLZ4Raw(record + ResidualRecord::data, residualRaw, scratch, capacity, true);
        residualLen = c.length;
        residualCompressed = c.compressed;
    } else {
        // Without a factor the residual must come out smaller than the raw tile. Otherwise its
        // length is 0, which takes it out of the choice and also lifts the tile's cap.
        const size_t c = lz4CompressBounded(record + ResidualRecord::data, residualRaw, scratch, exactBytes - 1);
        residualLen = c;
        residualCompressed = c > 0;
    }
    // This points into per-thread scratch, so chooseResidual must use it on the same thread before
    // the scratch is requested again. tryExactForChain does request it, but only when there is no
    // residual.
    residualBytes = scratch;
    if (timed) ResidualRecord::setU64(record, ResidualRecord::residualLZ4Ns, nanosSince(start));
}

// Stage and compress; an exact trial that compresses poorly is a photo and goes
// 4:2:0 (and stays so for a while).
void PayloadStep::stageTile() {
    const Time start = now();
    s = stageAndCompress(in, r, motion, capFor(r.trial, motion));
    if (r.trial && !motion && 2 * s.length > exactBytes && r.largeRegion) {
        // The low three index bits add 0 to 7, so neighbouring tiles in a row get different
        // values: index 8 adds 0, index 15 adds 7.
        tiles(e).photo[size_t(r.index)] = uint8_t(e.options.photoMemory + (r.index & 7));
        motion = true;
        s = stageAndCompress(in, r, true, capFor(false, true));
    }
    kind = motion ? TilePacket::kindMotion : (in.deepCode != 0 ? in.deepCode : TilePacket::kindExact);
    tiles(e).lastFormat[size_t(r.index)] = kind;
    flags = uint8_t((r.moving || motion ? TileSlot::flagMoving : 0) | (r.trial ? TileSlot::flagTrial : 0));
    if (timed) ResidualRecord::setU64(record, ResidualRecord::tileLZ4Ns, nanosSince(start));
}

// The residual replaces the tile when it is smaller (or, for a 4:2:0 tile,
// within the residual factor of it).
void PayloadStep::chooseResidual() {
    if (!record) return;
    const Time start = now();
    ResidualRecord::setU32(record, ResidualRecord::tileLength, uint32_t(s.length));
    record[ResidualRecord::tileRaw] = s.compressed ? 0 : 1;
    ResidualRecord::setU32(record, ResidualRecord::chosenLength, uint32_t(s.length));
    record[ResidualRecord::chosen] = 0;
    // A tile that is raw or lost gives way to any residual. With a factor of 1.5, a compressed
    // 4:2:0 tile of 1000 bytes also loses to a residual of up to 1500 bytes.
    const bool wins = residualLen > 0 &&
                      (!s.compressed || residualLen < s.length ||
                       (motion && in.residualFactor > 0 && in.residualFactor * double(s.length) >= double(residualLen)));
    if (wins) {
        record[ResidualRecord::chosen] = 1;
        ResidualRecord::setU32(record, ResidualRecord::chosenLength, uint32_t(residualLen));
        // In other modes the record still notes that the residual won, but the slot keeps the
        // tile's own payload.
        if (in.residualMode == TileResidual::Mode::on) {
            std::memcpy(payload, residualBytes, residualLen);
            s.length = residualLen;
            s.compressed = residualCompressed;
            s.inStaging = false;
            s.lost = false;
            kind = TilePacket::kindResidual;
            // A residual stands for exact pixels, so the tile is remembered under its exact kind:
            // the deep code, or 1 when that is 0.
            tiles(e).lastFormat[size_t(r.index)] = std::max<uint8_t>(in.deepCode, 1);
        }
    }
    if (timed) ResidualRecord::setU64(record, ResidualRecord::choiceNs, nanosSince(start));
}

// Exact for chain: a motion tile without a residual may go exact so that the
// next frames can take it as a residual source.
void PayloadStep::tryExactForChain() {
    const int interval = in.exactForChainInterval;
    // The slot number picks the tiles that pay for this second compression: with an interval of 4,
    // slots 0, 4, 8 and so on.
    if (!(record && residualRaw == 0 && kind == TilePacket::kindMotion && interval >= 1 &&
          (interval == 1 || r.slot % interval == 0)))
        return;
    const auto& g = r.geometry;
    const auto chainStart = std::chrono::steady_clock::now();
    if (s.lost) s = stageAndCompress(in, r, motion, 0);
    const size_t rawOffset = e.rawOffset();
    uint8_t* scratch = perThreadScratch(exactBytes + rawOffset);
    const size_t refBpr = size_t(e.width) * 4;
    packRows(TileEncoder::Internals::prevRow(e, g.y0) + size_t(g.x0) * 4, refBpr, g.tw, g.th, scratch);
    // The raw rows already sit at the start of scratch, so no raw copy is needed and exactBytesAt
    // can point there when LZ4 does not shrink them.
    const auto exact = compressLZ4Raw(scratch, exactBytes, scratch + exactBytes, rawOffset, false);
    const uint8_t* exactBytesAt = exact.compressed ? scratch + exactBytes : scratch;
    if (in.exactForChainFactor * double(s.length) >= double(exact.length)) {
        ResidualRecord::setU32(record, ResidualRecord::exactForChainLength, uint32_t(exact.length));
        ResidualRecord::setU32(record, ResidualRecord::chosenLength, uint32_t(exact.length));
        if (in.residualMode == TileResidual::Mode::on) {
            std::memcpy(payload, exactBytesAt, exact.length);
            s.length = exact.length;
            s.compressed = exact.compressed;
            s.inStaging = false;
            kind = in.exactKind;
            tiles(e).lastFormat[size_t(r.index)] = in.exactKind;
        }
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - chainStart);
    ResidualRecord::setU64(record, ResidualRecord::exactForChainNs, uint64_t(std::max<int64_t>(ns.count(), 1)));
}

// A large patch that beats the encoded entry replaces it.
bool PayloadStep::takeLargePatch() {
    // Only an exact entry is replaced, as a patch carries exact pixels too. A patch of 65 pixels
    // takes 404 bytes, so with the 10-byte head counted the payload must be at least 395 bytes
    // long to lose. A count of -1 or 0 fails the first test.
    if (!(r.patchAllowed && in.patches && r.patchCount >= 65 && kind == in.exactKind &&
          TilePacket::patchEntrySize(size_t(r.patchCount)) < s.length + TilePacket::entryHeadSize))
        return false;
    in.patches.setCount(r.slot, uint32_t(r.patchCount));
    tiles(e).lastFormat[size_t(r.index)] = in.exactKind;
    // Kind 0 and length 0 mark the slot as holding no encoded entry; the count set above stands
    // for the tile instead.
    writeSlotHeader(slot, 0, 0, false, false, flags);
    return true;
}

}  // namespace

void encodeTilePayload(TileFrameInputs& in, const TilePayloadRequest& r) {
    PayloadStep step(in, r);
    step.compressResidual();
    step.stageTile();
    step.chooseResidual();
    step.tryExactForChain();
    // A capped compression that lost and was not replaced by the residual must
    // still carry the tile's real bytes.
    if (step.s.lost) step.s = stageAndCompress(in, r, step.motion, 0);
    if (step.takeLargePatch()) return;
    if (step.s.inStaging) step.flags |= TileSlot::flagInStaging;
    writeSlotHeader(step.slot, uint32_t(step.s.length), step.kind, step.s.compressed, r.refined, step.flags);
}

void encodeTileExactFallback(TileFrameInputs& in, int slot) {
    TilePayloadRequest r;
    r.slot = slot;
    r.index = in.candidates[size_t(slot)];
    r.geometry = tileGeometry(r.index, in.encoder->cols, in.encoder->tile, in.encoder->width, in.encoder->height);
    uint8_t* s = TileEncoder::Internals::slot(*in.encoder, slot);
    // The flags have to be read before writeSlotHeader replaces them; moving is the one flag
    // carried over.
    const bool moving = (s[TileSlot::flagsOffset] & TileSlot::flagMoving) != 0;
    Staged staged = stageAndCompress(in, r, false, 0);
    const uint8_t flags = uint8_t((moving ? TileSlot::flagMoving : 0) | (staged.inStaging ? TileSlot::flagInStaging : 0));
    writeSlotHeader(s, uint32_t(staged.length), in.exactKind, staged.compressed, false, flags);
    tiles(*in.encoder).lastFormat[size_t(r.index)] = in.exactKind;
    // Keeps the record in step with the slot, which no longer holds a residual.
    if (uint8_t* record = in.residualRecord(slot)) {
        record[ResidualRecord::chosen] = 0;
        ResidualRecord::setU32(record, ResidualRecord::chosenLength, uint32_t(staged.length));
    }
}

}  // namespace tarnwick
