#pragma once
// Writes the session's cursor states: each state gets the next sequence number
// (shared by the lane datagram and the `cursor` control message), and, when a
// lane is open, goes out as a datagram ("TKC3" for lane version 3, else
// "TKC1"), sealed for the secure session's phase. A datagram the phase does
// not allow is dropped; the control message still goes. Thread-safe: the
// sequence is kept under one lock so that a second writer can share it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/Bytes.hpp"
#include "protocol/InputMessages.hpp"

namespace tarnwick {

class CursorLaneSocket;
class SecureSessionTransport;

class CursorLaneWriter {
public:
    // `lane` and `transport` may be null: no datagrams, or datagrams in the clear.
    CursorLaneWriter(std::unique_ptr<CursorLaneSocket> lane, std::shared_ptr<SecureSessionTransport> transport,
                     int laneVersion);
    ~CursorLaneWriter();

    // Stamps the next sequence into `state` and writes its datagram; answers
    // the stamped state for the control message.
    MonitorCursor write(MonitorCursor state);
    uint32_t sequence() const;
    // Takes the next number of the shared sequence (for the lane sampler).
    uint32_t nextSequence();
    int laneVersion() const { return laneVersion_; }

private:
    const std::unique_ptr<CursorLaneSocket> lane_;
    const std::shared_ptr<SecureSessionTransport> transport_;
    const int laneVersion_;
    mutable std::mutex mutex_;
    uint32_t sequence_ = 0;  // guarded by mutex_
};

// The `cursor` control packet of a state; nothing when it cannot be encoded.
std::optional<Bytes> cursorControlPacket(const MonitorCursor& state);

}  // namespace tarnwick
