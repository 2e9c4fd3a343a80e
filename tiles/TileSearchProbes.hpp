#pragma once
// The per-tile probes of the shift searches. Each samples one row of a candidate
// tile and lists the shifts at which the reference picture matches it; the
// searches run them for many candidates at once, each writing only its record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick {

// The current frame and the encoder's reference picture, which is packed tightly
// (row r starts at r * width pixels). Pixels are 32-bit words compared whole.
struct ShiftSearchFrames {
    const uint8_t* pixels = nullptr;
    size_t bytesPerRow = 0;
    const uint32_t* reference = nullptr;
    int width = 0;
    int height = 0;
    int tile = 64;
    int cols = 0;

    const uint32_t* currentRow(int y) const {
        return reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * bytesPerRow);
    }
    const uint32_t* referenceRow(int y) const { return reference + static_cast<size_t>(y) * width; }
};

// One record of 9 words per candidate position: count (0...8, 9 = more than 8),
// then up to 8 shifts in the order found.
inline constexpr int probeRecordWords = 9;
inline constexpr int probeAmbiguous = 9;

// The probe rows of a tile in the order tried: tile/2, tile/4, 3*tile/4, tile/8, 7*tile/8.
std::array<int, 5> probeRowOffsets(int tile);

// Vertical shifts k (reference row + k equals the current row). Tiles narrower
// than 2 pixels give count 0.
void verticalShiftProbe(int position, std::span<const int> candidates, const ShiftSearchFrames& frames,
                        std::span<const int> sampleRows, int maxShift, int32_t* results);
// Horizontal shifts k (reference row from x + k equals the current row).
void horizontalShiftProbe(int position, std::span<const int> candidates, const ShiftSearchFrames& frames,
                          std::span<const int> sampleRows, int maxShift, int32_t* results);
// The tied best of `candidateShifts` by the sum of absolute channel differences
// over half the row's pixels (groups of four, every other group). channelMask is
// 255 or 1023, channelBits 8 or 10. Tiles narrower than 4 pixels give count 0.
void horizontalShiftVoteProbe(int position, std::span<const int> candidates, const ShiftSearchFrames& frames,
                              std::span<const int> candidateShifts, uint32_t channelMask, int channelBits,
                              int32_t* results);

}  // namespace tarnwick
