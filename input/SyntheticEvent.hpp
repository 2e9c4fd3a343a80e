#pragma once
// One synthetic event as the input relay builds it, before a backend posts
// it: the receiver's model of events (its event type numbers, key codes,
// flags and the fields 1 click state, 4/5 deltas, 88 continuous, 99 scroll
// phase, 123 momentum phase, 42 user data) kept up to the dispatch hook,
// which maps it to this desktop's own events.

#include <cstdint>
#include <optional>

namespace tarnwick {

struct InputPoint {
    double x = 0;
    double y = 0;
    bool operator==(const InputPoint&) const = default;
};

// Event type numbers of the receiver's model.
namespace SyntheticEventType {
inline constexpr uint32_t leftMouseDown = 1, leftMouseUp = 2, rightMouseDown = 3, rightMouseUp = 4, mouseMoved = 5,
                          leftMouseDragged = 6, rightMouseDragged = 7, keyDown = 10, keyUp = 11, scrollWheel = 22,
                          otherMouseDown = 25, otherMouseUp = 26, otherMouseDragged = 27;
}

// Modifier flags of the model.
namespace ModifierFlag {
inline constexpr uint64_t capsLock = 0x10000, shift = 0x20000, control = 0x40000, option = 0x80000,
                          command = 0x100000;
// The four a pointer event carries (caps lock left out).
inline constexpr uint64_t pointerMask = 0x1E0000;
}  // namespace ModifierFlag

// The tag our injected pointer and scroll events carry in their user data.
inline constexpr uint64_t injectedEventTag = 0x54574B2D494E4A31ull;

struct SyntheticEvent {
    uint32_t type = 0;
    InputPoint point;
    uint32_t button = 0;  // 0 left, 1 right, 2 other
    uint64_t flags = 0;
    std::optional<int64_t> clickState;  // field 1
    int64_t deltaX = 0, deltaY = 0;     // fields 4 and 5
    // Scroll wheels: 1 vertical, 2 horizontal; in lines unless pixelUnits.
    bool pixelUnits = false;
    int32_t wheel1 = 0, wheel2 = 0;
    int64_t continuous = 0, scrollPhase = 0, momentumPhase = 0;  // fields 88, 99, 123
    uint64_t userData = 0;                                       // field 42
    uint16_t keyCode = 0;
    uint64_t timestamp = 0;  // nanoseconds, set when posted
    bool operator==(const SyntheticEvent&) const = default;
};

}  // namespace tarnwick
