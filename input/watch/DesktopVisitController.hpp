#pragma once
// One session's desktop visit: a swipe with the chosen modifier asks the iMac
// to step from the stream to its own desktop; once it answers that it is
// there, this computer's keyboard and pointer are relayed to it until the
// same swipe, the relay or the iMac ends the visit. Each request waits 1.5 s
// for its answer. The snapshot tells the pointer's watchers what goes on.
// Main queue only; the relay's hooks hop to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "input/DesktopVisitSnapshot.hpp"
#include "input/watch/DesktopVisitMessage.hpp"
#include "input/watch/WatchInputTap.hpp"

namespace tarnwick {

class DesktopVisitController : public std::enable_shared_from_this<DesktopVisitController> {
public:
    enum class State { idle, entering, visiting, leaving };
    static constexpr double kAnswerSeconds = 1.5;
    struct Hooks {
        std::function<void(std::function<void()>)> toMain;  // unset: at once
        std::function<void(const Bytes& packet)> sendPacket = [](const Bytes&) {};
        // A relay tap over the given policy.
        std::function<std::shared_ptr<WatchInputTap>(std::shared_ptr<WatchInputPolicy>)> makeRelayTap;
        std::function<void()> releaseMacSyntheticInput = [] {};
        std::function<bool(WatchInputTap&)> startRelay = [](WatchInputTap& tap) { return tap.start(); };
        std::function<void(const MonitorInputEvent&)> sendInputEvent = [](const MonitorInputEvent&) {};
        std::function<void(const std::set<uint16_t>& keys, const std::set<uint32_t>& buttons)> sendRelease =
            [](const auto&, const auto&) {};
        std::function<uint64_t()> nextToken;  // random when unset
        std::function<double()> now = [] { return 0.0; };
        std::function<void(std::function<void()>, double seconds)> schedule = [](std::function<void()>, double) {};
        std::function<void(const std::string& state, const std::string& detail)> log =
            [](const std::string&, const std::string&) {};
    };
    static std::shared_ptr<DesktopVisitController> make(Hooks hooks);

    void handleSwipe(DesktopVisitDirection direction);
    void handleStatus(const DesktopVisitMessage::Message& answer);
    void leave();
    void connectionStopped();
    void refreshSnapshot();

    // The modifier word chosen for the swipe ("option" at first); the owner refreshes the snapshot after.
    std::string key = "option";
    const std::shared_ptr<DesktopVisitSnapshot>& snapshot() const { return snapshot_; }
    State state() const { return state_; }
    uint64_t token() const { return token_; }

private:
    explicit DesktopVisitController(Hooks hooks);
    void go(State state, const std::string& detail);
    void send(uint8_t kind, uint8_t argument, uint8_t value);
    std::pair<std::set<uint16_t>, std::set<uint32_t>> takeForwarded();
    void stopRelay(bool sendRelease);
    void armTimeout();
    void timedOut(int64_t generation, double deadline);

    Hooks hooks_;
    std::shared_ptr<DesktopVisitSnapshot> snapshot_ = std::make_shared<DesktopVisitSnapshot>();
    std::shared_ptr<WatchInputPolicy> policy_;
    State state_ = State::idle;
    uint64_t token_ = 0;
    std::shared_ptr<WatchInputTap> relay_, spareRelay_;
    bool reportedKeyHeld_ = false;
    int64_t generation_ = 0;
};

}  // namespace tarnwick
