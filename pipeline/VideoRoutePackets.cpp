#include "pipeline/VideoRoutePackets.hpp"

#include <limits>

#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

namespace {

std::optional<Bytes> framed(MonitorPacketType type, const std::optional<Bytes>& payload) {
    if (!payload) return std::nullopt;
    return makeMonitorPacket(type, *payload);
}

bool fitsUInt32(size_t value) { return value <= std::numeric_limits<uint32_t>::max(); }

bool hasRawFramePlanes(const NV12Planes& planes) {
    return planes.luma != nullptr && (planes.chromaBytes() == 0 || planes.chroma != nullptr);
}

size_t rawFramePayloadSize(const NV12Planes& planes) {
    return kRawFrameHeaderSize + planes.lumaBytes() + planes.chromaBytes();
}

// Header and both planes, copied once each.
void appendRawFramePayload(Bytes& out, const NV12Planes& planes) {
    out.push_back(kRawFrameFormatNV12);
    appendBigEndianUInt32(out, planes.width);
    appendBigEndianUInt32(out, planes.height);
    appendBigEndianUInt32(out, planes.lumaBytesPerRow);
    appendBigEndianUInt32(out, planes.chromaBytesPerRow);
    out.insert(out.end(), planes.luma, planes.luma + planes.lumaBytes());
    if (planes.chromaBytes() > 0) out.insert(out.end(), planes.chroma, planes.chroma + planes.chromaBytes());
}

}  // namespace

std::optional<Bytes> paramSetsPayload(VideoCodec codec, std::span<const Bytes> parameterSets) {
    if (parameterSets.empty() || parameterSets.size() > 255) return std::nullopt;
    size_t size = 2;
    for (const Bytes& set : parameterSets) {
        if (!fitsUInt32(set.size())) return std::nullopt;
        size += 4 + set.size();
    }
    Bytes payload;
    payload.reserve(size);
    payload.push_back(static_cast<uint8_t>(codec));
    payload.push_back(static_cast<uint8_t>(parameterSets.size()));
    for (const Bytes& set : parameterSets) {
        appendBigEndianUInt32(payload, static_cast<uint32_t>(set.size()));
        payload.insert(payload.end(), set.begin(), set.end());
    }
    return payload;
}

std::optional<Bytes> rawFramePayload(const NV12Planes& planes) {
    if (!hasRawFramePlanes(planes)) return std::nullopt;
    Bytes payload;
    payload.reserve(rawFramePayloadSize(planes));
    appendRawFramePayload(payload, planes);
    return payload;
}

std::optional<Bytes> makeParamSetsPacket(VideoCodec codec, std::span<const Bytes> parameterSets) {
    return framed(MonitorPacketType::paramSets, paramSetsPayload(codec, parameterSets));
}

std::optional<Bytes> makeVideoFramePacket(ByteView data) {
    if (data.empty()) return std::nullopt;
    return makeMonitorPacket(MonitorPacketType::frame, data);
}

// Framed in place: a whole picture is large, so it is not copied a second time.
std::optional<Bytes> makeRawFramePacket(const NV12Planes& planes) {
    if (!hasRawFramePlanes(planes)) return std::nullopt;
    const size_t payloadSize = rawFramePayloadSize(planes);
    if (!fitsUInt32(payloadSize + 1)) return std::nullopt;
    Bytes packet;
    packet.reserve(5 + payloadSize);
    appendBigEndianUInt32(packet, static_cast<uint32_t>(payloadSize + 1));
    packet.push_back(monitorPacketCode(MonitorPacketType::rawFrame));
    appendRawFramePayload(packet, planes);
    return packet;
}

VideoFramePackets makeVideoFramePackets(const EncodedVideoFrame& frame) {
    VideoFramePackets packets;
    if (frame.keyFrame) packets.paramSets = makeParamSetsPacket(frame.codec, frame.parameterSets);
    packets.frame = makeVideoFramePacket(frame.data);
    return packets;
}

}  // namespace tarnwick
