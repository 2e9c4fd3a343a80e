#pragma once
// Decides, event by event, what happens to this computer's own keyboard and
// pointer while they are lent to the receiver: routed there as input records,
// passed through here, or swallowed. It remembers what it pressed on the
// receiver so that it can be released, and recognises the return chord
// (control+option+super+W). Events keep the receiver's numbering: event
// types as below and the receiver's virtual key codes.
//
// The tap thread routes; the owner's thread starts, stops and releases. All
// state is behind one recursive lock (`lock()`), which callers hold around
// resetRouting and releaseForwarded; the two hooks run under it. The card's
// rectangle is set by the owner whenever its card window shows or goes.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "protocol/InputMessages.hpp"

namespace tarnwick {

// One event of this computer's keyboard or pointer, in the receiver's numbering.
struct WatchTapEvent {
    enum Type : int {
        leftMouseDown = 1, leftMouseUp = 2, rightMouseDown = 3, rightMouseUp = 4, mouseMoved = 5,
        leftMouseDragged = 6, rightMouseDragged = 7, keyDown = 10, keyUp = 11, flagsChanged = 12, scrollWheel = 22,
        otherMouseDown = 25, otherMouseUp = 26, otherMouseDragged = 27
    };
    int type = mouseMoved;
    uint16_t keyCode = 0;
    // Generic flags (shift 0x20000, control 0x40000, option 0x80000, command
    // 0x100000, caps lock 0x10000) and each modifier key's own bit.
    uint64_t flags = 0;
    bool autorepeat = false;
    int64_t dx = 0, dy = 0;
    int64_t scrollX = 0, scrollY = 0;
    uint32_t button = 0;  // the other buttons' number
    double x = 0, y = 0;  // where the pointer is, desktop pixels
};

// A rectangle of the desktop; empty holds no point.
struct WatchRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool contains(double px, double py) const { return width > 0 && height > 0 && px >= x && py >= y && px < x + width && py < y + height; }
};

class WatchInputPolicy {
public:
    enum class Zone { local, remote };
    struct RouteResult {
        enum class Kind { remote, remoteMove, localPassThrough, localConsume, returnRequested };
        Kind kind = Kind::localPassThrough;
        std::optional<MonitorInputEvent> event;
        bool operator==(const RouteResult&) const = default;
    };
    static constexpr uint16_t kReturnKey = 13;

    WatchInputPolicy(bool isWatching, bool keepsPointerStill, WatchRect cardBounds)
        : isWatching_(isWatching), keepsPointerStill_(keepsPointerStill), cardBounds_(cardBounds) {}

    // Set by the owner before the relay starts.
    std::function<void()> onReturnRequested;
    std::function<void(const std::set<uint16_t>& keys, const std::set<uint32_t>& buttons)> onReleaseRemote;

    std::recursive_mutex& lock() { return lock_; }
    RouteResult route(const WatchTapEvent& event);
    // The caller holds lock().
    void resetRouting();
    void releaseForwarded();
    bool isModifierDown(uint16_t keyCode, uint64_t flags) const;
    // The card window's rectangle, where the pointer stays on this computer
    // (its button can be pressed while the rest goes to the receiver); empty
    // while no card shows. Takes lock().
    void setCardBounds(WatchRect bounds);
    // The zone of the last pointer event. Takes lock().
    Zone zone();
    // Whether a button pressed through the tap is still down as far as the
    // routing knows. Takes lock().
    bool holdsAPress();

    // Read and written under lock() by the tap's start and stop and by the owner.
    bool isWatching_;
    bool isSuppressingReturnRelease_ = false;
    std::set<uint16_t> physicalKeysDown_;
    std::set<uint16_t> forwardedModifiers_;
    std::set<uint32_t> forwardedButtons_;

private:
    RouteResult routePointer(const WatchTapEvent& event);
    RouteResult routeKeyboard(const WatchTapEvent& event);

    std::recursive_mutex lock_;
    const bool keepsPointerStill_;
    WatchRect cardBounds_;
    std::optional<Zone> activeDragZone_;
    Zone currentZone_ = Zone::remote;
    std::set<uint32_t> heldMouseButtons_;
};

}  // namespace tarnwick
