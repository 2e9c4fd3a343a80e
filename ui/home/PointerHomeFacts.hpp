#pragma once
// What the pointer-home helper publishes for a session: which device it
// nudges, and how a trackpad that follows the iMac fares.

#include <optional>
#include <string>

namespace tarnwick {

namespace PointerHomeNudge {
enum class Device { mouse, trackpad };
}

struct TrackpadFollowFacts {
    std::string state;
    bool canMove = false;
    std::optional<std::string> deviceKind;
    bool operator==(const TrackpadFollowFacts&) const = default;
};

}  // namespace tarnwick
