// Packet assembly: sizes a frame's (or band's) packet, takes a buffer, writes the
// header and the entries (screens, copies, tiles, patches) and counts them.
// Large bands write their tile entries in parallel slices at precomputed offsets.

#include <algorithm>
#include <chrono>
#include <cstring>

#include "tiles/TileEncoderSettings.hpp"
#include "tiles/TileFrameInputs.hpp"

namespace tarnwick {

namespace {

// Writes the entries of positions [start, end) from offset `at`, counting them.
TileEncoder::Stats writeEntrySlice(TileEncoder& e, const TileFrameInputs& in, int start, int end, uint8_t* base,
                                   size_t at) {
    // The counts go into a local that is returned by value, so slices running on several threads
    // never write to a shared counter. The caller merges them afterwards.
    TileEncoder::Stats stats;
    stats.cpuStart = stats.cpuEnd = -1;
    for (int i = start; i < end; ++i) {
        const uint8_t* s = TileEncoder::Internals::slot(e, i);
        // Length 0 means this position has no entry. bandPacketSize and the offset pass of
        // writeTileEntries make the same test; all three must agree, or the packet is sized
        // wrongly and neighbouring slices overwrite each other.
        const uint32_t length = TileSlot::length(s);
        if (length == 0) continue;
        // Slots are numbered by position in the candidate list, while the packet names a tile by
        // its grid index. Nearly every lookup below depends on not mixing the two.
        const int idx = in.candidates[size_t(i)];
        const uint8_t kind = s[TileSlot::kindOffset];
        const uint8_t flags = s[TileSlot::flagsOffset];
        TilePacket::writeEntryHead(base + at, uint32_t(idx), e.cols, kind, s[TileSlot::compressedOffset], length);
        const uint8_t* payload = s + TileSlot::payloadOffset;
        // A payload in staging lies rawOffset() bytes further on than one stored directly in the
        // slot.
        if (flags & TileSlot::flagInStaging) payload += e.rawOffset();
        std::memcpy(base + at + TilePacket::entryHeadSize, payload, length);
        at += TilePacket::entryHeadSize + length;

        const TileGeometry g = tileGeometry(idx, e.cols, e.tile, e.width, e.height);
        stats.tiles += 1;
        if (kind == TilePacket::kindMotion) {
            stats.nv12 += 1;
            // Size of the tile before compression: 3/2 bytes per pixel for motion tiles, 4 for the
            // others. A 64 by 64 tile counts 6144 or 16384 bytes.
            stats.rawBytes += int64_t(g.tw) * g.th * 3 / 2;
        } else {
            stats.bgra += 1;
            stats.rawBytes += int64_t(g.tw) * g.th * 4;
        }
        if (s[TileSlot::refinedOffset]) stats.refined += 1;
        if (flags & TileSlot::flagMoving) stats.moving += 1;
        if (flags & TileSlot::flagTrial) stats.trials += 1;
        if (flags & TileSlot::flagInStaging) stats.payloadInPlace += 1;
        // The mask may be empty, so that is tested before it is indexed by position. A masked tile
        // with a 900-byte payload adds 896.
        if (!in.hshiftMask.empty() && in.hshiftMask[size_t(i)]) stats.hshiftSavedBytes += int64_t(length) - 4;
    }
    // The residual counts take their own passes over the positions and do not look at the slot
    // length, so a record counts even where no entry was written.
    if (in.residualRecords) {
        for (int i = start; i < end; ++i) {
            const uint8_t* record = in.residualRecord(i);
            if (ResidualRecord::u32(record, ResidualRecord::residualLength) == 0) continue;
            if (record[ResidualRecord::chosen]) stats.residualTiles += 1;
            stats.residualTodayBytes += ResidualRecord::u32(record, ResidualRecord::tileLength);
            stats.residualBytes += ResidualRecord::u32(record, ResidualRecord::chosenLength);
            // One raw tile is enough to mark the whole slice's sum; nothing here clears the flag
            // again.
            if (record[ResidualRecord::tileRaw]) stats.residualTodayBytesBounded = true;
        }
        for (int i = start; i < end; ++i) {
            // This length is tested on its own, in a separate loop, because a record skipped above
            // for having no residual can still count here.
            const uint32_t chain = ResidualRecord::u32(in.residualRecord(i), ResidualRecord::exactForChainLength);
            if (chain == 0) continue;
            stats.exactForChainTiles += 1;
            stats.exactForChainBytes += chain;
        }
        if (e.options.measureResidualStages) {
            for (int i = start; i < end; ++i) {
                const uint8_t* record = in.residualRecord(i);
                // The records hold nanoseconds: 2,500,000 adds 2.5 ms. These are sums over tiles,
                // so with parallel work they can exceed the time that really passed.
                stats.todayLZ4Ms += double(ResidualRecord::u64(record, ResidualRecord::tileLZ4Ns)) / 1e6;
                stats.residualLZ4Ms += double(ResidualRecord::u64(record, ResidualRecord::residualLZ4Ns)) / 1e6;
                stats.residualSelectionMs += double(ResidualRecord::u64(record, ResidualRecord::choiceNs)) / 1e6;
            }
        }
    }
    return stats;
}

}  // namespace

// Works out the packet's size before a byte is written. Each term mirrors one step of
// BandPacketWriter, which writes without bounds checks, so a new kind of entry must be added both
// here and there.
size_t TileEncoder::Internals::bandPacketSize(TileEncoder& e, const TileFrameInputs& in,
                                              const BandPacketInputs& band) {
    size_t size = TilePacket::headerSize + (e.options.packetType ? TilePacket::framingSize : 0);
    if (band.firstBand) {
        if (band.screens) size += TilePacket::screensEntrySize;
        // Room is reserved by copyCount, but writeLeadingEntries writes one entry per nonzero
        // copyShift element, so the two numbers must match.
        size += TilePacket::copyEntrySize * size_t(in.copyCount);
    }
    for (int t = band.firstSlot; t < band.endSlot; ++t) {
        const uint32_t length = TileSlot::length(slot(e, t));
        if (length) size += TilePacket::entryHeadSize + length;
        // Independent of the tile entry above: a slot can add a tile entry, a patch entry, both or
        // neither.
        if (in.patches) {
            const uint32_t n = in.patches.count(t);
            if (n) size += TilePacket::patchEntrySize(n);
        }
    }
    return size;
}

namespace {

// Writes one band's packet: the buffer, the framing, the leading entries of the
// frame (screens and copies, first band only), the tile entries, the patches
// and finally the header with the entry count.
struct BandPacketWriter {
    // The inputs and the statistics are held by reference, so a writer must not outlive the call
    // that made it.
    TileEncoder& e;
    const TileFrameInputs& in;
    const BandPacketInputs& band;
    TileEncoder::Stats& stats;
    uint8_t* out = nullptr;
    // Offset of the next byte to write, counted from `out`. Each step starts where the previous
    // one left it.
    size_t at = 0;
    // Kept apart from `at` because the header's place is reserved at the start but filled in last.
    size_t headerAt = 0;
    uint32_t entries = 0;

