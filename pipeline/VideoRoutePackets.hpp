#pragma once
// The packets of the whole-frame routes: the parameter sets that precede a key
// frame, the compressed frame itself, and the uncompressed NV12 frame. Each
// builder answers nothing where the route sends no packet.

#include <optional>
#include <span>

#include "pipeline/NV12Planes.hpp"
#include "pipeline/VideoEncoder.hpp"
#include "platform/Bytes.hpp"

namespace tarnwick {

// The paramSets payload: the codec byte, the number of sets, then each set as
// a 4-byte big-endian length and its bytes. Nothing for no sets, or for more
// than 255 (the count is one byte).
std::optional<Bytes> paramSetsPayload(VideoCodec codec, std::span<const Bytes> parameterSets);

// The rawFrame payload and its header.
inline constexpr size_t kRawFrameHeaderSize = 17;
inline constexpr uint8_t kRawFrameFormatNV12 = 1;
// Format 1, luma width, height, luma and chroma bytes per row (big-endian u32),
// then `height` luma rows and `chromaHeight` chroma rows as laid out in memory.
// Nothing when the luma plane is missing, or the chroma plane when it has rows.
std::optional<Bytes> rawFramePayload(const NV12Planes& planes);

// Framed control packets (length, kind, payload).
std::optional<Bytes> makeParamSetsPacket(VideoCodec codec, std::span<const Bytes> parameterSets);
// The frame packet carries the compressed data exactly as the encoder gave it.
std::optional<Bytes> makeVideoFramePacket(ByteView data);
std::optional<Bytes> makeRawFramePacket(const NV12Planes& planes);

// What one encoder output sends, in this order: the parameter sets when the
// frame is a key frame that has them, then the frame when it has data.
struct VideoFramePackets {
    std::optional<Bytes> paramSets;
    std::optional<Bytes> frame;
};
VideoFramePackets makeVideoFramePackets(const EncodedVideoFrame& frame);

}  // namespace tarnwick
