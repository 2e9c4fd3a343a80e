// Predicted scroll copies: a packet of copy entries that moves whole tiles of the
// receiver's picture by a predicted number of rows before the next frame is
// captured. The same shift is applied to the reference picture at once.

#include <cstring>

#include "tiles/TileFrameInputs.hpp"

namespace tarnwick {

std::optional<TileEncoder::PredictedCopy> TileEncoder::encodePredictedCopy(int dy, const std::vector<int>& tiles,
                                                                           uint64_t stamp) {
    // Entered before any state is read, since the reference picture, the tile state and the
    // sequence number all change below.
    const auto serial = serialUse_.enter();
    if (options.copyMode < 1 || dy == 0 || first || dy < -32768 || dy > 32767) return std::nullopt;
    const int N = cols * rows;
    std::vector<int> chosen;
    for (int idx : tiles) {
        if (idx < 0 || idx >= N) continue;
        const TileGeometry g = tileGeometry(idx, cols, tile, width, height);
        // `top` is the source row, so a positive dy moves the picture up: a tile at row 128 with
        // dy 64 reads from row 192. Tiles whose source leaves the picture are dropped.
        const int top = g.y0 + dy;
        if (top < 0 || top + g.th > height) continue;
        const int col = idx % cols;
        if (tiles_.lastFormat[size_t((top / tile) * cols + col)] == TilePacket::kindMotion) continue;
        // The source can straddle two tile rows, so its last row is checked too. With 64-row
        // tiles, y0 128 and dy 10, rows 138 to 201 touch tile rows 2 and 3.
        if (tiles_.lastFormat[size_t(((top + g.th - 1) / tile) * cols + col)] == TilePacket::kindMotion) continue;
        chosen.push_back(idx);
    }
    if (chosen.empty()) return std::nullopt;

    // Source kinds, read before any tile state changes.
    std::vector<uint8_t> kinds(chosen.size(), 0);
    for (size_t p = 0; p < chosen.size(); ++p) {
        const TileGeometry g = tileGeometry(chosen[p], cols, tile, width, height);
        const int top = g.y0 + dy;
        const int col = chosen[p] % cols;
        const uint8_t firstKind = tiles_.lastFormat[size_t((top / tile) * cols + col)];
        bool same = true;
        for (int r = top / tile; r <= (top + g.th - 1) / tile; ++r)
            same = same && tiles_.lastFormat[size_t(r * cols + col)] == firstKind;
        // The moved tile keeps an exact kind only when all its source tiles share it; a mixed
        // source gives 0.
        kinds[p] = same && TilePacket::isExactKind(firstKind) ? firstKind : 0;
    }

    // Move the reference: every source is read before any destination is written.
    if (predScratch_.empty()) predScratch_.assign(prev_.size(), 0);
    const size_t rowBytes = size_t(width) * 4;
    // With dy -64 and 64-row tiles, tile row 2 reads row 1 while row 1 is overwritten from row 0.
    // A single pass downwards would smear row 0 over the column.
    for (int pass = 0; pass < 2; ++pass) {
        for (int idx : chosen) {
            const TileGeometry g = tileGeometry(idx, cols, tile, width, height);
            for (int r = 0; r < g.th; ++r) {
                const size_t destination = size_t(g.y0 + r) * rowBytes + size_t(g.x0) * 4;
                if (pass == 0)
                    std::memcpy(predScratch_.data() + destination,
                                prev_.data() + size_t(g.y0 + dy + r) * rowBytes + size_t(g.x0) * 4, size_t(g.tw) * 4);
                else
                    std::memcpy(prev_.data() + destination, predScratch_.data() + destination, size_t(g.tw) * 4);
            }
        }
    }
    for (size_t p = 0; p < chosen.size(); ++p) {
        const size_t i = size_t(chosen[p]);
        // Shifts a 1 into a three-bit history, newest in bit 0: 5 (101) becomes 3 (011).
        tiles_.history[i] = uint8_t(((tiles_.history[i] * 2) & 6) | 1);
        tiles_.still[i] = 0;
        tiles_.lastFormat[i] = kinds[p];
    }

    const size_t framing = options.packetType ? TilePacket::framingSize : 0;
    const size_t body = TilePacket::headerSize + TilePacket::copyEntrySize * chosen.size();
    PredictedCopy result;
    result.tiles = int(chosen.size());
    result.packet.bytes.resize(framing + body);
    uint8_t* out = result.packet.bytes.data();
    if (options.packetType) TilePacket::writeFraming(out, body, *options.packetType);
    TilePacket::Header header;
    header.flags = uint8_t((options.displayP3 ? TilePacket::flagDisplayP3 : 0) | (stallDurationMs > options.hitchBudgetMs ? TilePacket::flagHitch : 0));
    header.tileSize = uint16_t(tile);
    header.width = uint32_t(width);
    header.height = uint32_t(height);
    // Uses the current number; `seq` advances only after the packet is built, so the early returns
    // leave no gap.
    header.sequence = seq;
    header.captureTimeNs = stamp;
    header.entryCount = uint32_t(chosen.size());
    TilePacket::writeHeader(out + framing, header);
    uint8_t* at = out + framing + TilePacket::headerSize;
    for (int idx : chosen) {
        // The same tiles and dy as in the reference move above. If they differed, the receiver's
        // picture would drift from prev_.
        TilePacket::writeCopyEntry(at, uint32_t(idx), cols, 0, dy);
        at += TilePacket::copyEntrySize;
    }
    seq += 1;
    lastCopyTiles.clear();
    lastCopyDy = 0;
    return result;
}

}  // namespace tarnwick