    TileEncoder::Packet takeBuffer(size_t size);
    void writeLeadingEntries();
    void writeTileEntries();
    void writePatchEntries();
    void writeHeader();
};

// Afterwards `out` points into memory owned by the returned packet, so `bytes` must not be resized
// while the writer is still in use.
TileEncoder::Packet BandPacketWriter::takeBuffer(size_t size) {
    TileEncoder::Packet packet;
    if (band.usePoolBuffer && e.options.packetPool) {
        auto buffer = e.options.packetPool->take(size);
        // Only a new allocation counts as fresh; a buffer reused from the pool does not.
        if (buffer.fresh) stats.assembleFresh += 1;
        packet.pooled = std::make_shared<PooledPacket>(e.options.packetPool, buffer, size);
        out = packet.pooled->data();
    } else {
        stats.assembleFresh += 1;
        packet.bytes.resize(size);
        out = packet.bytes.data();
    }
    if (e.options.packetType) {
        // The framing is given the size of what follows it, not of the whole buffer.
        TilePacket::writeFraming(out, size - TilePacket::framingSize, *e.options.packetType);
        at = TilePacket::framingSize;
    }
    headerAt = at;
    at += TilePacket::headerSize;
    return packet;
}

void BandPacketWriter::writeLeadingEntries() {
    if (!band.firstBand) return;
    if (band.screens) {
        TilePacket::writeScreensEntry(out + at, band.screens->save, band.screens->restore);
        at += TilePacket::screensEntrySize;
        entries += 1;
        stats.screens = 1;
    }
    if (in.copyCount <= 0) return;
    for (size_t p = 0; p < in.copyShift.size(); ++p) {
        // copyShift runs parallel to the candidates and serves only as a yes or no here; every
        // entry carries the same copyDx and copyDy.
        if (in.copyShift[p] == 0) continue;
        TilePacket::writeCopyEntry(out + at, uint32_t(in.candidates[p]), e.cols, in.copyDx, in.copyDy);
        at += TilePacket::copyEntrySize;
        entries += 1;
    }
    stats.copies += in.copyCount;
    stats.copyDx = in.copyDx;
    stats.copyDy = in.copyDy;
    stats.nearCopies = in.nearCopies;
}

// Offsets first, then slices of entries (in parallel for large bands, one
// slice per thread that writes: the pool's workers and the caller).
void BandPacketWriter::writeTileEntries() {
    const int n = band.endSlot - band.firstSlot;
    // Holds the start of each slot's entry plus the end of the last. With `at` = 40 and entries of
    // 10, 0 and 30 bytes, the offsets are 40, 50, 50 and 80. The max keeps a negative slot count
    // from becoming a huge size.
    std::vector<size_t> offsets(size_t(std::max(n, 0)) + 1);
    size_t w = at;
    int withPayload = 0;
    for (int i = 0; i < n; ++i) {
        offsets[size_t(i)] = w;
        const uint32_t length = TileSlot::length(TileEncoder::Internals::slot(e, band.firstSlot + i));
        if (length) {
            w += TilePacket::entryHeadSize + length;
            entries += 1;
            withPayload += 1;
        }
    }
    offsets[size_t(n)] = w;
    std::vector<IndexRange> chunks;
    EncoderPool* pool = in.pool;
    // Waking workers pays only when there are many payloads to copy; a band of
    // mostly unchanged tiles is written on the calling thread.
    if (n > 128 && withPayload > 128 && e.options.parallelAssemble) {
        // A positive maxWorkers decides alone. Otherwise a pool gives its workers plus the caller,
        // capped by the processors: 7 workers on 6 processors make 6 parts. Without a pool it is
        // at least 2.
        const int parts = in.maxWorkers > 0 ? in.maxWorkers
                                            : (pool ? std::min(pool->workers() + 1, activeProcessorCount())
                                                    : std::max(activeProcessorCount(), 2));
        chunks = splitIntoChunks(n, parts);
    } else if (n > 0) {
        chunks.push_back({0, n});
    }
    std::vector<TileEncoder::Stats> chunkStats(chunks.size());
    const auto writeChunk = [&](int k) {
        const IndexRange c = chunks[size_t(k)];
        // Chunks count from 0 within the band, so slots need firstSlot added while offsets do not.
        chunkStats[size_t(k)] = writeEntrySlice(e, in, band.firstSlot + c.start, band.firstSlot + c.end, out,
                                                offsets[size_t(c.start)]);
    };
    if (chunks.size() > 1) {
        stats.assembleSlices += int(chunks.size());
        TileEncoder::Internals::runIndexed(pool, int(chunks.size()), writeChunk);
    } else if (chunks.size() == 1) {
        writeChunk(0);
    }
    // Each chunk filled its own element, so merging needs no lock, but it must wait until every
    // chunk has finished.
    for (const auto& c : chunkStats) stats.merge(c);
    at = w;
}

void BandPacketWriter::writePatchEntries() {
    if (!in.patches) return;
    for (int t = band.firstSlot; t < band.endSlot; ++t) {
        const uint32_t count = in.patches.count(t);
        if (count == 0) continue;
        const int idx = in.candidates[size_t(t)];
        // The payload is 4 bytes of prefix, then 2 bytes of index and 4 of colour per pixel: 10
        // pixels give 64 bytes.
        TilePacket::writeEntryHead(out + at, uint32_t(idx), e.cols, TilePacket::kindPatch, 0, 6 * count + 4);
        uint8_t* p = out + at + TilePacket::entryHeadSize;
        p[0] = in.exactKind;
        p[1] = 0;
        // The count is stored in 16 bits, so a tile's patch must not exceed 65535 pixels.
        TilePacket::putU16(p + 2, uint16_t(count));
        p += 4;
        const uint16_t* indices = in.patches.indices(t);
        for (uint32_t j = 0; j < count; ++j, p += 2) TilePacket::putU16(p, indices[j]);
        const uint32_t* pixels = in.patches.pixels(t);
        // The index loop has moved `p` to the first pixel. There is no padding: 3 indices put the
        // pixels 10 bytes into the payload, so they are copied as bytes rather than stored as
        // 32-bit words.
        std::memcpy(p, pixels, size_t(count) * 4);
        // Clears the top two bits of each pixel's fourth byte, turning 0xFF into 0x3F. This
        // changes the packet's copy, not the patch source.
        if (in.deepCode != 0)
            for (uint32_t j = 0; j < count; ++j) p[4 * j + 3] &= 0x3F;
        at += TilePacket::patchEntrySize(count);
        entries += 1;
        stats.patches += 1;
        stats.patchPixels += int(count);
        stats.patchBytes += int64_t(TilePacket::patchEntrySize(count));
    }
}

void BandPacketWriter::writeHeader() {
    TilePacket::Header header;
    header.flags = uint8_t(band.flags | (band.moreBands ? TilePacket::flagMoreBands : 0));
    header.tileSize = uint16_t(e.tile);
    header.width = uint32_t(e.width);
    header.height = uint32_t(e.height);
    header.sequence = band.sequence;
    header.captureTimeNs = band.captureTimeNs;
    // The count is final only after the tile and patch entries, which is why the header comes
    // last.
    header.entryCount = entries;
    TilePacket::writeHeader(out + headerAt, header);
}

}  // namespace

TileEncoder::Packet TileEncoder::Internals::buildBandPacket(TileEncoder& e, const TileFrameInputs& in,
                                                           const BandPacketInputs& band, TileEncoder::Stats& stats) {
    BandPacketWriter writer{e, in, band, stats};
    // The order of these calls matters: takeBuffer sets `out` and `at`, and the writers then
    // advance `at` in the order the entries appear in the packet.
    TileEncoder::Packet packet = writer.takeBuffer(bandPacketSize(e, in, band));
    writer.writeLeadingEntries();
    writer.writeTileEntries();
    writer.writePatchEntries();
    writer.writeHeader();
    return packet;
}

}  // namespace tarnwick
