#pragma once
// Runs one watch-on-iMac episode at a time for the whole app: this computer
// pauses its capture for a session, the receiver plays the video itself, this
// computer's keyboard and pointer are relayed and a card says what goes on.
// The episode is a short exchange of watch records with step timers; every
// late timer or continuation checks the episode's epoch before it acts.
// Main queue only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/watch/WatchSessionPort.hpp"
#include "input/watch/WatchWire.hpp"

namespace tarnwick {

class DispatchQueue;

class WatchOnIMacCoordinator : public std::enable_shared_from_this<WatchOnIMacCoordinator> {
public:
    enum class Phase { idle, preparing, entering, watching, returning };
    enum class Step { ready, enter, alive, display };
    enum class ToggleOutcome {
        unavailable, notStreaming, needsReceiverUpdate, needsReceiverAccessibility, needsPhysicalScreen,
        shortcutUnavailable, busy, started, returning, cancelled, ignored
    };
    struct FinishReason {
        enum class Kind { refused, timedOut, returned, userCancelled, pauseFailed, relayFailed, sendFailed, permissionLost,
                          disconnected };
        Kind kind = Kind::returned;
        WatchWire::Result result = WatchWire::Result::ok;  // refused only
        Step step = Step::ready;                          // timedOut only
        bool operator==(const FinishReason&) const = default;
    };

    struct Parts {
        // Finds the port of a session by its id; none when the session is not there.
        std::function<std::shared_ptr<WatchSessionPort>(uint64_t sessionID)> ports;
        std::shared_ptr<DispatchQueue> mainQueue;  // the step timers
        std::function<bool()> featureEnabled = [] { return isWatchOnIMacEnabledNow(); };
        std::function<uint64_t()> nextToken;  // random when unset
    };
    static std::shared_ptr<WatchOnIMacCoordinator> make(Parts parts);

    ToggleOutcome toggle(uint64_t sessionID);
    ToggleOutcome begin(uint64_t sessionID);
    void comeBack();
    void finish(FinishReason reason);
    void receiveStatus(ByteView payload, uint64_t sessionID);
    void sessionStopped(uint64_t sessionID);
    bool claimDisplay(uint64_t sessionID);
    // The session's relay stopped (its lease dropped): back to this computer's picture.
    void relayStopped(uint64_t sessionID);
    // The session's receiver lost its accessibility permission.
    void permissionLost(uint64_t sessionID);

    Phase phase() const { return phase_; }
    WatchViewPhase viewPhase() const { return viewPhase_; }
    std::optional<uint64_t> ownerSession() const;
    std::optional<FinishReason> lastFinishReason() const { return lastFinishReason_; }
    int64_t finishCount() const { return finishCount_; }
    uint32_t generation() const { return generation_; }
    // Whether the given session has an episode or a capture recovery under way.
    bool holdsSession(uint64_t sessionID) const;

private:
    struct Owner {
        uint64_t sessionID = 0;
        uint32_t generation = 0;
        uint64_t token = 0;
    };
    explicit WatchOnIMacCoordinator(Parts parts);
    void arm(Step step);
    bool send(uint8_t code);
    static bool sendTo(WatchSessionPort& port, uint8_t code, uint64_t token, uint32_t generation);
    uint32_t nextGeneration();
    uint64_t freshToken();
    void setPhases(Phase phase, std::optional<WatchViewPhase> view);
    void recover(uint64_t sessionID, std::shared_ptr<WatchSessionPort> port, uint64_t epoch);

    Parts parts_;
    Phase phase_ = Phase::idle;
    WatchViewPhase viewPhase_ = WatchViewPhase::ready;
    std::optional<FinishReason> lastFinishReason_;
    int64_t finishCount_ = 0;
    std::optional<Owner> owner_;
    std::shared_ptr<WatchSessionPort> ownerPort_;
    InputControlRole priorRole_ = InputControlRole::off;
    uint32_t generation_ = 0;
    uint64_t epoch_ = 0;
    uint64_t timerSerial_ = 0;
    bool captureTouched_ = false;
    bool beginSent_ = false;
    // The capture pause of this episode: its answer once it came, and who waits for it.
    struct PauseTask {
        std::optional<bool> result;
        std::vector<std::function<void(bool)>> waiters;
        void whenDone(std::function<void(bool)> then);
        void complete(bool paused);
    };
    std::shared_ptr<PauseTask> pauseTask_;
    std::optional<uint64_t> recoverySessionID_;
};

}  // namespace tarnwick
