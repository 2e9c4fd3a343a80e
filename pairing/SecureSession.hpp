#pragma once
// The per-connection security object the sender session keeps: the
// connection's SecureSessionTransport, and the reassembly of opened pairRecord
// bytes into whole inner control packets.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "pairing/SecureSessionTransport.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

struct SecureSessionPacket {
    MonitorPacketType type;
    Bytes payload;
    bool operator==(const SecureSessionPacket&) const = default;
};

class SecureSession {
public:
    explicit SecureSession(bool securityWanted);
    static std::shared_ptr<SecureSession> make(bool securityWanted) {
        return std::make_shared<SecureSession>(securityWanted);
    }

    SecureSessionTransport& transport() { return *transport_; }
    const std::shared_ptr<SecureSessionTransport>& transportPointer() const { return transport_; }

    // The whole inner packets that the opened bytes of one pairRecord
    // complete, in arrival order. Unknown kinds, bad lengths and rawFrame,
    // pairHandshake or pairRecord inside the sealed stream throw; what the
    // reader consumed stays consumed.
    std::vector<SecureSessionPacket> receiveInner(const std::optional<Bytes>& opened);
    // Empties the reassembly buffer (the owner drops the connection).
    void clearInner();
    std::size_t bufferedInnerBytes();

    std::optional<SecureEnrolledPeer> enrolledPeer() const {
        return enrolledPeerProvider_ ? enrolledPeerProvider_() : std::nullopt;
    }

private:
    std::shared_ptr<SecureSessionTransport> transport_;
    std::mutex innerLock_;
    MonitorPacketReader innerReader_{/*strict=*/true};  // guarded by innerLock_
    std::function<std::optional<SecureEnrolledPeer>()> enrolledPeerProvider_;
};

}  // namespace tarnwick
