/*
 * Beats come from a chain of one-shot timer blocks, each sending a beat and then scheduling its
 * successor. A block first checks a shared pointer cell, to see that the object still exists, and
 * then the generation number, to see that its chain is the current one. sendNow() also works
 * outside the chain, using up a sequence number without moving the timer.
 */
#include "session/SessionHeartbeat.hpp"

#include <exception>

#include "platform/Log.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

SessionHeartbeat::SessionHeartbeat(Clock clock, SessionHeartbeatFacts facts, std::function<void(const Bytes&)> send)
    : clock_(std::move(clock)),
      facts_(std::move(facts)),
      send_(std::move(send)),
      self_(std::make_shared<SessionHeartbeat*>(this)) {}

SessionHeartbeat::~SessionHeartbeat() { *self_ = nullptr; }

void SessionHeartbeat::start() {
    if (running_) return;
    running_ = true;
    // After start, stop and start the generation is 3, so a block still waiting with 1 returns and
    // one chain beats.
    scheduleNext(++generation_);
}

void SessionHeartbeat::stop() {
    running_ = false;
    ++generation_;
}

void SessionHeartbeat::scheduleNext(uint64_t generation) {
    std::weak_ptr<SessionHeartbeat*> weak = self_;
    clock_.schedule(interval, [weak, generation] {
        auto self = weak.lock();
        if (!self || !*self) return;
        SessionHeartbeat& beat = **self;
        if (generation != beat.generation_ || !beat.running_) return;
        beat.sendNow();
        // Keeps its own number: if send_ called stop() during this beat, the block scheduled here
        // does nothing.
        beat.scheduleNext(generation);
    });
}

MonitorHeartbeat SessionHeartbeat::sendNow() {
    HeartbeatInputs inputs;
    inputs.sequence = ++sent_;
    inputs.userIdleSeconds = facts_.userIdleSeconds();
    inputs.screensAsleep = facts_.screensAsleep();
    inputs.sleepWithMac = facts_.sleepWithMac();
    inputs.garden = facts_.garden();
    inputs.sunrise = facts_.sunriseEnabled();
    inputs.reduceMotion = facts_.reduceMotion();
    inputs.clockOffset = facts_.clockOffset();
    const MonitorHeartbeat beat = makeHeartbeat(inputs);
    Bytes json;
    // Only encoding is guarded; an exception from send_ leaves sendNow(), and from a timer block
    // that skips the next scheduling.
    try {
        json = beat.toJson();
    } catch (const std::exception& error) {
        Log("session").error("heartbeat {} not sent: {}", beat.sequence, error.what());
        return beat;
    }
    send_(makeMonitorPacket(MonitorPacketType::heartbeat, json));
    return beat;
}

}  // namespace tarnwick
