#pragma once
// NAL units of a compressed video stream: cutting a byte-stream (start-code)
// access unit into its units and rewriting it as 4-byte big-endian
// length-prefixed units with the parameter sets taken out.

#include <vector>

#include "pipeline/VideoEncoder.hpp"
#include "platform/Bytes.hpp"

namespace tarnwick {

// The NAL units of a byte stream, in order, each without its start code
// (00 00 01, or 00 00 00 01) and without the zero bytes that pad it before the
// next start code. Bytes before the first start code and empty units are
// skipped. The views point into `stream`.
std::vector<ByteView> annexBUnits(ByteView stream);

// Whether a NAL unit is a parameter set of the codec: SPS and PPS for H.264,
// VPS, SPS and PPS for HEVC.
bool isParameterSetUnit(VideoCodec codec, ByteView unit);

struct LengthPrefixedAccessUnit {
    Bytes data;                        // every other unit as a 4-byte big-endian length and its bytes
    std::vector<Bytes> parameterSets;  // the parameter-set units, in stream order
    bool operator==(const LengthPrefixedAccessUnit&) const = default;
};

// Splits one byte-stream access unit: parameter sets aside, the rest length-prefixed.
LengthPrefixedAccessUnit splitAccessUnit(VideoCodec codec, ByteView stream);

}  // namespace tarnwick
