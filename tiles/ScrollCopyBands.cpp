/*
 * Marks bands greedily from the top down, each one checked against the bands already marked.
 */
#include "tiles/ScrollCopyBands.hpp"

#include <algorithm>

namespace tarnwick {

std::vector<uint8_t> planCopyBands(int rows, int bandHeight, int dy) {
    if (rows <= 0 || bandHeight <= 0) return {};
    int count = (rows + bandHeight - 1) / bandHeight;
    std::vector<uint8_t> marks(static_cast<size_t>(count), 0);
    auto overlaps = [](int aStart, int aEnd, int bStart, int bEnd) { return aStart < bEnd && bStart < aEnd; };
    for (int i = 0; i < count; ++i) {
        int start = i * bandHeight;
        int end = std::min(start + bandHeight, rows);
        int sourceStart = start + dy;
        int sourceEnd = end + dy;
        // A band whose source leaves the picture stays 0.
        if (sourceStart < 0 || sourceEnd > rows) continue;
        bool conflict = false;
        for (int j = 0; j < i && !conflict; ++j) {
            if (!marks[static_cast<size_t>(j)]) continue;
            int otherStart = j * bandHeight;
            int otherEnd = std::min(otherStart + bandHeight, rows);
            // Tested both ways, so marked bands can be copied in any order. With 10 rows, bands of
            // 4 and dy 2, band 0 reads rows 2 to 5, which band 1 would write, so the marks are 1,
            // 0, 0.
            conflict = overlaps(sourceStart, sourceEnd, otherStart, otherEnd) ||
                       overlaps(otherStart + dy, otherEnd + dy, start, end);
        }
        if (!conflict) marks[static_cast<size_t>(i)] = 1;
    }
    return marks;
}

}  // namespace tarnwick
