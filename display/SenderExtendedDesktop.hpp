#pragma once
// The session's operations that bring the display configuration where a
// capture needs it and keep it there: unmirroring before capture, the wait for
// the receiver's first picture, the join with its retries, the saved placement
// of the virtual display and the display-state summary. Main queue only; the
// waits are timers on the session's clock, never nested event loops.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "display/DisplayConfiguration.hpp"
#include "display/DisplaySessionContext.hpp"
#include "display/ExtendedDisplayArrangement.hpp"
#include "platform/Clock.hpp"
#include "platform/Published.hpp"
#include "platform/MainQueue.hpp"
#include "platform/QueueChecker.hpp"

namespace tarnwick {

struct DisplayJoinPolicy {
    enum class Decision { waitForPicture, joinDesktop, removeDisplay };
    // A link starts waiting for the receiver's first picture.
    Decision decision = Decision::waitForPicture;
    std::optional<double> sessionStartedAt;
    std::optional<double> pictureAt;
    bool operator==(const DisplayJoinPolicy&) const = default;
};

// A saved placement: an offset from the main display, or an absolute origin.
struct SavedDisplayPlacement {
    enum class Kind { relativeOffset, absoluteOrigin };
    Kind kind = Kind::relativeOffset;
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const SavedDisplayPlacement&) const = default;
};

// The displays to take out of mirroring before capture in Extend mode.
std::set<DisplayID> displaysToUnmirror(DisplayMode mode, DisplayID virtualDisplay,
                                       const std::map<DisplayID, DisplayID>& mirrorTable);

// "app.tarnwick.Tarnwick.extended-arrangement.<identity>.<W>x<H>".
std::string extendedArrangementKey(const std::string& identity, int64_t panelWidth, int64_t panelHeight);
// "<identity>|<W>x<H>", the window layout keeper's key.
std::string virtualDisplayIdentityText(const std::string& identity, int64_t panelWidth, int64_t panelHeight);

class SenderExtendedDesktop : public std::enable_shared_from_this<SenderExtendedDesktop> {
public:
    static constexpr double firstPictureWaitSeconds = 10.0;
    static constexpr int placementAttempts = 12;
    static constexpr double placementIntervalSeconds = 0.5;
    static constexpr double configurationRetrySeconds = 2.0;
    static constexpr double configurationPauseSeconds = 0.1;
    // The wait for a new display to come online before it is mirrored.
    static constexpr double onlinePollSeconds = 0.1;
    static constexpr int onlineExtraLooks = 20;

    SenderExtendedDesktop(DisplaySessionContext session, std::shared_ptr<DisplayConfiguration> displays, Clock clock);

    // --- the join (session fields live here)
    DisplayJoinPolicy displayJoinPolicy;
    bool extendedArrangementRecordingArmed = false;
    Published<std::string> displayStateText{""};
    bool hasDisplayJoinTimer() const { return joinTimer_.has_value(); }

    void unmirrorIfNeeded();
    // With the desktop mirror: waits (about 2 s) for the new display to come
    // online and makes it follow the main display; a failure is logged and the
    // placement attempts try again later. `done` runs either way.
    void enableMirrorModeIfNeeded(DisplayID display, std::function<void()> done);
    // The link ended: the wait, its timer and the armed flag go back to their start.
    void resetJoin();
    void waitForFirstPicture(DisplayID display, const MonitorDisplayProfile& profile, bool pairProbeGate);
    void joinAfterFirstPicture();
    void joinTimerFired(DisplayID display);
    void scheduleMirrorRecovery(DisplayID display);
    void scheduleExtendedRecovery(DisplayID display);
    std::string displayStateSummary(DisplayID display);

    // Two-second configuration retries; `done` gets whether it configured.
    void mirrorMainDisplay(DisplayID display, std::function<void(bool)> done);
    void forceExtendedDesktop(DisplayID display, std::function<void(bool)> done);

    // After a change of the desk: the app's displays laid out anew among the
    // screens (nothing while the lid override holds).
    void arrangeDisplays();

    // --- the saved arrangement
    // Under the receiver's place identity.
    std::string extendedArrangementKey(const MonitorDisplayProfile& profile) const;
    // Where earlier versions kept it: under the display identity, which
    // receivers of one name share.
    std::string sharedArrangementKey(const MonitorDisplayProfile& profile) const;
    std::optional<SavedDisplayPlacement> savedOrigin(const MonitorDisplayProfile& profile) const;
    void saveArrangement();
    std::optional<ExtendedDisplayArrangement::Saved> loadSavedArrangement() const;
    std::optional<DisplayID> referenceDisplay(DisplayID virtualDisplay);
    bool applySavedArrangement(DisplayID virtualDisplay);

    const DisplaySessionContext& session() const { return session_; }
    const std::shared_ptr<DisplayConfiguration>& displays() const { return displays_; }

private:
    QueueChecker queueChecker_{MainQueue::get()};
    enum class RecoveryKind { mirror, extendedDesktop };
    void runRecoveryAttempts(RecoveryKind kind, DisplayID display, int attempt, bool configured);
    void recoverExtendedDesktop(DisplayID display, int attempt, bool configured, std::function<void(bool, bool)> done);
    void recoverDesktopMirror(DisplayID display, int attempt, std::function<void(bool)> done);
    void mirrorAttempt(DisplayID display, double deadline, std::function<void(bool)> done);
    void forceAttempt(DisplayID display, double deadline, std::function<void(bool)> done);
    using Attempt = void (SenderExtendedDesktop::*)(DisplayID, double, std::function<void(bool)>);
    void finishAttempt(bool ok, DisplayConfigurationTransaction& transaction, Attempt attempt, DisplayID display,
                       double deadline, std::function<void(bool)> done);
    // Whether the display stands at that offset from the main display.
    bool standsAt(DisplayID display, DisplayID main, int32_t dx, int32_t dy);
    bool lidHolds() const { return session_.lidOverrideActive && session_.lidOverrideActive(); }
    std::optional<ExtendedDisplayArrangement::Current> currentArrangement(DisplayID virtualDisplay, DisplayID other);
    void invalidateJoinTimer();
    // The saved data under the arrangement key (with `suffix`); a place kept
    // under the shared key is taken over for this receiver, the first to ask.
    std::optional<Bytes> arrangementData(const MonitorDisplayProfile& profile, const std::string& suffix) const;
    void waitForOnlineDisplay(DisplayID display, int looksLeft, std::function<void(bool)> done);

    DisplaySessionContext session_;
    std::shared_ptr<DisplayConfiguration> displays_;
    Clock clock_;
    std::optional<uint64_t> joinTimer_;
    uint64_t joinTimerGeneration_ = 0;
};

}  // namespace tarnwick
