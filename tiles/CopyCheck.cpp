// Copy and near-copy check: tests the frame's candidate tiles against the
// reference picture moved by the frame's shift.

#include <algorithm>
#include <cstring>

#include "tiles/TileFrameInputs.hpp"
#include "tiles/TilePayload.hpp"

namespace tarnwick {

namespace {

struct SourceKinds {
    bool copyAllowed = true;  // no source tile is a 4:2:0 tile
    bool allExact = true;     // every source tile is of the exact kind
};

SourceKinds sourceKinds(const TileEncoder& e, int sx, int sy, int tw, int th, uint8_t exactKind) {
    SourceKinds k;
    const int c0 = sx / e.tile, c1 = (sx + tw - 1) / e.tile;
    const int r0 = sy / e.tile, r1 = (sy + th - 1) / e.tile;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const uint8_t f = tiles(e).lastFormat[size_t(r * e.cols + c)];
            if (f == TilePacket::kindMotion) k.copyAllowed = false;
            if (f != exactKind) k.allExact = false;
        }
    return k;
}

void checkCopyTile(TileFrameInputs& in, int t, int dx, int dy) {
    TileEncoder& e = *in.encoder;
    const int idx = in.candidates[size_t(t)];
    const TileGeometry g = tileGeometry(idx, e.cols, e.tile, e.width, e.height);
    const int sx = g.x0 + dx, sy = g.y0 + dy;
    if ((dx == 0 && dy == 0) || sx < 0 || sy < 0 || sx + g.tw > e.width || sy + g.th > e.height) return;
    const SourceKinds kinds = sourceKinds(e, sx, sy, g.tw, g.th, in.exactKind);
    const size_t refBpr = size_t(e.width) * 4;
    const size_t rowBytes = size_t(g.tw) * 4;
    const uint8_t* prev = e.reference();
    const uint8_t* cur = in.pixels + size_t(g.y0) * in.bytesPerRow + size_t(g.x0) * 4;
    const uint8_t* moved = prev + size_t(sy) * refBpr + size_t(sx) * 4;
    const uint8_t* own = prev + size_t(g.y0) * refBpr + size_t(g.x0) * 4;
    const int32_t shift = dx != 0 ? dx : dy;

    // A tile equal to its own rows is unchanged, whatever the moved rows hold:
    // its own rows are compared first (a changed tile differs within a few
    // rows), and the moved ones only for a changed tile.
    bool differsFromOwn = false;
    for (int r = 0; r < g.th && !differsFromOwn; ++r)
        differsFromOwn = std::memcmp(cur + size_t(r) * in.bytesPerRow, own + size_t(r) * refBpr, rowBytes) != 0;
    if (!differsFromOwn) {
        in.sameAsReference[size_t(t)] = 1;
        return;
    }
    if (kinds.copyAllowed) {
        bool equalsMoved = true;
        for (int r = 0; r < g.th && equalsMoved; ++r)
            equalsMoved = std::memcmp(cur + size_t(r) * in.bytesPerRow, moved + size_t(r) * refBpr, rowBytes) == 0;
        if (equalsMoved) {
            in.copyShift[size_t(t)] = shift;
            return;
        }
    }

    if (!in.patches || !kinds.allExact) return;
    const int limit = std::min(in.patches.patchMax, g.tw * g.th / std::max(in.patchMaxDivisor, 1));
    const int count = patchDifferences(cur, in.bytesPerRow, moved, refBpr, g.tw, g.th, limit, in.patches.indices(t),
                                       in.patches.pixels(t));
    if (count <= 0) return;
    if (count > 64) {
        const size_t n = size_t(g.tw) * size_t(g.th) * 4;
        uint8_t* staging = perThreadScratch(2 * n + n / 255 + 64);
        const size_t exactSize = packTileRows(cur, in.bytesPerRow, g.tw, g.th, staging);
        if (!(6 * size_t(count) + 28 < exactSize + 10)) return;
    }
    in.patches.setCount(t, uint32_t(count));
    in.copyShift[size_t(t)] = shift;
}

}  // namespace

// Checks one tile against the reference moved by dy and, when it is a copy,
// puts its new rows into the reference at once.
void TileEncoder::Internals::checkAndWriteCopy(TileFrameInputs& in, int t, int dy) {
    checkCopyTile(in, t, 0, dy);
    if (in.copyShift[size_t(t)] == 0) return;
    TileEncoder& e = *in.encoder;
    const TileGeometry g = tileGeometry(in.candidates[size_t(t)], e.cols, e.tile, e.width, e.height);
    for (int r = 0; r < g.th; ++r)
        std::memcpy(prevRow(e, g.y0 + r) + size_t(g.x0) * 4,
                    in.pixels + size_t(g.y0 + r) * in.bytesPerRow + size_t(g.x0) * 4, size_t(g.tw) * 4);
    in.copyDone[size_t(t)] = 1;
}

bool TileEncoder::Internals::copyCheckWritesReference(const TileEncoder& e, int dx, int dy) {
    return e.options.fuseCopyModel && dx == 0 && dy != 0;
}

void TileEncoder::Internals::findCopies(TileFrameInputs& in, int dx, int dy) {
    const int n = int(in.candidates.size());
    in.copyShift.assign(size_t(n), 0);
    in.copyDone.assign(size_t(n), 0);
    in.sameAsReference.assign(size_t(n), 0);
    if (in.patches)
        for (int t = 0; t < n; ++t) in.patches.setCount(t, 0);
    TileEncoder& e = *in.encoder;
    if (!copyCheckWritesReference(e, dx, dy)) {
        runIndexed(in.pool, n, [&](int t) { checkCopyTile(in, t, dx, dy); });
        return;
    }
    // Column mode: one job per group of adjacent tile columns (a vertical copy
    // reads only its own column). The tile rows are taken in the scroll's
    // direction (top down when the content moves up, dy > 0), so a row's source
    // rows (its own and the next ones in that direction) are still the old
    // picture when it is checked, and its rows, written at once, serve as no
    // later source: every copy goes into the reference while its rows are in the
    // cache. A job walks its columns row by row, which keeps its memory close.
    std::vector<int> slotOf(size_t(e.cols) * size_t(e.rows), -1);
    for (int t = 0; t < n; ++t) slotOf[size_t(in.candidates[size_t(t)])] = t;
    const int threads = in.pool ? std::min(activeProcessorCount(), in.pool->workers() + 1) : 1;
    const std::vector<IndexRange> groups = splitIntoChunks(e.cols, threads);
    runIndexed(in.pool, int(groups.size()), [&](int group) {
        for (int k = 0; k < e.rows; ++k) {
            const int row = dy > 0 ? k : e.rows - 1 - k;
            for (int col = groups[size_t(group)].start; col < groups[size_t(group)].end; ++col) {
                const int t = slotOf[size_t(row * e.cols + col)];
                if (t >= 0) checkAndWriteCopy(in, t, dy);
            }
        }
    });
}

}  // namespace tarnwick
