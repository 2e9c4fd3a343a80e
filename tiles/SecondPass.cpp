// The second pass over the tiles a frame did not examine: samples every
// rowStep-th row of each, and sends the tiles found changed exact in a packet of
// their own.

#include <algorithm>
#include <chrono>
#include <cstring>

#include "tiles/TileEncoderSettings.hpp"
#include "tiles/TileFrameInputs.hpp"
#include "tiles/TilePayload.hpp"

namespace tarnwick {

// Works in three steps that share the slots: the sweep fills slot t for list[t], the count sizes
// the packet from the slot lengths, and the writer copies the payloads out. All three must get the
// same list in the same order. Returns nothing before the first frame, when the examined marks do
// not match the grid, when gated, or when no tile changed.
std::optional<TileEncoder::Packet> TileEncoder::encodeExactTilesParallel(const uint8_t* pixels, size_t bytesPerRow,
                                                                         uint64_t stamp, int minReported, int rowStep,
                                                                         bool gate) {
    const auto serial = serialUse_.enter();
    const int N = cols * rows;
    if (first || int(tiles_.examined.size()) != N) return std::nullopt;
    // A gated call counts in gated but not in runs, and adds no time to ms.
    if (gate && int(reportedTiles.size()) < minReported) {
        secondStats.gated += 1;
        return std::nullopt;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto elapsedMs = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    secondStats.runs += 1;
    std::vector<int> list;
    for (int j = 0; j < N; ++j)
        if (!tiles_.examined[size_t(j)]) list.push_back(j);
    if (list.empty()) {
        secondStats.ms += elapsedMs();
        return std::nullopt;
    }
    secondStats.compared += int(list.size());
    {
        const PoolWorkInterval poolWork(*this);
        Internals::sweepUnexamined(*this, list, pixels, bytesPerRow, rowStep, poolWork.pool());
    }
    // Starts with the header; the count adds the entry head and payload of each changed tile, so
    // the packet is allocated once at its exact size.
    size_t body = TilePacket::headerSize;
    const int found = Internals::countSecondPassFinds(*this, list, body);
    secondStats.found += found;
    std::optional<Packet> packet;
    if (found > 0) packet = Internals::writeSecondPassPacket(*this, list, body, found, stamp);
    secondStats.ms += elapsedMs();
    return packet;
}

// Samples every rowStep-th row of each listed tile (a phase that moves with the
// frame counter); a tile found changed takes its new rows into the reference and
// its exact payload into slot t.
void TileEncoder::Internals::sweepUnexamined(TileEncoder& e, const std::vector<int>& list, const uint8_t* pixels,
                                             size_t bytesPerRow, int rowStep, EncoderPool* pool) {
    // A step below 1 would divide by zero in the phase or never advance the loop, so it samples
    // every row instead.
    const int step = std::max(rowStep, 1);
    // With step 4 and sequence 10, rows 2, 6, 10 and so on are compared. A change that falls
    // between them can be met by a later sequence number with another phase.
    const int phase = int(e.seq % uint32_t(step));
    const uint8_t kind = e.options.deepFormat != 0 ? e.options.deepFormat : TilePacket::kindExact;
    const size_t refBpr = size_t(e.width) * 4;
    // t is a position in the list and picks the slot, while idx is the tile and picks the pixels.
    // Listed tiles are distinct, so parallel runs write to separate slots and separate parts of
    // the reference.
    runIndexed(pool, int(list.size()), [&](int t) {
        const int idx = list[size_t(t)];
        const TileGeometry g = tileGeometry(idx, e.cols, e.tile, e.width, e.height);
        uint8_t* s = slot(e, t);
        // Length 0 means unchanged to both later steps. It is set before the comparison so that an
        // early return leaves no length from earlier use of the slot.
        TileSlot::setLength(s, 0);
        const size_t rowBytes = size_t(g.tw) * 4;
        const uint8_t* cur = pixels + size_t(g.y0) * bytesPerRow + size_t(g.x0) * 4;
        uint8_t* ref = prevRow(e, g.y0) + size_t(g.x0) * 4;
        bool differs = false;
        // A cut-off bottom tile may be shorter than the phase: with 2 rows and phase 3 the
        // sampling starts at row 0, so at least one row is compared.
        for (int r = phase >= g.th ? 0 : phase; r < g.th && !differs; r += step)
            differs = std::memcmp(cur + size_t(r) * bytesPerRow, ref + size_t(r) * refBpr, rowBytes) != 0;
        if (!differs) return;
        // One differing sample row refreshes the whole tile, since rows between the samples may
        // have changed too. The payload is then packed from the reference, so what is sent and
        // what is kept agree.
        for (int r = 0; r < g.th; ++r) std::memcpy(ref + size_t(r) * refBpr, cur + size_t(r) * bytesPerRow, rowBytes);
        uint8_t* payload = s + TileSlot::payloadOffset;
        // The raw pixels are staged in the same slot, rawOffset_ bytes past the payload start, so
        // no worker needs a buffer of its own.
        uint8_t* staging = payload + e.rawOffset_;
        packRows(ref, refBpr, g.tw, g.th, staging);
        const auto c = compressLZ4Raw(staging, rowBytes * size_t(g.th), payload, e.rawOffset_, true);
        TileSlot::setLength(s, uint32_t(c.length));
        s[TileSlot::kindOffset] = kind;
        s[TileSlot::compressedOffset] = c.compressed ? 1 : 0;
        s[TileSlot::refinedOffset] = 0;
        s[TileSlot::flagsOffset] = 0;
        tiles(e).lastFormat[size_t(idx)] = kind;
    });
}

// The tiles found changed, and how far each lies from the nearest tile the
// capture reported (the second pass's statistics).
int TileEncoder::Internals::countSecondPassFinds(TileEncoder& e, const std::vector<int>& list, size_t& body) {
    int found = 0;
    for (size_t t = 0; t < list.size(); ++t) {
        const uint32_t length = TileSlot::length(slot(e, int(t)));
        if (length == 0) continue;
        found += 1;
        // Must match the amount the packet writer advances per entry, or the buffer and its
        // contents would disagree in size.
        body += TilePacket::entryHeadSize + length;
        int nearest = -1;
        const int c = list[t] % e.cols, r = list[t] / e.cols;
        for (int reported : e.reportedTiles) {
            // The distance is the larger of the column and row differences: 3 columns and 1 row
            // apart count as 3.
            const int d = std::max(std::abs(reported % e.cols - c), std::abs(reported / e.cols - r));
            if (nearest < 0 || d < nearest) nearest = d;
        }
        // Buckets hold distances 0 to 1, 2 to 3, 4 to 7, and 8 or more; tiles found while nothing
        // was reported join the last.
        const int bucket = nearest < 0 ? 3 : (nearest < 2 ? 0 : (nearest < 4 ? 1 : (nearest < 8 ? 2 : 3)));
        e.secondStats.near[size_t(bucket)] += 1;
    }
    return found;
}

TileEncoder::Packet TileEncoder::Internals::writeSecondPassPacket(TileEncoder& e, const std::vector<int>& list,
                                                                  size_t body, int found, uint64_t stamp) {
    // body does not include the framing, so the buffer grows by it and the header and entries
    // start after it.
    const size_t framing = e.options.packetType ? TilePacket::framingSize : 0;
    Packet packet;
    packet.bytes.resize(framing + body);
    uint8_t* out = packet.bytes.data();
    if (e.options.packetType) TilePacket::writeFraming(out, body, *e.options.packetType);
    TilePacket::Header header;
    header.flags = uint8_t((e.options.displayP3 ? TilePacket::flagDisplayP3 : 0) |
                           (e.stallDurationMs > e.options.hitchBudgetMs ? TilePacket::flagHitch : 0));
    header.tileSize = uint16_t(e.tile);
    header.width = uint32_t(e.width);
    header.height = uint32_t(e.height);
    header.sequence = e.seq;
    header.captureTimeNs = stamp;
    // Must equal the number of entries written below, which holds because the count skips the same
    // zero-length slots.
    header.entryCount = uint32_t(found);
    TilePacket::writeHeader(out + framing, header);
    size_t at = framing + TilePacket::headerSize;
    for (size_t t = 0; t < list.size(); ++t) {
        const uint8_t* s = slot(e, int(t));
        const uint32_t length = TileSlot::length(s);
        if (length == 0) continue;
        // Entries follow the list, which was built in ascending tile order, whatever order the
        // workers finished in.
        TilePacket::writeEntryHead(out + at, uint32_t(list[t]), e.cols, s[TileSlot::kindOffset],
                                   s[TileSlot::compressedOffset], length);
        std::memcpy(out + at + TilePacket::entryHeadSize, s + TileSlot::payloadOffset, length);
        at += TilePacket::entryHeadSize + length;
    }
    return packet;
}

}  // namespace tarnwick
