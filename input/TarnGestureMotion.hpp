#pragma once
// Tells the picture the moment a desktop switch or a similar system gesture
// begins on the streamed display, so that it can ready itself for a burst of
// motion. A developer option: it listens only while the motion flag file
// lists "gesturemotion", looked at again every second.
//
// start(), stop() and refresh() on the session's thread; `onBegan` runs on
// the watch's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "input/PointerGestureWatch.hpp"

namespace tarnwick {

struct GestureMotionPorts {
    std::function<std::shared_ptr<PointerGestureWatch>()> watch;
    std::function<std::optional<InputRect>(uint32_t displayID)> bounds;
    std::function<bool(const std::string& word)> switchOn = [](const std::string&) { return false; };
    // Runs `block` every `seconds` until the returned cancel is called.
    std::function<std::function<void()>(double seconds, std::function<void()> block)> repeat;
    std::function<uint64_t()> uptimeNanoseconds;
    // The refused watch's line, written once per process by the caller.
    std::function<void()> watchRefused = [] {};
};

// Whether an event begins a space gesture: a vertical swipe anywhere, a
// sideways one on the display, or control with an arrow key.
bool beginsSpaceGesture(const PointerGestureEvent& event, const std::optional<InputRect>& bounds);

class TarnGestureMotion : public std::enable_shared_from_this<TarnGestureMotion> {
public:
    TarnGestureMotion(uint32_t displayID, GestureMotionPorts ports, std::function<void(uint64_t uptimeNs)> onBegan);
    ~TarnGestureMotion();
    TarnGestureMotion(const TarnGestureMotion&) = delete;
    TarnGestureMotion& operator=(const TarnGestureMotion&) = delete;

    void start();
    void stop();
    void refresh();
    bool listening() const;

private:
    void removeWatch();
    void handle(const PointerGestureEvent& event);

    const uint32_t displayID_;
    const GestureMotionPorts ports_;
    const std::function<void(uint64_t)> onBegan_;

    mutable std::mutex lock_;
    std::function<void()> cancelTimer_;           // guarded by lock_
    std::shared_ptr<PointerGestureWatch> watch_;  // guarded by lock_
    bool attempted_ = false;                      // guarded by lock_
};

}  // namespace tarnwick
