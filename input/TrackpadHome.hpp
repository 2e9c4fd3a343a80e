#pragma once
// Brings the pointer home: when three or more fingers land on this
// computer's trackpad while the pointer sits on the streamed display because
// the receiver's mouse moved it there, the pointer goes back to where this
// computer's own pointer last was off that display (or to the middle of
// another display). Also tells whether the last pointer motion came from
// this computer's own devices, which the cursor lane reads.
//
// Thread-safe: start() and stop() from the session's thread; events on the
// watch's thread, which alone touches the touch state.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "input/PointerGestureWatch.hpp"

namespace tarnwick {

// A display the pointer may go home to.
struct HomeDisplay {
    uint32_t id = 0;
    bool builtIn = false;
    bool main = false;
    InputRect bounds;
};
// The middle of the first built-in display other than `streamDisplay`, else
// of the first main one, else of the first one (at most 16 looked at).
std::optional<InputPoint> fallbackHomeAmong(const std::vector<HomeDisplay>& displays, uint32_t streamDisplay);

struct TrackpadHomePorts {
    // A new watch for each start; null: none.
    std::function<std::shared_ptr<PointerGestureWatch>()> watch;
    std::function<std::optional<InputRect>(uint32_t displayID)> bounds;
    // The middle of another display than the streamed one; none: no other.
    std::function<std::optional<InputPoint>(uint32_t streamDisplay)> fallbackHome;
    // A word of the motion flag file ("notrackpadhome").
    std::function<bool(const std::string& word)> switchOn = [](const std::string&) { return false; };
    // The refused watch's line, written once per process by the caller.
    std::function<void()> watchRefused = [] {};
};

class TrackpadHome : public std::enable_shared_from_this<TrackpadHome> {
public:
    TrackpadHome(uint32_t streamDisplay, TrackpadHomePorts ports, std::function<bool(uint64_t flags)> visitKeyHeld);
    ~TrackpadHome();
    TrackpadHome(const TrackpadHome&) = delete;
    TrackpadHome& operator=(const TrackpadHome&) = delete;

    void start();
    void stop();
    // None while no watch runs.
    std::optional<bool> lastMoverNative() const;
    int64_t moves() const;

    void handle(const PointerGestureEvent& event);

private:
    void touch(const PointerGestureEvent& event);

    const uint32_t streamDisplay_;
    const TrackpadHomePorts ports_;
    const std::function<bool(uint64_t)> visitKeyHeld_;

    // The watch's thread only.
    std::optional<InputPoint> localHome_;
    bool lastMoverInjected_ = false;
    bool touching_ = false;

    mutable std::mutex lock_;
    bool lastMoverNative_ = true;                // guarded by lock_
    std::shared_ptr<PointerGestureWatch> watch_;  // guarded by lock_
    int64_t moves_ = 0;                           // guarded by lock_
};

}  // namespace tarnwick
