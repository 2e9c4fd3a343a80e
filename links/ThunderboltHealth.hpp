#pragma once
// What the Thunderbolt hardware says, and the tracker that folds successive
// readings into one verdict: nothing plugged in, fine, a peer linked but its
// bridge interface never came up, or an adapter in Thunderbolt mode with
// nothing answering behind it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/ThunderboltModeHold.hpp"

namespace tarnwick {

struct ThunderboltSnapshot {
    struct Port {
        int number = 0;
        std::vector<std::string> transportsActive;  // "CIO" while in Thunderbolt mode
        int socketLinkWidth = 0;                     // 0 when unknown
        bool operator==(const Port&) const = default;
    };

    std::vector<Port> ports;
    std::optional<int> treeDepth;   // switch levels below the shallowest; absent when unknown
    bool hasPeerLink = false;       // a host-to-host (XDomain) link exists
    bool bridgeActive = false;      // a Thunderbolt bridge interface has its link up
    std::optional<int> transmitterState;
    std::optional<int> connectionState;
    bool operator==(const ThunderboltSnapshot&) const = default;
};

namespace ThunderboltHealth {
enum class State { absent, ok, linkedWithoutIP, adapterNotResponding };
std::string_view toString(State state);
std::optional<State> fromString(std::string_view text);
}  // namespace ThunderboltHealth

// Times are seconds; the owner passes one clock throughout.
struct ThunderboltHealthTracker {
    static constexpr double deadBridgeSeconds = 8;
    static constexpr double quietAdapterSeconds = 5;

    ThunderboltHealth::State state = ThunderboltHealth::State::absent;
    std::optional<int> quietPort;
    std::optional<double> quietSince;
    std::optional<double> deadBridgeSince;
    ThunderboltModeHold modeHold;

    ThunderboltHealth::State update(const ThunderboltSnapshot& snapshot, double now);
    bool operator==(const ThunderboltHealthTracker&) const = default;
};

}  // namespace tarnwick
