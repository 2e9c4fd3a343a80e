#pragma once
// The front door of watch on iMac: turns the person's commands (the card's
// button, the panel's and home window's controls, the hot key, the notice's
// action) into calls on the coordinator, and tells each view which phase to
// show for a session. It remembers per session why the last start was
// refused and whether the person took the iMac's display back from its own
// playback. Main queue only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "input/watch/WatchOnIMacCoordinator.hpp"
#include "input/watch/WatchViewPhase.hpp"

namespace tarnwick {

enum class WatchAction { watch, comeBack, updateReceiver, allowPermission, retry, openLid, takeDisplay };

struct WatchViewModel {
    WatchViewPhase phase = WatchViewPhase::ready;
    std::string name;
    bool featureEnabled = false;
    bool operator==(const WatchViewModel&) const = default;
};

class WatchCommands {
public:
    struct SessionState {
        bool connected = false;
        // The current connection's identity; none without a connection.
        std::optional<std::string> connection;
        bool hasPicture = false;
        std::optional<int> watchVersion;
        bool holdsLocalPlayback = false;
        std::string name;
        bool operator==(const SessionState&) const = default;
    };
    struct Ports {
        std::function<bool()> featureEnabled = [] { return isWatchOnIMacEnabledNow(); };
        // The first session that is connected, streams and has a first picture.
        std::function<std::optional<uint64_t>()> selectedSession = [] { return std::optional<uint64_t>(); };
        std::function<std::optional<SessionState>(uint64_t)> state = [](uint64_t) {
            return std::optional<SessionState>();
        };
        std::function<WatchOnIMacCoordinator::ToggleOutcome(uint64_t)> toggle = [](uint64_t) {
            return WatchOnIMacCoordinator::ToggleOutcome::unavailable;
        };
        std::function<bool(uint64_t)> claimDisplay = [](uint64_t) { return false; };
        std::function<std::optional<uint64_t>()> owner = [] { return std::optional<uint64_t>(); };
        std::function<WatchViewPhase()> viewPhase = [] { return WatchViewPhase::ready; };
        std::function<bool()> isWatching = [] { return false; };
        // Registers the chord; false when it cannot be had.
        std::function<bool(std::function<void()> pressed)> registerHotKey = [](std::function<void()>) { return false; };
    };
    // Ports on a coordinator; the session ports are the caller's.
    static Ports coordinatorPorts(Ports ports, std::shared_ptr<WatchOnIMacCoordinator> coordinator);

    explicit WatchCommands(Ports ports) : ports_(std::move(ports)) {}

    std::optional<WatchViewModel> model(uint64_t sessionID) const;
    void perform(WatchAction action, uint64_t sessionID);
    // Registers the hot key once, when the switch is on.
    void installHotKey();
    bool hotKeyRegistered() const { return hotKeyRegistered_; }
    void hotKeyPressed();
    // The panel's and home window's action words ("watch", "comeBack", ...); unknown words are none.
    static std::optional<WatchAction> actionNamed(const std::string& word);

private:
    bool blockedByLocalPlayback(uint64_t sessionID, const SessionState& state) const;
    void toggleWithRecord(uint64_t sessionID);

    Ports ports_;
    bool hotKeyRegistered_ = false;
    std::map<uint64_t, WatchViewPhase> refusals_;
    std::optional<uint64_t> lastEpisode_;
    std::map<uint64_t, std::string> claims_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnwick
