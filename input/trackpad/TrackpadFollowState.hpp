#pragma once
// What trackpad follows shows for one session, read by the pointer-home
// controller, the follow row and the home pages; and the two small kinds the
// pointer-home nudge shares with it.

#include <optional>
#include <string_view>

namespace tarnwick {

namespace PointerHomeNudge {
// Raw values are the case names; they appear inside localisation keys.
enum class Device { mouse, trackpad };
enum class ConnectionMethod { cable, bluetooth };
inline const char* toString(Device d) { return d == Device::mouse ? "mouse" : "trackpad"; }
inline const char* toString(ConnectionMethod m) { return m == ConnectionMethod::cable ? "cable" : "bluetooth"; }
}  // namespace PointerHomeNudge

enum class TrackpadFollowState { notPaired, onThisMac, connecting, onIMac, switchFailed };
const char* toString(TrackpadFollowState state);

struct TrackpadFollowFacts {
    TrackpadFollowState state = TrackpadFollowState::notPaired;
    bool canMove = true;
    PointerHomeNudge::Device deviceKind = PointerHomeNudge::Device::trackpad;
    bool operator==(const TrackpadFollowFacts&) const = default;
};

}  // namespace tarnwick
