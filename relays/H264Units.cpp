/*
 * Cuts an Annex-B byte stream into NAL units and reads the picture size out of a sequence
 * parameter set. Splitting first finds the start codes, then takes the bytes between them as
 * units, and throws on malformed input. The size reader instead strips the emulation prevention
 * bytes, walks the fields in order up to the cropping values, and returns none on failure. Since
 * the fields have variable length, even those of no interest must be read to reach the next one.
 */
#include "relays/H264Units.hpp"

#include <cstdint>

#include "relays/CameraDecoderError.hpp"

namespace tarnwick {

namespace {

struct StartCode {
    std::size_t at = 0;
    std::size_t length = 0;
};

// Finds 00 00 01 and 00 00 00 01, and reports the longer form as one code of length 4 so that its
// first zero does not count as data.
std::vector<StartCode> findStartCodes(ByteView bytes) {
    std::vector<StartCode> found;
    std::size_t i = 0;
    while (i + 2 < bytes.size()) {
        if (bytes[i] != 0 || bytes[i + 1] != 0) {
            i += 1;
        } else if (bytes[i + 2] == 1) {
            found.push_back({i, 3});
            i += 3;
        } else if (bytes[i + 2] == 0 && i + 3 < bytes.size() && bytes[i + 3] == 1) {
            found.push_back({i, 4});
            i += 4;
        } else {
            // Moves on by a single byte because the zeros may belong to a code that begins one
            // later: 00 00 00 00 01 is found at 1 with length 4.
            i += 1;
        }
    }
    return found;
}

[[noreturn]] void invalid() { throw CameraDecoderError(CameraDecoderErrorCode::invalidPayload); }

// Reads an RBSP (emulation prevention bytes removed) bit by bit; reading past
// the end sets `failed`.
class BitReader {
public:
    explicit BitReader(ByteView unit) {
        int zeros = 0;
        // Starts at 1 to leave out the NAL header byte. A 3 after two zeros is dropped and the
        // zero count starts over, so 00 00 03 01 becomes 00 00 01.
        for (std::size_t i = 1; i < unit.size(); ++i) {
            if (zeros >= 2 && unit[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = unit[i] == 0 ? zeros + 1 : 0;
            rbsp_.push_back(unit[i]);
        }
    }
    bool failed() const { return failed_; }
    // Bits come highest first. Past the end it returns 0 and sets a flag that stays set, so a
    // caller can read many fields and check `failed` once.
    uint32_t bit() {
        if (position_ >= rbsp_.size() * 8) {
            failed_ = true;
            return 0;
        }
        const uint32_t value = (rbsp_[position_ / 8] >> (7 - position_ % 8)) & 1;
        position_ += 1;
        return value;
    }
    uint32_t bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = (value << 1) | bit();
        return value;
    }
    // Exp-Golomb code: n zeros, a one, then n more bits. 00101 has n = 2 and the bits 01, giving 4
    // - 1 + 1 = 4. More than 31 zeros fail, which keeps the shift within 32 bits.
    uint32_t ue() {
        int zeros = 0;
        while (!failed_ && bit() == 0) {
            if (++zeros > 31) failed_ = true;
        }
        if (failed_) return 0;
        return (uint32_t(1) << zeros) - 1 + bits(zeros);
    }
    // Maps the unsigned codes 1, 2, 3, 4 to 1, -1, 2, -2.
    int32_t se() {
        const uint32_t code = ue();
        return (code & 1) ? int32_t((code + 1) / 2) : -int32_t(code / 2);
    }

private:
    Bytes rbsp_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

void skipScalingLists(BitReader& reader, int count) {
    for (int list = 0; list < count && !reader.failed(); ++list) {
        if (!reader.bit()) continue;
        const int size = list < 6 ? 16 : 64;
        int last = 8;
        int next = 8;
        for (int j = 0; j < size && !reader.failed(); ++j) {
            // Once `next` is 0 the rest of the list has no deltas in the stream, so reading on
            // would eat bits of the following fields. The values are tracked only to notice that
            // point.
            if (next != 0) next = (last + reader.se() + 256) % 256;
            last = next == 0 ? last : next;
        }
    }
}

// Profiles whose parameter set carries the chroma format, bit depths and scaling lists. For the
// others these fields are absent and the chroma format stays 1 (4:2:0).
bool hasChromaFormat(uint32_t profile) {
    switch (profile) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
        case 134: case 135:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::vector<ByteView> splitNALUnits(ByteView picture) {
    const auto codes = findStartCodes(picture);
    if (codes.empty()) invalid();
    for (std::size_t i = 0; i < codes.front().at; ++i)
        if (picture[i] != 0) invalid();
    std::vector<ByteView> units;
    for (std::size_t n = 0; n < codes.size(); ++n) {
        const std::size_t begin = codes[n].at + codes[n].length;
        // A unit ends where the next start code begins: 00 00 00 01 67 42 00 00 00 01 68 gives 67
        // 42 and 68. The units are subspans of `picture`, whose bytes must outlive them.
        std::size_t end = n + 1 < codes.size() ? codes[n + 1].at : picture.size();
        while (end > begin && picture[end - 1] == 0) end -= 1;
        if (end == begin) invalid();
        const ByteView unit = picture.subspan(begin, end - begin);
        const int type = nalUnitType(unit);
        if ((unit[0] & 0x80) != 0 || type < 1 || type > 23) invalid();
        units.push_back(unit);
    }
    return units;
}

std::optional<H264PictureSize> sequencePictureSize(ByteView sps) {
    if (nalUnitType(sps) != 7) return std::nullopt;
    BitReader r(sps);
    const uint32_t profile = r.bits(8);
    r.bits(16);  // constraint flags, level
    r.ue();      // seq_parameter_set_id
    uint32_t chromaFormat = 1;
    bool separatePlanes = false;
    if (hasChromaFormat(profile)) {
        chromaFormat = r.ue();
        if (chromaFormat == 3) separatePlanes = r.bit();
        r.ue();  // luma bit depth
        r.ue();  // chroma bit depth
        r.bit();
        if (r.bit()) skipScalingLists(r, chromaFormat == 3 ? 12 : 8);
    }
    r.ue();  // log2_max_frame_num
    const uint32_t pocType = r.ue();
    if (pocType == 0) {
        r.ue();
    } else if (pocType == 1) {
        r.bit();
        r.se();
        r.se();
        const uint32_t cycle = r.ue();
        for (uint32_t i = 0; i < cycle && i < 256 && !r.failed(); ++i) r.se();
    }
    r.ue();   // max_num_ref_frames
    r.bit();  // gaps_in_frame_num_allowed
    const uint32_t widthInMbs = r.ue() + 1;
    const uint32_t heightInUnits = r.ue() + 1;
    const uint32_t frameMbsOnly = r.bit();
    if (!frameMbsOnly) r.bit();
    r.bit();  // direct_8x8_inference
    uint32_t crop[4] = {0, 0, 0, 0};
    if (r.bit())
        for (auto& edge : crop) edge = r.ue();
    if (r.failed() || widthInMbs > 1024 || heightInUnits > 1024) return std::nullopt;
    const uint32_t arrayType = separatePlanes ? 0 : chromaFormat;
    const uint32_t cropX = arrayType == 0 ? 1 : (arrayType == 3 ? 1 : 2);
    // Crop values count in chroma sample steps, doubled vertically when the stream may hold
    // fields. With 4:2:0 and frames only, 120 by 68 macroblocks and a bottom crop of 4 give 1920
    // by 1088 - 2 * 4 = 1080.
    const uint32_t cropY = (arrayType == 0 ? 1 : (arrayType == 1 ? 2 : 1)) * (2 - frameMbsOnly);
    const int64_t width = int64_t(widthInMbs) * 16 - int64_t(cropX) * (crop[0] + crop[1]);
    const int64_t height = int64_t(2 - frameMbsOnly) * heightInUnits * 16 - int64_t(cropY) * (crop[2] + crop[3]);
    if (width <= 0 || height <= 0) return std::nullopt;
    return H264PictureSize{int(width), int(height)};
}

}  // namespace tarnwick
