#pragma once
// The gate between an off-main inbound reader and the main queue. For each
// whole packet the reader cuts (on the connection queue) it applies the
// receiver's input events at once where it can, and hands everything else to
// the main queue in order. Input never overtakes a packet still queued for
// the main queue that it must follow, and once a teardown from the receiver
// has been read no later input is applied.
//
// Over an encrypted link the gate opens the sealed record itself: input
// inside it is applied here, the other inner packets go to the main queue.
// In the off and plain phases input is not applied off the main queue at all
// (the session refuses it there), so every packet goes to the main queue.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "pairing/SecureSession.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

// The order of one reader's packets: how many counted packets wait for the
// main queue, and whether a teardown was read.
struct SenderInboundOrder {
    std::mutex lock;
    int64_t waitingOnMain = 0;
    bool stopped = false;
};

class SenderInboundGate {
public:
    struct OpenedRecord {
        int outcome = 0;  // 2 established, 1 enrolment change, 0 or 3 nothing for the session
        std::vector<SecureSessionPacket> packets;
    };
    struct Hooks {
        // The secure phase now.
        std::function<SecureSessionPhase()> phase;
        // Opens a sealed record (connection queue); throws what ends the stream.
        std::function<OpenedRecord(MonitorPacketType kind, const Bytes& payload)> openRecord;
        // Applies one input event here (connection queue).
        std::function<void(const Bytes& payload)> applyInput;
        // Runs work on the main queue, in order.
        std::function<void(std::function<void()>)> toMain;
        // Main-queue handlers.
        std::function<void(MonitorPacketType, const Bytes&)> route;     // may throw
        std::function<void(MonitorPacketType, const Bytes&)> dispatch;  // never throws
        std::function<void(int outcome, std::vector<SecureSessionPacket>)> secureOutcome;  // may throw
        std::function<void(std::exception_ptr)> failed;
    };

    explicit SenderInboundGate(Hooks hooks);

    // One whole packet (connection queue). Errors from opening a record are thrown back to the reader.
    void gate(MonitorPacketType kind, const Bytes& payload);

    int64_t waitingOnMain();
    bool stopped();

private:
    bool handleHere(MonitorPacketType kind, const Bytes& payload);
    void forward(bool counted, std::function<void()> handler);

    std::shared_ptr<const Hooks> hooks_;
    std::shared_ptr<SenderInboundOrder> order_ = std::make_shared<SenderInboundOrder>();
};

}  // namespace tarnwick
