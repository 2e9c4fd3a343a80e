#pragma once
// The H.264 decoder of the iMac's camera (libavcodec, one thread, pictures
// out at once) with the conversion to the camera device's one shape, 1280 x
// 720 NV12 video range (libswscale). Each packet carries one picture. The
// parameter sets are kept; a changed one rebuilds the decoder at the next
// slice. Every failure is thrown as a CameraDecoderError. One lock serialises
// decodes with resets, so any thread may call.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/Bytes.hpp"
#include "relays/CameraPicture.hpp"

namespace tarnwick {

class CameraDecoder {
public:
    CameraDecoder();
    ~CameraDecoder();
    CameraDecoder(const CameraDecoder&) = delete;
    CameraDecoder& operator=(const CameraDecoder&) = delete;

    // The whole cameraFrame payload (version byte first). No picture for a
    // packet without a coded slice.
    std::optional<CameraPicturePtr> decode(ByteView payload);
    // Forgets the decoder and both parameter sets; decodes nothing until a
    // packet brings them again.
    void invalidate();
    // Pictures decoded since the last reset.
    int64_t frameNumber() const;

    struct Session;  // the codec and scaler, while built

private:
    void makeSession();  // lock held
    void dropSession();  // lock held

    mutable std::mutex lock_;
    std::optional<Bytes> sps_;                  // guarded by lock_
    std::optional<Bytes> pps_;                  // guarded by lock_
    std::unique_ptr<Session> session_;          // guarded by lock_
    int64_t frameNumber_ = 0;                   // guarded by lock_
};

}  // namespace tarnwick
