/*
 * Numbers each cursor state and, when there is a lane, encodes, seals and sends its datagram. The
 * returned state carries the same number for cursorControlPacket() to pack. The lock covers only
 * the counter, not the send.
 */
#include "input/CursorLaneWriter.hpp"

#include <exception>

#include "input/CursorLaneDatagram.hpp"
#include "input/CursorLaneSocket.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

CursorLaneWriter::CursorLaneWriter(std::unique_ptr<CursorLaneSocket> lane,
                                   std::shared_ptr<SecureSessionTransport> transport, int laneVersion)
    : lane_(std::move(lane)), transport_(std::move(transport)), laneVersion_(laneVersion) {}

// Defined here, where CursorLaneSocket is complete, as unique_ptr needs that to delete it.
CursorLaneWriter::~CursorLaneWriter() = default;

MonitorCursor CursorLaneWriter::write(MonitorCursor state) {
    // Taken before the lane is checked, so states are numbered even without one.
    state.s = nextSequence();
    if (!lane_) return state;
    const Bytes datagram = encodeCursorLaneDatagram(sessionCursorDatagram(state, *state.s, laneVersion_));
    if (!transport_) {
        lane_->send(datagram);
        return state;
    }
    if (auto sealed = sealCursorLaneDatagram(*transport_, datagram)) lane_->send(*sealed);
    return state;
}

uint32_t CursorLaneWriter::nextSequence() {
    std::lock_guard lock(mutex_);
    // The first number is 1; after 4294967295 the counter wraps to 0.
    return ++sequence_;
}

uint32_t CursorLaneWriter::sequence() const {
    std::lock_guard lock(mutex_);
    return sequence_;
}

std::optional<Bytes> cursorControlPacket(const MonitorCursor& state) {
    try {
        return makeMonitorPacket(MonitorPacketType::cursor, state.toJson());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tarnwick
