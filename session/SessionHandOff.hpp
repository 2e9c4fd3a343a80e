#pragma once
// What happens when a session's streaming starts or stops: the input
// injection state is refreshed, the last connection is recorded, the lid
// override and the window-layout keeper are told, the link path watch follows,
// and display modes that had to wait are applied once the session streams (a
// mode remembered across a closed lid, iMac-only chosen for an iMac that
// streams in Extend, retried every 0.5 s while the virtual display is not
// there yet). Also the lid override's calls and the session's display mode.
// Owned by the session's services; main queue only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Published.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

class DisplaySenderSession;
class SessionLidOverride;
class SessionWindowLayout;
struct SessionHandOffPort;

class SessionHandOff {
public:
    static constexpr int pendingTries = 40;
    static constexpr double pendingRetryDelay = 0.5;

    explicit SessionHandOff(DisplaySenderSession& session);
    ~SessionHandOff();
    SessionHandOff(const SessionHandOff&) = delete;
    SessionHandOff& operator=(const SessionHandOff&) = delete;

    // The did-set of the session's streaming flag, given its old value.
    void streamingDidChange(bool wasStreaming);
    void resumeModeAfterLid();
    void reapplyRestoredIMacOnly();
    void applyPendingIMacOnly(int tries);
    DisplayMode currentDisplayMode() const;
    // The closed lid holds the session in iMac only (its own lid override).
    bool lidOverrideActive() const;
    // The person chose an input role: while the lid override is active, the
    // lid's opening puts this one back.
    void rememberRoleForLid(InputControlRole role);
    // The role the lid's opening puts back, while the lid override holds one.
    std::optional<InputControlRole> roleRememberedForLid() const;
    // Calls `changed` after anything currentDisplayMode() or
    // lidOverrideActive() read may have changed: the lid override, the mode
    // remembered across the lid, the iMac-only controller, the capture source.
    // Some are told before they store: read them again on the next turn.
    [[nodiscard]] Subscription watchDisplayMode(std::function<void()> changed);
    // A display mode was chosen: the mode remembered across the lid is let go.
    void forgetModeAfterLid();
    // The lid override's call when the lid closes or opens.
    void applyLidState(bool lidClosed, std::optional<DisplayMode> previousMode);
    // The session's teardown ends its own lid override, if it has one.
    void endLidOverride();

    // Window layouts. At capture start: keeps the keeper made for this
    // receiver display's key (a new one for another key), or drops it when
    // the session may not keep windows.
    void prepareWindowLayout(const std::string& key, bool allowed);
    // The virtual display was made (it has not joined the desktop yet).
    void windowLayoutDisplayReady(uint32_t display);
    // The desktop join put the display at its place.
    void windowLayoutArrangementApplied();
    // Before the virtual display goes, and once it is gone.
    void windowLayoutLeaving();
    void windowLayoutGone();
    void windowLayoutDisplaysChanged();
    void windowLayoutWillSleep();
    bool hasWindowLayout() const { return windowLayout_ != nullptr; }

private:
    const SessionHandOffPort& port() const;
    bool lidReportsClosed() const;
    void markPending();
    bool servesThisSession(const std::optional<std::string>& sessionID) const;
    void tellDisplayModeChanged();

    DisplaySenderSession& session_;
    // The session's own lid override (none without one).
    std::shared_ptr<SessionLidOverride> lidOverride_;
    // The session's window layout keeper and the key it was made for.
    std::shared_ptr<SessionWindowLayout> windowLayout_;
    std::string windowLayoutKey_;
    // Counts the lid's changes of the display mode, for watchDisplayMode.
    Published<uint64_t> lidChanges_{0};
    // Retries still scheduled when the hand-off goes find this empty.
    std::shared_ptr<SessionHandOff*> self_;
};

}  // namespace tarnwick
