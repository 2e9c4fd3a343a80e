/*
 * Turns opened record bytes into whole inner control packets, keeping unfinished bytes between
 * calls under a lock separate from the transport's. The enrolled-peer callback holds the transport
 * weakly and gives nothing once it is gone.
 */
#include "pairing/SecureSession.hpp"

namespace tarnwick {

SecureSession::SecureSession(bool securityWanted) : transport_(SecureSessionTransport::make(securityWanted)) {
    std::weak_ptr<SecureSessionTransport> weak = transport_;
    enrolledPeerProvider_ = [weak]() -> std::optional<SecureEnrolledPeer> {
        auto transport = weak.lock();
        return transport ? transport->enrolledPeer() : std::nullopt;
    };
}

// If one record opens to a packet and a half, this returns one packet, and the rest waits for the
// next call's bytes.
std::vector<SecureSessionPacket> SecureSession::receiveInner(const std::optional<Bytes>& opened) {
    std::vector<SecureSessionPacket> packets;
    if (!opened || opened->empty()) return packets;
    std::lock_guard lock(innerLock_);
    innerReader_.append(*opened);
    while (auto packet = innerReader_.next()) {
        switch (packet->type) {
            case MonitorPacketType::rawFrame:
            case MonitorPacketType::pairHandshake:
            case MonitorPacketType::pairRecord:
                // Throwing also discards the packets already gathered in this call.
                throw NoiseError::protocolViolation();
            default:
                packets.push_back(SecureSessionPacket{packet->type, std::move(packet->payload)});
        }
    }
    return packets;
}

void SecureSession::clearInner() {
    std::lock_guard lock(innerLock_);
    innerReader_.clear();
}

std::size_t SecureSession::bufferedInnerBytes() {
    std::lock_guard lock(innerLock_);
    return innerReader_.bufferedBytes();
}

}  // namespace tarnwick
