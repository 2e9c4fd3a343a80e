// The column-mode copy check of a vertical scroll walks each column's tile rows
// in the scroll's direction and puts every copy into the reference at once.
// The textbook form runs two passes per column instead: the tile rows whose
// sources overlap no other marked row's destination (the row-pass classes
// below) go second and write their copies at once; the others go first and
// leave their copies to the caller. Both must find the same copies and leave
// the same reference, for scrolls up and down, by whole tiles, by less and by
// more than a tile, and with a short last tile row and column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "tiles/EncoderWorkerPool.hpp"
#include "tiles/TileEncoder.hpp"
#include "tiles/TileFrameInputs.hpp"

namespace tarnwick {
namespace {

// One byte per band of `bandHeight` rows (the last may be shorter): 1 when its
// source (destination rows + dy) lies inside the picture and conflicts with no
// earlier marked band, else 0. Empty when there are no bands.
std::vector<uint8_t> planCopyBands(int rows, int bandHeight, int dy) {
    if (rows <= 0 || bandHeight <= 0) return {};
    const int count = (rows + bandHeight - 1) / bandHeight;
    std::vector<uint8_t> marks(size_t(count), 0);
    auto overlaps = [](int aStart, int aEnd, int bStart, int bEnd) { return aStart < bEnd && bStart < aEnd; };
    for (int i = 0; i < count; ++i) {
        const int start = i * bandHeight, end = std::min(start + bandHeight, rows);
        if (start + dy < 0 || end + dy > rows) continue;
        bool conflict = false;
        for (int j = 0; j < i && !conflict; ++j) {
            if (!marks[size_t(j)]) continue;
            const int otherStart = j * bandHeight, otherEnd = std::min(otherStart + bandHeight, rows);
            conflict = overlaps(start + dy, end + dy, otherStart, otherEnd) ||
                       overlaps(otherStart + dy, otherEnd + dy, start, end);
        }
        if (!conflict) marks[size_t(i)] = 1;
    }
    return marks;
}

TEST(ScrollCopyBands, MarksBandsGreedilyWithoutConflicts) {
    EXPECT_EQ(planCopyBands(1000, 100, 0), std::vector<uint8_t>(10, 1));
    EXPECT_EQ(planCopyBands(1000, 100, 100), (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(planCopyBands(1000, 100, -100), (std::vector<uint8_t>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(planCopyBands(100, 500, 0), std::vector<uint8_t>{1});
    EXPECT_EQ(planCopyBands(100, 500, 10), std::vector<uint8_t>{0});
    EXPECT_TRUE(planCopyBands(0, 64, 0).empty());
    // A 1440-row picture in 64-row tile rows, scrolled by 40: the last row's source
    // leaves the picture.
    auto passes = planCopyBands(1440, 64, 40);
    ASSERT_EQ(passes.size(), 23u);
    EXPECT_EQ(passes.back(), 0);
    EXPECT_EQ(passes.front(), 1);
}

using Picture = std::vector<uint32_t>;

struct Scene {
    int width, height, tile, dy;
    Picture reference;  // width pixels a row
    Picture current;    // `stride` pixels a row
    int stride;
    std::vector<uint8_t> lastFormat;
    std::vector<int> candidates;
};

struct CopyResult {
    std::vector<int32_t> copyShift;  // per slot
    Picture reference;               // once the caller has put every copy in
};

TileGeometry geometryOf(const Scene& s, int index) {
    return tileGeometry(index, (s.width + s.tile - 1) / s.tile, s.tile, s.width, s.height);
}

// A picture where most tiles are the reference moved by dy, some are new,
// some unchanged; a left strip of one colour is unchanged and equal to its
// moved self (never a copy). A few tiles went out 4:2:0 and a few are no
// candidates.
Scene makeScene(int width, int height, int tile, int dy, uint32_t seed) {
    std::mt19937 rng(seed);
    Scene s{width, height, tile, dy, Picture(size_t(width) * size_t(height)), {}, width + 3, {}, {}};
    for (auto& p : s.reference) p = rng();
    const int cols = (width + tile - 1) / tile, rows = (height + tile - 1) / tile;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < std::min(tile, width); ++x) s.reference[size_t(y) * size_t(width) + size_t(x)] = 0xFF336699u;
    s.current.assign(size_t(s.stride) * size_t(height), 0);
    s.lastFormat.assign(size_t(cols) * size_t(rows), TilePacket::kindExact);
    for (int index = 0; index < cols * rows; ++index) {
        const TileGeometry g = geometryOf(s, index);
        const uint32_t roll = rng() % 100;
        for (int y = g.y0; y < g.y0 + g.th; ++y)
            for (int x = g.x0; x < g.x0 + g.tw; ++x) {
                uint32_t& out = s.current[size_t(y) * size_t(s.stride) + size_t(x)];
                const int from = y + dy;
                if (g.x0 == 0 || (roll >= 70 && roll < 85)) out = s.reference[size_t(y) * size_t(width) + size_t(x)];
                else if (roll < 70 && from >= 0 && from < height) out = s.reference[size_t(from) * size_t(width) + size_t(x)];
                else out = rng();
            }
        if (rng() % 100 < 8) s.lastFormat[size_t(index)] = TilePacket::kindMotion;
        if (rng() % 100 >= 10) s.candidates.push_back(index);
    }
    return s;
}

bool rowsEqual(const Scene& s, const Picture& ref, const TileGeometry& g, int refY) {
    for (int r = 0; r < g.th; ++r)
        if (std::memcmp(&s.current[size_t(g.y0 + r) * size_t(s.stride) + size_t(g.x0)],
                        &ref[size_t(refY + r) * size_t(s.width) + size_t(g.x0)], size_t(g.tw) * 4) != 0)
            return false;
    return true;
}

void writeTile(const Scene& s, Picture& ref, const TileGeometry& g) {
    for (int r = 0; r < g.th; ++r)
        std::memcpy(&ref[size_t(g.y0 + r) * size_t(s.width) + size_t(g.x0)],
                    &s.current[size_t(g.y0 + r) * size_t(s.stride) + size_t(g.x0)], size_t(g.tw) * 4);
}

// The two-pass column check, then the caller's write of the copies the second
// pass left.
CopyResult twoPassColumns(const Scene& s) {
    const int cols = (s.width + s.tile - 1) / s.tile, rows = (s.height + s.tile - 1) / s.tile;
    CopyResult out{std::vector<int32_t>(s.candidates.size(), 0), s.reference};
    std::vector<uint8_t> done(s.candidates.size(), 0);
    std::vector<int> slotOf(size_t(cols) * size_t(rows), -1);
    for (size_t t = 0; t < s.candidates.size(); ++t) slotOf[size_t(s.candidates[t])] = int(t);
    const std::vector<uint8_t> passes = planCopyBands(s.height, s.tile, s.dy);
    for (int col = 0; col < cols; ++col)
        for (uint8_t pass : {0, 1})
            for (int row = 0; row < rows; ++row) {
                const int t = slotOf[size_t(row * cols + col)];
                if (passes[size_t(row)] != pass || t < 0) continue;
                const TileGeometry g = geometryOf(s, row * cols + col);
                const int sy = g.y0 + s.dy;
                if (sy < 0 || sy + g.th > s.height) continue;
                bool allowed = true;
                for (int r = sy / s.tile; r <= (sy + g.th - 1) / s.tile; ++r)
                    allowed = allowed && s.lastFormat[size_t(r * cols + col)] != TilePacket::kindMotion;
                if (!allowed || !rowsEqual(s, out.reference, g, sy) || rowsEqual(s, out.reference, g, g.y0)) continue;
                out.copyShift[size_t(t)] = s.dy;
                if (pass == 1) {
                    writeTile(s, out.reference, g);
                    done[size_t(t)] = 1;
                }
            }
    for (size_t t = 0; t < s.candidates.size(); ++t)
        if (out.copyShift[t] != 0 && !done[t]) writeTile(s, out.reference, geometryOf(s, s.candidates[t]));
    return out;
}

// The encoder's own check, then the caller's write of the copies it left
// (those without copyDone). Also the tiles it found equal to their own rows.
CopyResult encoderCopies(const Scene& s, bool columnMode, EncoderPool* pool, std::vector<uint8_t>& sameAsReference) {
    TileEncoder e(s.width, s.height, s.tile);
    e.options.fuseCopyModel = columnMode;
    std::memcpy(e.mutableReference(), s.reference.data(), s.reference.size() * 4);
    tiles(e).lastFormat = s.lastFormat;
    TileFrameInputs in;
    in.encoder = &e;
    in.pixels = reinterpret_cast<const uint8_t*>(s.current.data());
    in.bytesPerRow = size_t(s.stride) * 4;
    in.candidates = s.candidates;
    in.exactKind = TilePacket::kindExact;
    in.pool = pool;
    TileEncoder::Internals::findCopies(in, 0, s.dy);
    Picture reference(s.reference.size());
    std::memcpy(reference.data(), e.reference(), reference.size() * 4);
    for (size_t t = 0; t < s.candidates.size(); ++t) {
        EXPECT_TRUE(!in.copyDone[t] || in.copyShift[t] != 0) << "slot " << t << " marked written without a copy";
        if (in.copyShift[t] != 0 && !in.copyDone[t]) writeTile(s, reference, geometryOf(s, s.candidates[t]));
    }
    sameAsReference = in.sameAsReference;
    return {in.copyShift, reference};
}

TEST(ScrollCopyColumns, TheOnePassWalkFindsTheCopiesAndReferenceOfTheTwoPassForm) {
    struct Case {
        int width, height, tile, dy;
    };
    const Case cases[] = {
        {640, 512, 64, 64},     // one tile down
        {640, 512, 64, -128},   // two tiles up
        {640, 512, 64, 40},     // less than a tile
        {640, 512, 64, -30},
        {640, 512, 64, 100},    // more than a tile
        {640, 512, 64, -150},
        {640, 500, 64, 70},     // a short last tile row
        {640, 500, 64, -13},
        {600, 450, 64, 1},      // short last row and column
        {600, 450, 64, -1},
        {512, 512, 64, 448},    // only the top row has a source
        {512, 512, 32, -200},
        {640, 300, 128, 44},
    };
    EncoderPool pool(3);
    for (const auto& c : cases) {
        for (uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " tile " << c.tile << " dy " << c.dy
                                            << " seed " << seed);
            const Scene scene = makeScene(c.width, c.height, c.tile, c.dy, seed);
            const CopyResult expected = twoPassColumns(scene);
            ASSERT_GT(std::count(expected.copyShift.begin(), expected.copyShift.end(), c.dy), 0);
            std::vector<uint8_t> same, ignored;
            for (EncoderPool* p : {static_cast<EncoderPool*>(nullptr), &pool}) {
                const CopyResult columns = encoderCopies(scene, true, p, p ? same : ignored);
                EXPECT_EQ(columns.copyShift, expected.copyShift);
                EXPECT_TRUE(columns.reference == expected.reference) << "the reference differs";
            }
            const CopyResult perTile = encoderCopies(scene, false, nullptr, ignored);
            EXPECT_EQ(perTile.copyShift, expected.copyShift);
            EXPECT_TRUE(perTile.reference == expected.reference);
            // A tile with a source in the picture that equals its own old rows
            // is unchanged, in column mode too (its own rows are never written
            // before its check).
            for (size_t t = 0; t < scene.candidates.size(); ++t) {
                const TileGeometry g = geometryOf(scene, scene.candidates[t]);
                const bool sourceInside = g.y0 + c.dy >= 0 && g.y0 + c.dy + g.th <= c.height;
                EXPECT_EQ(same[t] != 0, sourceInside && rowsEqual(scene, scene.reference, g, g.y0)) << "slot " << t;
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick
