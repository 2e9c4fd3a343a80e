#pragma once
// Re-times the momentum tail of a trackpad scroll over the streamed display:
// the scroll tap hands every scroll event here; momentum events over the
// display are held and let go about one moving event per refresh of that
// display, at a chosen moment of the refresh, with an optional early release
// and an optional borrowed step for a refresh that would get no movement.
// Fail-safes (a short queue at speed, no refresh for 0.1 s, any other scroll
// event) keep events from ever sticking. On stop the tick intervals go to the
// timing file and a summary is logged.
//
// Thread-safe: start() and stop() from the session's thread, handleTapEvent()
// on the tap's thread, handleDisplayLinkTick() on the refresh's thread; one
// lock guards the state, released only while a tick waits for its moment.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "input/MomentumMotion.hpp"
#include "input/MomentumPacerTiming.hpp"

namespace tarnwick {

// The tag of every event the pacer posts; its tap passes them unlooked at.
inline constexpr uint64_t pacerEventTag = 0x54574B2D4D4F4D31ull;

// The scroll-wheel tap: an active tap that may hold events back.
class MomentumScrollTap {
public:
    virtual ~MomentumScrollTap() = default;
    // Installs the tap; `onEvent` returns true to let an event through and
    // false to swallow it. False: refused (the pacer does not run).
    virtual bool start(bool enabled, std::function<bool(const ScrollWheelEvent&)> onEvent) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void stop() = 0;
    // `handler` hears when the system turns the installed tap off
    // (`timedOut`: the tap answered too slowly); set before start. A tap the
    // system never turns off keeps it unused.
    virtual void whenDisabled(std::function<void(bool timedOut)> handler) { (void)handler; }
};

// One refresh of the streamed display.
struct DisplayLinkTime {
    uint64_t hostTime = 0;          // nanoseconds of the host clock
    int64_t videoRefreshPeriod = 0;  // in videoTimeScale units
    int64_t videoTimeScale = 0;
};

class MomentumDisplayLink {
public:
    virtual ~MomentumDisplayLink() = default;
    // Calls `onTick` once per refresh of the display on a thread of its own; false: none.
    virtual bool start(uint32_t displayID, std::function<void(const DisplayLinkTime&)> onTick) = 0;
    virtual void stop() = 0;
};

struct MomentumPacerSettings {
    bool pacing = true;         // "app.tarnwick.preferences.momentumPacing"
    double phase = 0;           // release phase, 0...0.9 of a refresh
    double earlyMs = 0;         // 0...8
    bool borrow = false;
    double gridOffsetMs = 0;    // 0 or 0.5...12

    // The stored values (and TK_MOMENTUM_PHASE) made safe: clamps and non-finite to 0.
    static double releasePhase(std::optional<std::string> environment, std::optional<double> stored);
    static double clampedEarlyMs(double value);
    static double clampedGridOffsetMs(double value);
    // TK_MOMENTUM_PACE: only the exact value "0" refuses.
    static bool pacingAllowed(const std::optional<std::string>& environment);
};

struct MomentumPacerPorts {
    std::shared_ptr<MomentumScrollTap> tap;
    std::shared_ptr<MomentumDisplayLink> displayLink;  // null: no ticks
    // Posts a (tagged) event at the session level.
    std::function<void(const ScrollWheelEvent&)> post;
    // Whether a desktop point lies on the display.
    std::function<bool(uint32_t displayID, const InputPoint& point)> onDisplay;
    // The shared scroll ring: (momentum, wall-clock ms, dy).
    std::function<void(bool momentum, double ms, double dy)> recordScroll = [](bool, double, double) {};
    // The last scroll event seen over the display: (uptime s, momentum phase, scroll phase, dy).
    std::function<void(double uptime, int momentumPhase, int scrollPhase, double dy)> noteLatestScroll =
        [](double, int, int, double) {};
    // The display time of a recent captured frame (host ns); none: no grid.
    std::function<std::optional<uint64_t>(uint64_t now)> recentDisplayTime = [](uint64_t) {
        return std::optional<uint64_t>();
    };
    std::function<MomentumPacerSettings()> settings = [] { return MomentumPacerSettings{}; };
    // Host clock in nanoseconds; wall clock in seconds since 1970; uptime seconds.
    std::function<uint64_t()> hostNow;
    std::function<double()> wallClock;
    // Waits on the tick's thread until the host clock reaches `hostTime`.
    std::function<void(uint64_t hostTime)> sleepUntil = [](uint64_t) {};
    // Runs `block` every `seconds` until the returned cancel is called.
    std::function<std::function<void()>(double seconds, std::function<void()> block)> repeat;
    // The timing file and its writer.
    std::function<std::filesystem::path()> timingsFile = [] { return MomentumPacerTiming::defaultFileURL(); };
    std::shared_ptr<HighPrecisionFrameLog> frameLog;
    // The input debug log's note that the tap was turned on again after a time-out.
    std::function<void()> tapReenabled = [] {};
    // Appends the line `make` builds to the frame trace, only while the trace records.
    std::function<void(const std::function<std::string()>& make)> frameTrace =
        [](const std::function<std::string()>&) {};
};

class MomentumPacer : public std::enable_shared_from_this<MomentumPacer> {
public:
    struct Counters {
        int held = 0, released = 0, failSafeFlushes = 0, early = 0, borrowed = 0, absorbed = 0;
        bool operator==(const Counters&) const = default;
    };

