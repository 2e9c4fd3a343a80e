#pragma once
// The receiver asking the Mac for a whole new picture: a `tileRefresh` control
// packet whose one payload byte is the receiver's reason (1 it refused a
// batch, 2 a second request; none: an empty payload).

#include <cstdint>
#include <optional>

#include "protocol/MonitorPacket.hpp"
#include "tests/peer/ReceiverPeer.hpp"

namespace tarnwick::peer {

inline Bytes tileRefreshPacket(std::optional<uint8_t> reason) {
    Bytes payload;
    if (reason) payload.push_back(*reason);
    return makeMonitorPacket(MonitorPacketType::tileRefresh, payload);
}

inline bool sendTileRefresh(ReceiverPeer& peer, std::optional<uint8_t> reason) {
    return peer.sendPacket(tileRefreshPacket(reason));
}

}  // namespace tarnwick::peer
