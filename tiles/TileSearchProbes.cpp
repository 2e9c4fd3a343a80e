#include "tiles/TileSearchProbes.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tiles/TileSearchRows.hpp"

namespace tarnwick {

std::array<int, 5> probeRowOffsets(int tile) { return {tile / 2, tile / 4, 3 * tile / 4, tile / 8, 7 * tile / 8}; }

namespace {

void record(int32_t* rec, int shift) {
    if (rec[0] < 8) {
        rec[1 + rec[0]] = shift;
        rec[0] += 1;
    } else {
        rec[0] = probeAmbiguous;
    }
}

}  // namespace

bool TileSearchRows::isUniform(const uint32_t* row, int n) {
    for (int i = 1; i < n; ++i) {
        if (row[i] != row[0]) return false;
    }
    return true;
}

bool TileSearchRows::equal(const uint32_t* a, const uint32_t* b, int n) {
    if (n >= 2 && std::memcmp(a, b, 8) != 0) return false;
    return std::memcmp(a, b, static_cast<size_t>(n) * 4) == 0;
}

TileSearchRows::Chosen TileSearchRows::chooseRow(const ShiftSearchFrames& frames, int tileIndex,
                                                 std::span<const int> offsets, int minimumWidth) {
    Chosen chosen;
    chosen.x = frames.tile * (tileIndex % frames.cols);
    int top = frames.tile * (tileIndex / frames.cols);
    chosen.length = std::min(frames.tile, frames.width - chosen.x);
    if (chosen.length < minimumWidth) return chosen;
    for (int offset : offsets) {
        int y = top + offset;
        if (y < 0 || y >= frames.height) continue;
        const uint32_t* current = frames.currentRow(y) + chosen.x;
        if (isUniform(current, chosen.length)) continue;
        chosen.row = y;
        chosen.current = current;
        chosen.unchanged = equal(current, frames.referenceRow(y) + chosen.x, chosen.length);
        return chosen;
    }
    return chosen;
}

void TileSearchRows::verticalMatches(const ShiftSearchFrames& frames, const Chosen& chosen, int maxShift,
                                     int32_t* rec) {
    int from = std::max(-chosen.row, -maxShift);
    int to = std::min(frames.height - chosen.row - 1, maxShift);
    for (int k = from; k <= to; ++k) {
        if (k == 0) continue;
        if (equal(frames.referenceRow(chosen.row + k) + chosen.x, chosen.current, chosen.length)) {
            record(rec, k);
            if (rec[0] == probeAmbiguous) return;
        }
    }
}

void TileSearchRows::horizontalMatches(const ShiftSearchFrames& frames, const Chosen& chosen, int maxShift,
                                       int32_t* rec) {
    int from = std::max(-maxShift, -chosen.x);
    int to = std::min(frames.width - chosen.x - chosen.length, maxShift);
    const uint32_t* reference = frames.referenceRow(chosen.row);
    for (int k = from; k <= to; ++k) {
        if (k == 0) continue;
        if (equal(reference + chosen.x + k, chosen.current, chosen.length)) {
            record(rec, k);
            if (rec[0] == probeAmbiguous) return;
        }
    }
}

void TileSearchRows::bestShifts(const ShiftSearchFrames& frames, const Chosen& chosen,
                                std::span<const int> candidateShifts, uint32_t mask, int bits, bool halfOfPixels,
                                int32_t* rec) {
    const uint32_t* reference = frames.referenceRow(chosen.row);
    const uint32_t* current = chosen.current;
    const int n = chosen.length;
    uint64_t best = std::numeric_limits<uint64_t>::max();
    for (int s : candidateShifts) {
        if (chosen.x + s < 0 || chosen.x + s + n > frames.width) continue;
        const uint32_t* moved = reference + chosen.x + s;
        uint64_t score = 0;
        bool beaten = false;
        int groupStep = halfOfPixels ? 8 : 4;
        for (int g = 0; g + 4 <= n || (!halfOfPixels && g < n); g += groupStep) {
            int end = std::min(g + 4, n);
            for (int i = g; i < end; ++i) {
                uint32_t a = current[i], b = moved[i];
                score += static_cast<uint64_t>(std::abs(static_cast<int>(a & mask) - static_cast<int>(b & mask)));
                score += static_cast<uint64_t>(
                    std::abs(static_cast<int>((a >> bits) & mask) - static_cast<int>((b >> bits) & mask)));
                score += static_cast<uint64_t>(std::abs(static_cast<int>((a >> (2 * bits)) & mask) -
                                                        static_cast<int>((b >> (2 * bits)) & mask)));
            }
            if (score > best) {
                beaten = true;
                break;
            }
        }
        if (beaten) continue;
        if (score < best) {
            best = score;
            rec[0] = 1;
            rec[1] = s;
        } else if (score == best) {
            record(rec, s);
        }
    }
}

void verticalShiftProbe(int position, std::span<const int> candidates, const ShiftSearchFrames& frames,
                        std::span<const int> sampleRows, int maxShift, int32_t* results) {
    int32_t* rec = results + static_cast<ptrdiff_t>(position) * probeRecordWords;
    rec[0] = 0;
    auto chosen = TileSearchRows::chooseRow(frames, candidates[static_cast<size_t>(position)], sampleRows, 2);
    if (!chosen.current || chosen.unchanged) return;
    TileSearchRows::verticalMatches(frames, chosen, maxShift, rec);
}

void horizontalShiftProbe(int position, std::span<const int> candidates, const ShiftSearchFrames& frames,
                          std::span<const int> sampleRows, int maxShift, int32_t* results) {
    int32_t* rec = results + static_cast<ptrdiff_t>(position) * probeRecordWords;
    rec[0] = 0;
    auto chosen = TileSearchRows::chooseRow(frames, candidates[static_cast<size_t>(position)], sampleRows, 2);
    if (!chosen.current || chosen.unchanged) return;
    TileSearchRows::horizontalMatches(frames, chosen, maxShift, rec);
}

void horizontalShiftVoteProbe(int position, std::span<const int> candidates, const ShiftSearchFrames& frames,
                              std::span<const int> candidateShifts, uint32_t channelMask, int channelBits,
                              int32_t* results) {
    int32_t* rec = results + static_cast<ptrdiff_t>(position) * probeRecordWords;
    rec[0] = 0;
    auto offsets = probeRowOffsets(frames.tile);
    auto chosen = TileSearchRows::chooseRow(frames, candidates[static_cast<size_t>(position)], offsets, 4);
    if (!chosen.current || chosen.unchanged) return;
    TileSearchRows::bestShifts(frames, chosen, candidateShifts, channelMask, channelBits, true, rec);
}

}  // namespace tarnwick
