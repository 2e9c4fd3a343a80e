#pragma once
// One session's prompt relay: while a question on the iMac's own screen is
// open and meant for this computer, this computer's keyboard and pointer are
// lent to the iMac through a relay tap, and the iMac is told that the relay
// runs; the input comes back when the question closes, another takes its
// place, or the relay ends here. Main queue only; the tap's hooks hop to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "input/watch/WatchInputTap.hpp"

namespace tarnwick {

class PromptRelayController : public std::enable_shared_from_this<PromptRelayController> {
public:
    enum class State { idle, relaying };
    struct Hooks {
        std::function<void(std::function<void()>)> toMain;  // unset: at once
        std::function<void(int64_t seq, bool relay)> sendControl = [](int64_t, bool) {};
        // A relay tap routed by the given policy.
        std::function<std::shared_ptr<WatchInputTap>(std::shared_ptr<WatchInputPolicy>)> makeRelayTap;
        std::function<void()> releaseMacSyntheticInput = [] {};
        std::function<bool(WatchInputTap&)> startRelay = [](WatchInputTap& tap) { return tap.start(); };
        std::function<void(const MonitorInputEvent&)> sendInputEvent = [](const MonitorInputEvent&) {};
        std::function<void(const std::set<uint16_t>& keys, const std::set<uint32_t>& buttons)> sendRelease =
            [](const auto&, const auto&) {};
        // Another relay (the desktop visit, watch on iMac) carries this computer's input now.
        std::function<bool()> otherOwnerRelaying = [] { return false; };
        std::function<void()> changed = [] {};
        std::function<void(const std::string&)> log = [](const std::string&) {};
    };
    static std::shared_ptr<PromptRelayController> make(Hooks hooks);

    // A valid question of the iMac.
    void handleQuestion(int64_t seq, bool open, bool relay);
    // Ends a running relay without telling the iMac; `sendRelease`: let go of what the receiver holds.
    void endRelay(bool sendRelease);

    State state() const { return state_; }
    int64_t seq() const { return seq_; }

private:
    explicit PromptRelayController(Hooks hooks);
    void finish();
    std::string prefix() const;

    Hooks hooks_;
    State state_ = State::idle;
    int64_t seq_ = 0;
    std::shared_ptr<WatchInputTap> relay_, spareRelay_;
    std::shared_ptr<WatchInputPolicy> policy_;
    int64_t generation_ = 0;
};

}  // namespace tarnwick
