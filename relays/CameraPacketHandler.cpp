/*
 * Checks a camera payload, decodes it with the given function or else the built-in decoder, and
 * queues the picture.
 */
#include "relays/CameraPacketHandler.hpp"

#include "relays/CameraDecoderError.hpp"

namespace tarnwick {

CameraPacketHandler::CameraPacketHandler(int64_t capacity, DecodeFrame decodeFrame)
    : frames(capacity), decodeFrame_(std::move(decodeFrame)) {}

bool CameraPacketHandler::handle(MonitorPacketType kind, ByteView payload) {
    if (kind != MonitorPacketType::cameraFrame) return false;
    // Runs before either decoder; an exception leaves the queue untouched.
    if (!decodeCameraFramePayload(payload))
        throw CameraDecoderError(payload.empty() ? CameraDecoderErrorCode::invalidPayload
                                                 : CameraDecoderErrorCode::unsupportedVersion);
    auto picture = decodeFrame_ ? decodeFrame_(payload) : decoder.decode(payload);
    // A payload that yields no picture still counts as handled.
    if (picture) frames.push(std::move(*picture));
    return true;
}

void CameraPacketHandler::reset() {
    decoder.invalidate();
    frames.clear();
}

}  // namespace tarnwick
