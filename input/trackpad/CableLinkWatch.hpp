#pragma once
// Watches whether the cable link between this computer and the iMac is up
// (the Thunderbolt bridge with a peer, or a usable USB network link), as
// auto-connect's cable state says, and tells each change: not the value
// current when the watch starts, never the same value twice in a row.
// Auto-connect keeps that state without announcing it, so the watch reads it
// once a second on the main queue. Dropping the watch ends it.

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class CableLinkWatch {
public:
    static constexpr double kInterval = 1.0;
    struct Ports {
        // Whether the cable link is up now; none: there is no cable state to read.
        std::function<std::optional<bool>()> linkUp;
        // Runs the block once after `seconds` on the main queue.
        std::function<void(double seconds, std::function<void()> block)> schedule;
    };
    CableLinkWatch(Ports ports, std::function<void(bool up)> changed);
    ~CableLinkWatch();
    CableLinkWatch(const CableLinkWatch&) = delete;
    CableLinkWatch& operator=(const CableLinkWatch&) = delete;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tarnwick
