#pragma once
// The reader of a session's off-main inbound path: it receives on the
// connection queue, keeping one receive pending at a time, cuts packets with
// the secure session's current length limit and hands each to the gate. A
// corrupt stream is reported once and ends the reading; so does the stream's end.

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "links/StreamConnection.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

class SecureSession;
class SenderInboundGate;

class OffMainPacketReader : public std::enable_shared_from_this<OffMainPacketReader> {
public:
    struct Hooks {
        // Each whole packet, in order.
        std::function<void(MonitorPacketType, const Bytes&)> packet;
        // The stream is corrupt (called once; nothing more is read).
        std::function<void(std::exception_ptr)> failed;
        // The stream ended, cleanly or with an error.
        std::function<void(const std::optional<ConnectionError>&)> ended;
    };

    OffMainPacketReader(std::weak_ptr<StreamConnection> connection, std::shared_ptr<SecureSession> secure, bool strict,
                        Hooks hooks);

    // Asks the connection for the next bytes (on the connection queue).
    void receiveNext();

private:
    void received(const std::optional<Bytes>& bytes, bool complete, const std::optional<ConnectionError>& error);

    std::weak_ptr<StreamConnection> connection_;
    std::shared_ptr<SecureSession> secure_;
    MonitorPacketReader reader_;
    Hooks hooks_;
    bool failed_ = false;
};

}  // namespace tarnwick
