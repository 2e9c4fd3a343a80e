#pragma once
// Why a camera packet did not decode. Nothing here is logged: the session
// drops the packet, resets the decoder and goes on.

#include <cstdint>
#include <string>

#include "platform/Error.hpp"

namespace tarnwick {

enum class CameraDecoderErrorCode {
    videoToolbox,        // a decoder call failed with `status` (libavcodec's here)
    invalidPayload,      // empty, no start code, a malformed unit, no parameter sets
    unsupportedVersion,  // the payload's first byte is no known version
    unexpectedFormat,    // not 1280 x 720 NV12
};

class CameraDecoderError : public CodedError<CameraDecoderErrorCode> {
public:
    explicit CameraDecoderError(CameraDecoderErrorCode code, int32_t status = 0);
    int32_t status() const { return status_; }
    bool operator==(const CameraDecoderError& other) const {
        return code() == other.code() && status_ == other.status_;
    }

private:
    int32_t status_;
};

}  // namespace tarnwick
