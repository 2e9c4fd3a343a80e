#pragma once
// A session's owner of the watch relay: while an episode is watched it takes
// an input lease (which the session passes on to the receiver), runs the
// relay tap routed by the session's policy, makes sure no key or button stays
// pressed on the receiver when the relay ends or the focus changes, and gives
// the lease back. Main queue only; the tap's hooks hop to the main queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "input/watch/ActiveWindowWatch.hpp"
#include "input/watch/WatchInputTap.hpp"
#include "input/watch/WatchWire.hpp"

namespace tarnwick {

struct WatchRelayLease {
    uint64_t sessionID = 0, generation = 0, token = 0;
    bool isActive = false;
    bool operator==(const WatchRelayLease&) const = default;
};

class WatchSessionController : public std::enable_shared_from_this<WatchSessionController> {
public:
    struct Hooks {
        std::function<void(std::function<void()>)> toMain;
        std::function<std::shared_ptr<WatchInputTap>(std::shared_ptr<WatchInputPolicy>)> makeTap;
        std::function<void(const std::optional<WatchRelayLease>&)> applyLease = [](const auto&) {};
        std::function<void()> releaseSyntheticInput = [] {};
        std::function<void(const MonitorInputEvent&)> sendInputEvent = [](const MonitorInputEvent&) {};
        std::function<void(const std::set<uint16_t>& keys, const std::set<uint32_t>& buttons)> sendRelease =
            [](const auto&, const auto&) {};
        std::function<uint64_t()> nextToken;  // 1 to 2147483647 at random when unset
        std::function<bool()> featureEnabled = [] { return isWatchOnIMacEnabledNow(); };
        // Follows this computer's focus while the relay runs; `changed` may run on any thread.
        std::function<std::unique_ptr<ActiveWindowWatch>(std::function<void()> changed)> watchFocus;
    };
    static std::shared_ptr<WatchSessionController> make(uint64_t sessionIdentity, Hooks hooks);

    bool start();
    void stopRelay();
    // This computer's focus moved to another application: the receiver lets go.
    void focusChanged();
    const std::optional<WatchRelayLease>& currentLease() const { return lease_; }
    const std::shared_ptr<WatchInputPolicy>& policy() const { return policy_; }
    bool canStart();

private:
    WatchSessionController(uint64_t sessionIdentity, Hooks hooks);
    void hop(void (WatchSessionController::*what)());
    // A hook that ends the relay on the main queue, its log line saying why.
    std::function<void()> stopsTheRelay(const char* why);

    Hooks hooks_;
    std::optional<WatchRelayLease> lease_;
    std::shared_ptr<WatchInputPolicy> policy_ = std::make_shared<WatchInputPolicy>(false, false, WatchRect{});
    const uint64_t sessionIdentity_;
    uint64_t generation_ = 0;
    std::shared_ptr<WatchInputTap> tap_, spareTap_;
    std::unique_ptr<ActiveWindowWatch> focusWatch_;
};

}  // namespace tarnwick
