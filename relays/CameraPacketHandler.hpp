#pragma once
// One session's camera packets: each cameraFrame payload decoded into a
// picture for the camera bridge. Made with the session; the session's
// dispatcher resets it when a packet is refused.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/Bytes.hpp"
#include "protocol/MonitorPacket.hpp"
#include "relays/CameraDecoder.hpp"
#include "relays/CameraFrameQueue.hpp"

namespace tarnwick {

class CameraPacketHandler {
public:
    using DecodeFrame = std::function<std::optional<CameraPicturePtr>(ByteView payload)>;

    explicit CameraPacketHandler(int64_t capacity, DecodeFrame decodeFrame = nullptr);

    // False at once for any kind but cameraFrame. Otherwise decodes the
    // payload and queues a picture that came out; throws CameraDecoderError.
    bool handle(MonitorPacketType kind, ByteView payload);
    // The decoder forgets everything and the waiting pictures go.
    void reset();

    CameraFrameQueue frames;
    CameraDecoder decoder;

private:
    DecodeFrame decodeFrame_;
};

}  // namespace tarnwick
