// Residuals of a sideways shift: for each candidate whose moved source is exact
// on the receiver, the difference between the tile and the pixels the receiver
// holds under its moved rectangle when it applies the entry.

#include <algorithm>
#include <cstring>
#include <vector>

#include "tiles/TileFrameInputs.hpp"
#include "tiles/TilePayload.hpp"
#include "tiles/TilePayloadEncoder.hpp"

namespace tarnwick {

namespace {

// The pixels the receiver will hold under the tile's rectangle moved to `sx`
// when it applies the residual. Entries take effect in packet order and tile
// entries go out in ascending tile order, so a candidate tile left of this one
// in its row already holds the new frame (the band runner makes sure it does, or
// sends this tile exact); the tile itself and every other tile still hold the
// reference. Moved right (sx >= x0) the source is the reference itself; moved
// left it is pieced together per row in a per-thread block.
const uint8_t* residualSource(const TileFrameInputs& in, const TileGeometry& g, int sx, size_t& sourceBytesPerRow) {
    const TileEncoder& e = *in.encoder;
    const size_t refBpr = size_t(e.width) * 4;
    const uint8_t* moved = e.reference() + size_t(g.y0) * refBpr + size_t(sx) * 4;
    sourceBytesPerRow = refBpr;
    if (sx >= g.x0) return moved;
    const int row = g.y0 / e.tile;
    bool anyNew = false;
    for (int c = sx / e.tile; c < g.x0 / e.tile; ++c) anyNew = anyNew || tiles(e).examined[size_t(row * e.cols + c)] != 0;
    if (!anyNew) return moved;
    const size_t rowBytes = size_t(g.tw) * 4;
    thread_local std::vector<uint8_t> block;
    block.resize(rowBytes * size_t(g.th));
    for (int r = 0; r < g.th; ++r) {
        uint8_t* out = block.data() + size_t(r) * rowBytes;
        const size_t y = size_t(g.y0 + r);
        for (int x = sx; x < sx + g.tw;) {
            const int column = x / e.tile;
            const int end = column < g.x0 / e.tile ? std::min((column + 1) * e.tile, sx + g.tw) : sx + g.tw;
            const bool fresh = column < g.x0 / e.tile && tiles(e).examined[size_t(row * e.cols + column)] != 0;
            const uint8_t* from = fresh ? in.pixels + y * in.bytesPerRow : e.reference() + y * refBpr;
            std::memcpy(out + size_t(x - sx) * 4, from + size_t(x) * 4, size_t(end - x) * 4);
            x = end;
        }
    }
    sourceBytesPerRow = rowBytes;
    return block.data();
}

void prepareShiftResidual(TileFrameInputs& in, int item, int dx) {
    TileEncoder& e = *in.encoder;
    uint8_t* record = in.residualRecord(item);
    ResidualRecord::setU32(record, ResidualRecord::residualLength, 0);
    record[ResidualRecord::exactSource] = 0;
    const int idx = in.candidates[size_t(item)];
    const TileGeometry g = tileGeometry(idx, e.cols, e.tile, e.width, e.height);
    const int sx = g.x0 + dx;
    if (sx < 0 || sx + g.tw > e.width) return;
    const int row = g.y0 / e.tile;
    const int lastRow = (g.y0 + g.th - 1) / e.tile;
    if (lastRow >= e.rows) return;
    const uint8_t baseKind = std::max<uint8_t>(in.exactKind, 1);
    const uint8_t firstKind = tiles(e).lastFormat[size_t(row * e.cols + sx / e.tile)];
    if (!TilePacket::isExactKind(firstKind)) return;
    for (int r = row; r <= lastRow; ++r)
        for (int c = sx / e.tile; c <= (sx + g.tw - 1) / e.tile; ++c)
            if (tiles(e).lastFormat[size_t(r * e.cols + c)] != firstKind) return;
    if (firstKind != baseKind) return;
    record[ResidualRecord::exactSource] = 1;

    const size_t refBpr = size_t(e.width) * 4;
    const size_t rowBytes = size_t(g.tw) * 4;
    const uint8_t* cur = in.pixels + size_t(g.y0) * in.bytesPerRow + size_t(g.x0) * 4;
    const uint8_t* own = e.reference() + size_t(g.y0) * refBpr + size_t(g.x0) * 4;
    if (!in.sameAsReference.empty() && in.sameAsReference[size_t(item)] != 0) return;
    bool changed = false;
    for (int r = 0; r < g.th && !changed; ++r)
        changed = std::memcmp(cur + size_t(r) * in.bytesPerRow, own + size_t(r) * refBpr, rowBytes) != 0;
    if (!changed) return;

    uint8_t* header = record + ResidualRecord::data;
    std::memset(header, 0, ResidualRecord::headerBytes);
    header[0] = baseKind;
    TilePacket::putU16(header + 4, uint16_t(int16_t(dx)));
    size_t sourceBpr = refBpr;
    const uint8_t* source = residualSource(in, g, sx, sourceBpr);
    auto* out = reinterpret_cast<uint32_t*>(header + ResidualRecord::headerBytes);
    if (!residualDifference(cur, in.bytesPerRow, source, sourceBpr, out, g.tw, g.th, in.deepCode != 0)) return;
    ResidualRecord::setU32(record, ResidualRecord::residualLength, uint32_t(rowBytes * size_t(g.th) + 8));
}

}  // namespace

void TileEncoder::Internals::prepareShiftResiduals(TileFrameInputs& in, int dx, bool skipCopies) {
    const int n = int(in.candidates.size());
    if (n <= 0) return;
    const bool copies = skipCopies && !in.copyShift.empty();
    const int w = std::min(n, 32);
    const auto chunks = splitIntoChunks(n, w);
    runIndexed(in.pool, int(chunks.size()), [&](int k) {
        for (int item = chunks[size_t(k)].start; item < chunks[size_t(k)].end; ++item) {
            if (copies && in.copyShift[size_t(item)] != 0) {
                uint8_t* record = in.residualRecord(item);
                ResidualRecord::setU32(record, ResidualRecord::residualLength, 0);
                record[ResidualRecord::exactSource] = 0;
                continue;
            }
            prepareShiftResidual(in, item, dx);
        }
    });
}

int TileEncoder::Internals::keepResidualSourcesExact(TileFrameInputs& in, IndexRange band) {
    TileEncoder& e = *in.encoder;
    int replaced = 0;
    for (int t = band.start; t < band.end; ++t) {
        const uint8_t* s = slot(e, t);
        if (TileSlot::length(s) == 0 || s[TileSlot::kindOffset] != TilePacket::kindResidual) continue;
        const int idx = in.candidates[size_t(t)];
        const TileGeometry g = tileGeometry(idx, e.cols, e.tile, e.width, e.height);
        const int sx = g.x0 + in.residualDx;
        if (sx >= g.x0) continue;
        const int row = idx / e.cols;
        bool exact = true;
        for (int c = std::max(sx, 0) / e.tile; c < g.x0 / e.tile && exact; ++c) {
            const size_t source = size_t(row * e.cols + c);
            exact = tiles(e).examined[source] == 0 || tiles(e).lastFormat[source] == in.exactKind;
        }
        if (exact) continue;
        encodeTileExactFallback(in, t);
        replaced += 1;
    }
    return replaced;
}

}  // namespace tarnwick
