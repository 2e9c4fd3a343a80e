#pragma once
// Listens to this computer's own pointer events for the cursor lane: whether
// the last one came from a person's hardware or was injected by this app,
// where and when the last one happened (while the sampler takes positions
// from the tap), and a wake-up for a resting sampler. The events come from a
// backend with its own thread and connection ("Tarnwick cursor moves"); the
// tap only listens and never holds an event back.
//
// Thread-safe: start() and stop() from any thread, handle() on the backend's
// thread; the lock is never held while `onMove` runs.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "input/InjectedMotionCount.hpp"

namespace tarnwick {

struct CursorMoveEvent {
    double x = 0;  // the pointer after the event, desktop pixels
    double y = 0;
    bool injected = false;  // came from this app's injection (not from another XTest client)
    bool motion = true;     // false: a button went down or up
};

class CursorMoveTapBackend {
public:
    virtual ~CursorMoveTapBackend() = default;
    // Installs the watch (motion, and button presses and releases when
    // `withButtons`); returns once installed or given up (false).
    virtual bool start(bool withButtons, std::function<void(const CursorMoveEvent&)> onEvent) = 0;
    virtual void stop() = 0;
};

class CursorMoveTap {
public:
    struct Sample {
        double x = 0;
        double y = 0;
        double wall = 0;  // seconds since 1970
    };

    // `wallClock` and `uptime` in seconds.
    CursorMoveTap(std::shared_ptr<CursorMoveTapBackend> backend, bool idleEnabled, std::function<void()> onMove,
                  std::function<double()> wallClock, std::function<double()> uptime);
    ~CursorMoveTap();
    CursorMoveTap(const CursorMoveTap&) = delete;
    CursorMoveTap& operator=(const CursorMoveTap&) = delete;

    // Stops any earlier watch, then installs; false when refused (the lane
    // then runs without a tap).
    bool start();
    void stop();
    bool installed() const;

    // One event as the backend saw it.
    void handle(const CursorMoveEvent& event);

    // The sampler takes positions from the tap; turning it off forgets `last`.
    void setUsed(bool used);
    bool used() const;
    std::optional<Sample> last() const;
    bool lastNative() const;
    // Seconds since the last motion event; none before the first.
    std::optional<double> secondsSinceMotion() const;

private:
    const std::shared_ptr<CursorMoveTapBackend> backend_;
    const bool idleEnabled_;
    const std::function<void()> onMove_;
    const std::function<double()> wallClock_;
    const std::function<double()> uptime_;

    mutable std::mutex mutex_;
    bool installed_ = false;         // guarded by mutex_
    bool used_ = false;              // guarded by mutex_
    std::optional<Sample> last_;     // guarded by mutex_
    bool lastNative_ = true;         // guarded by mutex_
    std::optional<double> motionAt_; // guarded by mutex_ (uptime)
};

// The X11 backend: XInput2 raw events on a connection and thread of its own.
// A motion from an XTest device counts as injected while `ownMotions` (the
// app's injection's count) has posted more than the tap has taken as its own;
// another XTest client's motion beyond that count does not (no count: none
// does). `displayName` as for xcb (empty: $DISPLAY).
std::shared_ptr<CursorMoveTapBackend> makeX11CursorMoveTapBackend(std::string displayName,
                                                                  std::shared_ptr<InjectedMotionCount> ownMotions);

}  // namespace tarnwick
