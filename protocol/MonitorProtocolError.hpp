#pragma once
// The error a bad packet length raises while reading the control stream.

#include <cstdint>
#include <string>

#include "platform/Error.hpp"

namespace tarnwick {

enum class MonitorProtocolErrorCode { invalidPacketLength };

class MonitorProtocolError : public CodedError<MonitorProtocolErrorCode> {
public:
    static MonitorProtocolError invalidPacketLength(uint32_t length) {
        return MonitorProtocolError(length);
    }
    // The length field exactly as it was read.
    uint32_t length() const noexcept { return length_; }

private:
    explicit MonitorProtocolError(uint32_t length)
        : CodedError(MonitorProtocolErrorCode::invalidPacketLength,
                     "invalid packet length " + std::to_string(length)),
          length_(length) {}
    uint32_t length_;
};

}  // namespace tarnwick
