#pragma once
// The session's heartbeat toward the iMac: every 2 seconds while running, a
// `heartbeat` control packet whose sequence counts 1, 2, 3 … per session. The
// facts it carries are asked afresh for each beat through closures; the packet
// is handed to `send` already framed. Lives on one queue (the main queue): the
// clock's blocks and every call run there. stop() fences beats already
// scheduled; a new start() goes on counting from the last sequence.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "protocol/SessionMessages.hpp"

namespace tarnwick {

struct SessionHeartbeatFacts {
    // Seconds since the person's last input; nothing when it cannot be read.
    std::function<std::optional<double>()> userIdleSeconds = [] { return std::optional<double>(); };
    std::function<bool()> screensAsleep = [] { return false; };
    // The "sleepWithMac" preference (true when unset).
    std::function<bool()> sleepWithMac = [] { return true; };
    std::function<GardenReading()> garden = [] { return GardenReading{}; };
    std::function<bool()> sunriseEnabled = [] { return false; };
    std::function<bool()> reduceMotion = [] { return false; };
    // The clock probe's current report as JSON; nothing without a probe.
    std::function<std::optional<std::string>()> clockOffset = [] { return std::optional<std::string>(); };
};

class SessionHeartbeat {
public:
    static constexpr double interval = 2.0;

    SessionHeartbeat(Clock clock, SessionHeartbeatFacts facts, std::function<void(const Bytes& packet)> send);
    ~SessionHeartbeat();
    SessionHeartbeat(const SessionHeartbeat&) = delete;
    SessionHeartbeat& operator=(const SessionHeartbeat&) = delete;

    // Beats every `interval` seconds from now on (the first after one interval).
    void start();
    void stop();
    bool isRunning() const { return running_; }

    // Builds and sends the next beat now. The sequence advances even when the
    // record cannot be encoded (nothing is sent then). Answers the beat built.
    MonitorHeartbeat sendNow();
    uint64_t heartbeatsSent() const { return sent_; }

private:
    void scheduleNext(uint64_t generation);

    Clock clock_;
    SessionHeartbeatFacts facts_;
    std::function<void(const Bytes&)> send_;
    // Beats already scheduled when the heartbeat goes find this empty.
    std::shared_ptr<SessionHeartbeat*> self_;
    uint64_t sent_ = 0;
    uint64_t generation_ = 0;
    bool running_ = false;
};

}  // namespace tarnwick
