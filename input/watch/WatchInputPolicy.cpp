/*
 * Sorts each tapped event into a result for the tap: a record for the receiver, a pass to this
 * computer, a swallow, or the return chord. route takes the lock, deals first with the tail of a
 * finished chord, then with the chord itself, and leaves the rest to the pointer or keyboard half.
 * The pointer half picks a side by the card's rectangle and sticks to it while a button is down.
 * Both halves note which modifiers and buttons they pressed on the receiver, so that
 * releaseForwarded can let them go when the routing changes sides or ends.
 */
#include "input/watch/WatchInputPolicy.hpp"

#include <utility>

namespace tarnwick {

namespace {

using Result = WatchInputPolicy::RouteResult;
using Kind = Result::Kind;
using E = WatchTapEvent;

// Shift, control, option and command. Caps lock (0x10000) is left out, so the chord works with it
// on and the swallowing after the chord can end with it on.
constexpr uint64_t kModifierMask = 0x1E0000;
constexpr uint64_t kChordMods = 0x1C0000;  // control, option, command; no shift
constexpr uint64_t kAlphaShift = 0x10000;

MonitorInputEvent record(const char* kind) {
    MonitorInputEvent event;
    event.kind = kind;
    return event;
}

MonitorInputEvent keyRecord(const char* kind, uint16_t keyCode) {
    auto event = record(kind);
    event.keyCode = keyCode;
    return event;
}

MonitorInputEvent motion(const char* kind, const WatchTapEvent& e) {
    auto event = record(kind);
    event.dx = e.dx;
    event.dy = e.dy;
    return event;
}

Result remote(MonitorInputEvent event) { return {Kind::remote, std::move(event)}; }

bool isPointer(int type) {
    switch (type) {
        case E::leftMouseDown: case E::leftMouseUp: case E::rightMouseDown: case E::rightMouseUp:
        case E::mouseMoved: case E::leftMouseDragged: case E::rightMouseDragged: case E::scrollWheel:
        case E::otherMouseDown: case E::otherMouseUp: case E::otherMouseDragged: return true;
        default: return false;
    }
}

// own is the bit of this one key, pair holds the bits of its left and right twins together, and
// generic is the flag both twins share.
struct ModifierBits {
    uint16_t keyCode;
    uint64_t own, pair, generic;
};
constexpr ModifierBits kModifiers[] = {
    {54, 0x10, 0x18, 0x100000}, {55, 0x08, 0x18, 0x100000}, {56, 0x02, 0x06, 0x20000},
    {60, 0x04, 0x06, 0x20000},  {58, 0x20, 0x60, 0x80000},  {61, 0x40, 0x60, 0x80000},
    {59, 0x0001, 0x2001, 0x40000}, {62, 0x2000, 0x2001, 0x40000},
};

}  // namespace

// A flagsChanged event does not say whether its key went down or up, so this reads it from the
// flags. With flags 0x20004 and key 56, the pair mask 0x06 matches but own bit 0x02 is clear: 56
// is up while its twin 60 still holds shift.
bool WatchInputPolicy::isModifierDown(uint16_t keyCode, uint64_t flags) const {
    if (keyCode == 57) return (flags & kAlphaShift) != 0;
    for (const auto& m : kModifiers) {
        if (m.keyCode != keyCode) continue;
        if (flags & m.pair) return (flags & m.own) != 0;
        // Only the shared flag is set, so the twins cannot be told apart. The event then counts as
        // a toggle: down if this key is not yet forwarded, up if it is.
        if (flags & m.generic) return !forwardedModifiers_.contains(keyCode);
        return false;
    }
    return false;
}

void WatchInputPolicy::setCardBounds(WatchRect bounds) {
    std::lock_guard guard(lock_);
    cardBounds_ = bounds;
}

WatchInputPolicy::Zone WatchInputPolicy::zone() {
    std::lock_guard guard(lock_);
    return currentZone_;
}

bool WatchInputPolicy::holdsAPress() {
    std::lock_guard guard(lock_);
    return !heldMouseButtons_.empty();
}

// Both sets are emptied before the hook runs, so a second call finds nothing and does not release
// twice. With nothing held the hook is not called.
void WatchInputPolicy::releaseForwarded() {
    auto keys = std::exchange(forwardedModifiers_, {});
    auto buttons = std::exchange(forwardedButtons_, {});
    if ((!keys.empty() || !buttons.empty()) && onReleaseRemote) onReleaseRemote(keys, buttons);
}

void WatchInputPolicy::resetRouting() {
    activeDragZone_.reset();
    currentZone_ = Zone::remote;
    heldMouseButtons_.clear();
    // While the chord's tail is being swallowed this set tells when the last key is up; clearing
    // it here would end the swallowing too early.
    if (!isSuppressingReturnRelease_) physicalKeysDown_.clear();
    releaseForwarded();
}

WatchInputPolicy::RouteResult WatchInputPolicy::route(const WatchTapEvent& event) {
    std::lock_guard guard(lock_);
    const uint64_t mods = event.flags & kModifierMask;
    // This comes before the isWatching_ check because the chord has already cleared that flag. W
    // up with control, option and command still down empties the set but leaves mods at 0x1C0000;
    // the swallowing goes on until a later event shows mods 0. Pointer events drop out of the
    // switch and pass through here meanwhile.
    if (isSuppressingReturnRelease_) {
        switch (event.type) {
            case E::keyDown: return {Kind::localConsume, {}};
            case E::flagsChanged:
                if (mods == 0 && physicalKeysDown_.empty()) isSuppressingReturnRelease_ = false;
                return {Kind::localConsume, {}};
            case E::keyUp:
                physicalKeysDown_.erase(event.keyCode);
                if (mods == 0 && physicalKeysDown_.empty()) isSuppressingReturnRelease_ = false;
                return {Kind::localConsume, {}};
            default: break;
        }
    }
    if (!isWatching_) return {Kind::localPassThrough, {}};
    if (event.keyCode == kReturnKey && mods == kChordMods) {
        if (event.type == E::keyDown) {
            // A W held since before the modifiers went down repeats into the chord; only a fresh
            // press counts.
            if (event.autorepeat) return {Kind::localConsume, {}};
            // The releases of the chord's modifiers will be swallowed here, so the receiver has to
            // be told now or it would keep them pressed.
            releaseForwarded();
            isSuppressingReturnRelease_ = true;
            isWatching_ = false;
            physicalKeysDown_.insert(kReturnKey);
            if (onReturnRequested) onReturnRequested();
            return {Kind::returnRequested, {}};
        }
        if (event.type == E::keyUp) {
            // W went down before the modifiers completed the chord, so the receiver has its
            // keyDown and needs the matching keyUp.
            if (physicalKeysDown_.erase(kReturnKey)) return remote(keyRecord("keyUp", kReturnKey));
            return {Kind::localConsume, {}};
        }
    }
    if (isPointer(event.type)) return routePointer(event);
    return routeKeyboard(event);
}

WatchInputPolicy::RouteResult WatchInputPolicy::routePointer(const WatchTapEvent& event) {
    const Zone pointZone = cardBounds_.contains(event.x, event.y) ? Zone::local : Zone::remote;
    uint32_t button = event.button;
    if (event.type == E::leftMouseDown || event.type == E::leftMouseUp || event.type == E::leftMouseDragged) button = 0;
    if (event.type == E::rightMouseDown || event.type == E::rightMouseUp || event.type == E::rightMouseDragged)
        button = 1;
    const bool press = event.type == E::leftMouseDown || event.type == E::rightMouseDown || event.type == E::otherMouseDown;
    const bool release = event.type == E::leftMouseUp || event.type == E::rightMouseUp || event.type == E::otherMouseUp;
    if (press) {
        heldMouseButtons_.insert(button);
        // The first press fixes the side until the last button is up: a drag begun on the card
        // stays local outside it, and one begun outside stays remote across it.
        if (!activeDragZone_) activeDragZone_ = pointZone;
    }
    const Zone zone = activeDragZone_.value_or(pointZone);
    if (zone != currentZone_) {
        releaseForwarded();
        currentZone_ = zone;
    }
    // Done after the zone is settled, so the release goes to the same side as its press; the next
    // event is judged by position again.
    if (release) {
        heldMouseButtons_.erase(button);
        if (heldMouseButtons_.empty()) activeDragZone_.reset();
    }
    if (currentZone_ == Zone::local) return {Kind::localPassThrough, {}};
    switch (event.type) {
        case E::leftMouseDown: forwardedButtons_.insert(0); return remote(record("leftDown"));
        case E::leftMouseUp: forwardedButtons_.erase(0); return remote(record("leftUp"));
        case E::rightMouseDown: forwardedButtons_.insert(1); return remote(record("rightDown"));
        case E::rightMouseUp: forwardedButtons_.erase(1); return remote(record("rightUp"));
        case E::otherMouseDown: forwardedButtons_.insert(button); return remote(record("otherDown"));
        case E::otherMouseUp: forwardedButtons_.erase(button); return remote(record("otherUp"));
        case E::mouseMoved:
            return {keepsPointerStill_ ? Kind::remote : Kind::remoteMove, motion("move", event)};
        case E::leftMouseDragged: return remote(motion("leftDrag", event));
        case E::rightMouseDragged: return remote(motion("rightDrag", event));
        case E::otherMouseDragged: return remote(motion("otherDrag", event));
        case E::scrollWheel: {
            auto scroll = record("scroll");
            scroll.scrollX = event.scrollX;
            scroll.scrollY = event.scrollY;
            return remote(std::move(scroll));
        }
        default: return {Kind::localPassThrough, {}};
    }
}

// The keyboard goes to the receiver wherever the pointer is, the card included. Repeats of a held
// key are forwarded as further keyDown records.
WatchInputPolicy::RouteResult WatchInputPolicy::routeKeyboard(const WatchTapEvent& event) {
    switch (event.type) {
        case E::keyDown:
            physicalKeysDown_.insert(event.keyCode);
            return remote(keyRecord("keyDown", event.keyCode));
        case E::keyUp:
            physicalKeysDown_.erase(event.keyCode);
            return remote(keyRecord("keyUp", event.keyCode));
        case E::flagsChanged:
            if (isModifierDown(event.keyCode, event.flags)) {
                forwardedModifiers_.insert(event.keyCode);
                return remote(keyRecord("keyDown", event.keyCode));
            }
            forwardedModifiers_.erase(event.keyCode);
            return remote(keyRecord("keyUp", event.keyCode));
        default: return {Kind::localPassThrough, {}};
    }
}

}  // namespace tarnwick
