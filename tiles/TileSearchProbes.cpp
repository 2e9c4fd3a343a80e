/*
 * Looks for the shift by which a tile's content moved since the reference picture, using one
 * sample row per tile. Each probe clears its own record, lets chooseRow pick a row with some
 * detail, and stops with no shifts if there is none or the row is unchanged. The vertical and
 * horizontal probes then list exact matches, while the vote probe lists the candidate shifts with
 * the smallest colour distance.
 */
#include "tiles/TileSearchProbes.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tiles/TileSearchRows.hpp"

namespace tarnwick {

// The middle comes first, since chooseRow takes the first usable row; a tile of 32 gives 16, 8,
// 24, 4, 28.
std::array<int, 5> probeRowOffsets(int tile) { return {tile / 2, tile / 4, 3 * tile / 4, tile / 8, 7 * tile / 8}; }

namespace {

// Word 0 counts the shifts that follow it, so a record needs nine words. The eighth shift still
// fits; a ninth replaces the count with probeAmbiguous.
void record(int32_t* rec, int shift) {
    if (rec[0] < 8) {
        rec[1 + rec[0]] = shift;
        rec[0] += 1;
    } else {
        rec[0] = probeAmbiguous;
    }
}

// The sum of the absolute channel differences of pixels [begin, end) of a and b.
// The shift search runs this over a row for every candidate shift, so a group
// of four 8-bit pixels takes one SAD instruction (alpha bytes masked out).
inline uint64_t channelDistance(const uint32_t* a, const uint32_t* b, int begin, int end, uint32_t mask, int bits) {
#if defined(__SSE2__)
    if (end - begin == 4 && bits == 8 && mask == 255u) {
        const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
        const __m128i x = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + begin)), colour);
        const __m128i y = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + begin)), colour);
        const __m128i sad = _mm_sad_epu8(x, y);
        // The SAD instruction leaves one sum in each 64-bit half, so both halves are added.
        return uint64_t(_mm_cvtsi128_si32(sad)) + uint64_t(_mm_cvtsi128_si32(_mm_srli_si128(sad, 8)));
    }
#endif
    uint64_t sum = 0;
    for (int i = begin; i < end; ++i) {
        const uint32_t p = a[i], q = b[i];
        for (int c = 0; c < 3; ++c)
            sum += static_cast<uint64_t>(
                std::abs(static_cast<int>((p >> (c * bits)) & mask) - static_cast<int>((q >> (c * bits)) & mask)));
    }
    return sum;
}

}  // namespace

bool TileSearchRows::isUniform(const uint32_t* row, int n) {
    for (int i = 1; i < n; ++i) {
        if (row[i] != row[0]) return false;
    }
    return true;
}

bool TileSearchRows::equal(const uint32_t* a, const uint32_t* b, int n) {
    // Comparing two pixels first rejects most shifts cheaply; the test on n keeps that 8-byte read
    // inside a one-pixel row.
    if (n >= 2 && std::memcmp(a, b, 8) != 0) return false;
    return std::memcmp(a, b, static_cast<size_t>(n) * 4) == 0;
}

// Picks the first sample row inside the picture that is not one flat colour, because a flat row
// would match at many shifts. If the tile is too narrow or no row qualifies, current stays null,
// which callers must check. An unchanged row also ends the search; it is returned with the flag
// set rather than passed over.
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
    // Keeps row + k inside the picture: at row 10 of 100 with a maximum of 32, k runs from -10 to
    // 32. A positive k means the content was lower in the reference.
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
    // The whole run must stay inside the row: at x 32 with length 32 in a width of 100, k ends at
    // 36 or at maxShift, whichever is smaller.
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
        // With halfOfPixels, four of every eight pixels count and a tail under four is left out: a
        // length of 30 uses groups at 0, 8, 16 and 24. Otherwise the last group may be shorter
        // than four.
        for (int g = 0; g + 4 <= n || (!halfOfPixels && g < n); g += groupStep) {
            score += channelDistance(current, moved, g, std::min(g + 4, n), mask, bits);
            // Only a strictly worse score stops early, so a shift that ties with the best is
            // scored to the end and listed beside it.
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
    // The minimum width of 4 matters because scoring half of the pixels skips groups under four: a
    // narrower tile would score 0 for each shift, and all of them would tie.
    auto chosen = TileSearchRows::chooseRow(frames, candidates[static_cast<size_t>(position)], offsets, 4);
    if (!chosen.current || chosen.unchanged) return;
    TileSearchRows::bestShifts(frames, chosen, candidateShifts, channelMask, channelBits, true, rec);
}

}  // namespace tarnwick