    explicit MomentumPacer(MomentumPacerPorts ports);
    ~MomentumPacer();
    MomentumPacer(const MomentumPacer&) = delete;
    MomentumPacer& operator=(const MomentumPacer&) = delete;

    // True once the tap runs for `displayID`; false when pacing is off by
    // TK_MOMENTUM_PACE, there is no display or the tap is refused.
    bool start(uint32_t displayID);
    // Safe at any time and more than once.
    void stop();

    // The tap's callback: true lets the event through, false swallows it.
    bool handleTapEvent(const ScrollWheelEvent& event);
    // The system turned the tap off: on again while pacing is on and the
    // pacer runs; a time-out is logged once until the next event.
    void tapDisabled(bool timedOut);
    void handleDisplayLinkTick(const DisplayLinkTime& time);
    void refreshSettings();

    Counters counters() const;
    size_t queued() const;
    bool running() const;

    // Which of the waiting events leave at a tick, given their moves flags.
    static size_t releaseCount(const std::vector<bool>& moves);

private:
    struct Held {
        ScrollWheelEvent event;
        double heldMs = 0;
        bool moves = false;
    };

    void postAndRecord(const ScrollWheelEvent& event);
    // Posts every held event; with `mark` the frame trace hears of each.
    void flush(std::optional<double> mark = std::nullopt);
    // One "M,held ms,now ms,mark" line per event: held ms (now ms for events
    // never held), wall-clock milliseconds and the mark (a fraction of the
    // refresh period at a tick; -1 fail-safe, -2 before another scroll event,
    // -3 early release, -4 borrowed). No held times: one event never held.
    void traceReleased(const std::vector<double>& heldMs, double mark);
    void noteEventTimestamp(uint64_t stamp);
    void noteTemplate(const ScrollWheelEvent& event);
    void borrowStep(double horizon);
    void clearMotion();
    size_t queueLimit() const;
    double nowSeconds() const;
    void writeTimings(const MomentumPacerTiming& timing, const Counters& counters);

    const MomentumPacerPorts ports_;

    mutable std::mutex lock_;
    std::vector<Held> queue_;              // guarded by lock_
    uint32_t displayID_ = 0;               // guarded by lock_
    bool running_ = false;                 // guarded by lock_
    bool tapInstalled_ = false;            // guarded by lock_
    bool timeoutLogged_ = false;           // guarded by lock_
    bool linkRunning_ = false;             // guarded by lock_
    std::function<void()> cancelRefresh_;  // guarded by lock_
    double lastTick_ = 0;                  // guarded by lock_ (host seconds)
    MomentumIntervalSmoother intervalSmoother_;
    HighPrecisionFrameTimer frameTimer_;
    MomentumPacerSettings settings_;       // guarded by lock_
    int64_t tickIndex_ = 0;                // guarded by lock_
    int64_t movedAtTick_ = -1;             // guarded by lock_
    Counters counters_;                    // guarded by lock_
    MomentumBorrow borrow_;                // guarded by lock_
    std::optional<ScrollWheelEvent> template_;  // guarded by lock_
    uint64_t templateMach_ = 0;            // guarded by lock_
    double stampPerMach_ = 0;              // guarded by lock_
    std::optional<std::pair<uint64_t, uint64_t>> lastSeen_;  // guarded by lock_
    MomentumTimestampSmoother timestampSmoother_;             // guarded by lock_
    std::optional<uint64_t> lastBorrowMach_;                  // guarded by lock_
    MomentumVelocity velocity_;            // guarded by lock_
    double velocityAt_ = -1;               // guarded by lock_
    MomentumPacerTiming timing_;           // guarded by lock_
};

// The X11 form: no X client may hold back and re-time another's scroll
// events, and X11 scroll events carry no momentum phase, so it always
// refuses and the pacer never runs on this desktop.
std::shared_ptr<MomentumScrollTap> makeX11MomentumScrollTap();

}  // namespace tarnwick
