/*
 * Decides whether a packet is handled on the reader's queue or passed to the main queue, keeping
 * input in order through a shared count and stop flag. `gate` notes a teardown first, then lets
 * `handleHere` open a sealed record if nothing counted is waiting, and otherwise forwards the
 * packet for routing. `forward` raises the count before handing work over and lowers it once the
 * work has run.
 */
#include "session/SenderInboundGate.hpp"

namespace tarnwick {

SenderInboundGate::SenderInboundGate(Hooks hooks) : hooks_(std::make_shared<const Hooks>(std::move(hooks))) {}

int64_t SenderInboundGate::waitingOnMain() {
    std::lock_guard lock(order_->lock);
    return order_->waitingOnMain;
}

bool SenderInboundGate::stopped() {
    std::lock_guard lock(order_->lock);
    return order_->stopped;
}

void SenderInboundGate::gate(MonitorPacketType kind, const Bytes& payload) {
    {
        std::lock_guard lock(order_->lock);
        if (kind == MonitorPacketType::inputEvent && order_->stopped) return;
        if (kind == MonitorPacketType::teardown) order_->stopped = true;
    }
    if (handleHere(kind, payload)) return;
    // Whatever goes to the main queue keeps its place unless it is ordinary
    // traffic of a link in the off or plain phase.
    const auto phase = hooks_->phase();
    const bool clear = phase == SecureSessionPhase::off || phase == SecureSessionPhase::plain;
    // A counted packet makes `handleHere` decline the records read after it until the main queue
    // has run it.
    const bool counted = kind == MonitorPacketType::inputEvent || !clear;
    forward(counted, [hooks = hooks_, kind, payload] { hooks->route(kind, payload); });
}

bool SenderInboundGate::handleHere(MonitorPacketType kind, const Bytes& payload) {
    if (waitingOnMain() != 0) return false;  // input must not overtake a queued packet
    if (hooks_->phase() != SecureSessionPhase::encrypted || kind != MonitorPacketType::pairRecord) return false;
    OpenedRecord record = hooks_->openRecord(kind, payload);
    // This outcome is counted, so later records are not opened here before the session has acted
    // on it.
    if (record.outcome != 0 && record.outcome != 3) {
        forward(true, [hooks = hooks_, record = std::move(record)]() mutable {
            hooks->secureOutcome(record.outcome, std::move(record.packets));
        });
        return true;
    }
    for (auto& packet : record.packets) {
        if (packet.type == MonitorPacketType::teardown) {
            {
                // Set in the middle of the loop, so input that follows the teardown within the
                // same record is skipped too.
                std::lock_guard lock(order_->lock);
                order_->stopped = true;
            }
            forward(false, [hooks = hooks_, packet] { hooks->dispatch(packet.type, packet.payload); });
        } else if (packet.type == MonitorPacketType::inputEvent) {
            if (!stopped()) hooks_->applyInput(packet.payload);
        } else {
            forward(false, [hooks = hooks_, packet] { hooks->dispatch(packet.type, packet.payload); });
        }
    }
    return true;
}

void SenderInboundGate::forward(bool counted, std::function<void()> handler) {
    if (counted) {
        std::lock_guard lock(order_->lock);
        order_->waitingOnMain += 1;
    }
    auto order = order_;
    hooks_->toMain([hooks = hooks_, order, counted, handler = std::move(handler)] {
        try {
            handler();
        } catch (...) {
            hooks->failed(std::current_exception());
        }
        // The catch above lets a throwing handler get here as well; a count left raised would keep
        // all later input off this queue.
        if (counted) {
            std::lock_guard lock(order->lock);
            order->waitingOnMain -= 1;
        }
    });
}

}  // namespace tarnwick
