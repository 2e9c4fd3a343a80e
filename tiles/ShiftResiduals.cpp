// Residuals of a sideways shift: for each candidate whose moved source is exact
// on the receiver, the difference between the tile and the moved reference.

#include <algorithm>
#include <cstring>

#include "tiles/TileFrameInputs.hpp"
#include "tiles/TilePayload.hpp"

namespace tarnwick {

namespace {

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
    const uint8_t firstKind = e.lastFormat[size_t(row * e.cols + sx / e.tile)];
    if (firstKind != 1 && firstKind != 3 && firstKind != 4) return;
    for (int r = row; r <= lastRow; ++r)
        for (int c = sx / e.tile; c <= (sx + g.tw - 1) / e.tile; ++c)
            if (e.lastFormat[size_t(r * e.cols + c)] != firstKind) return;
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
    const uint8_t* source = e.reference() + size_t(g.y0) * refBpr + size_t(sx) * 4;
    auto* out = reinterpret_cast<uint32_t*>(header + ResidualRecord::headerBytes);
    if (!residualDifference(cur, in.bytesPerRow, source, refBpr, out, g.tw, g.th, in.deepCode != 0)) return;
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

}  // namespace tarnwick
