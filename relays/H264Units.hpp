#pragma once
// H.264 in Annex-B form as the iMac's camera sends it: the split into NAL
// units, and the picture size a sequence parameter set announces.

#include <optional>
#include <vector>

#include "platform/Bytes.hpp"

namespace tarnwick {

// The units of `picture`, in order and without their start codes. Throws
// CameraDecoderError invalidPayload for no start code, a non-zero byte before
// the first, an empty unit, a set forbidden bit or a type outside 1...23.
// Trailing zero bytes of each unit are cut off.
std::vector<ByteView> splitNALUnits(ByteView picture);

inline int nalUnitType(ByteView unit) { return unit.empty() ? 0 : unit[0] & 0x1F; }

struct H264PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const H264PictureSize&) const = default;
};

// The cropped picture size of a sequence parameter set unit (its header byte
// included); none when the unit cannot be read.
std::optional<H264PictureSize> sequencePictureSize(ByteView sps);

}  // namespace tarnwick
