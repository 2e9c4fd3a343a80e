// The shift search's channel-difference scores, checked against a plain sum over
// every pixel: the ranked shifts (and their ties) must not depend on how the
// groups of pixels are summed, nor on the alpha bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "tiles/TileSearchRows.hpp"

namespace tarnwick {
namespace {

struct Row {
    std::vector<uint32_t> current;
    std::vector<uint32_t> reference;
};

// A reference row with noisy colour (bits of `contrast`) and alpha, and the current
// row: the reference moved by `shift` plus a little colour noise and other alpha
// bytes, or a repeating pattern when `period` > 0.
Row makeRow(int width, int shift, uint32_t colourMask, uint32_t contrast, int period, uint32_t seed) {
    Row row{std::vector<uint32_t>(size_t(width)), std::vector<uint32_t>(size_t(width))};
    uint32_t state = seed;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int i = 0; i < width; ++i) {
        const uint32_t value = period > 0 ? uint32_t(i % period) * 0x00102030u : (next() & contrast) ^ (next() << 24);
        row.reference[size_t(i)] = value;
    }
    for (int i = 0; i < width; ++i) {
        const int from = std::clamp(i + shift, 0, width - 1);
        uint32_t value = row.reference[size_t(from)];
        if (period == 0) value = (value & colourMask) ^ (next() & 0x00030303u) ^ (next() << 24);
        row.current[size_t(i)] = value;
    }
    return row;
}

// The expected record: every shift whose score over the scored pixels is the
// smallest, in candidate order (more than 8 is ambiguous).
std::vector<int32_t> expectedRecord(const Row& row, int x, int length, const std::vector<int>& shifts, uint32_t mask,
                                    int bits, bool half) {
    const int width = int(row.reference.size());
    uint64_t best = std::numeric_limits<uint64_t>::max();
    std::vector<int> tied;
    for (int s : shifts) {
        if (x + s < 0 || x + s + length > width) continue;
        uint64_t score = 0;
        for (int g = 0; half ? g + 4 <= length : g < length; g += half ? 8 : 4)
            for (int i = g; i < std::min(g + 4, length); ++i)
                for (int c = 0; c < 3; ++c) {
                    const int a = int((row.current[size_t(x + i)] >> (c * bits)) & mask);
                    const int b = int((row.reference[size_t(x + s + i)] >> (c * bits)) & mask);
                    score += uint64_t(std::abs(a - b));
                }
        if (score < best) {
            best = score;
            tied = {s};
        } else if (score == best) {
            tied.push_back(s);
        }
    }
    std::vector<int32_t> rec(size_t(probeRecordWords), 0);
    if (tied.size() > 8) {
        rec[0] = probeAmbiguous;
        return rec;
    }
    rec[0] = int32_t(tied.size());
    for (size_t k = 0; k < tied.size(); ++k) rec[1 + k] = tied[k];
    return rec;
}

TEST(ShiftSearchScore, BestShiftsMatchAPlainSumOverThePixels) {
    struct Case {
        const char* name;
        int length;
        bool half;
        bool deep;
        int period;
        uint32_t contrast;  // colour bits of the reference (low: alpha would dominate a wrong score)
    };
    const Case cases[] = {
        {"8-bit, whole groups", 64, false, false, 0, 0x00FFFFFFu},
        {"8-bit, low contrast under noisy alpha", 64, false, false, 0, 0x00070707u},
        {"8-bit, a last partial group", 62, false, false, 0, 0x00FFFFFFu},
        {"8-bit, half of the pixels", 64, true, false, 0, 0x00070707u},
        {"8-bit, repeating pattern (ties)", 64, false, false, 4, 0},
        {"deep colour", 62, false, true, 0, 0x3FFFFFFFu},
    };
    const int width = 256, x = 96;
    std::vector<int> shifts;
    for (int d = 0; d <= 24; ++d) {
        shifts.push_back(d);
        if (d != 0) shifts.push_back(-d);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t mask = c.deep ? 1023u : 255u;
        const int bits = c.deep ? 10 : 8;
        const uint32_t colourMask = c.deep ? 0x3FFFFFFFu : 0x00FFFFFFu;
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            const Row row = makeRow(width, int(seed % 13) - 6, colourMask, c.contrast, c.period, seed);
            ShiftSearchFrames frames{reinterpret_cast<const uint8_t*>(row.current.data()), size_t(width) * 4,
                                     row.reference.data(), width, 1, 64, width / 64};
            TileSearchRows::Chosen chosen;
            chosen.x = x;
            chosen.length = c.length;
            chosen.row = 0;
            chosen.current = row.current.data() + x;
            std::vector<int32_t> rec(size_t(probeRecordWords), 0);
            TileSearchRows::bestShifts(frames, chosen, shifts, mask, bits, c.half, rec.data());
            // Only the counted entries of a record mean anything.
            const int counted = rec[0] == probeAmbiguous ? 0 : rec[0];
            std::fill(rec.begin() + 1 + counted, rec.end(), 0);
            EXPECT_EQ(rec, expectedRecord(row, x, c.length, shifts, mask, bits, c.half)) << "seed " << seed;
        }
    }
}

}  // namespace
}  // namespace tarnwick
