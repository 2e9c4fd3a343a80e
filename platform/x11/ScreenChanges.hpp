#pragma once
// What this app changed on an X screen for its virtual displays, written down
// before each change, so that the screen can be put back after the app ended
// without its clean-up (a crash, SIGKILL, the kernel's out-of-memory killer):
// the X server keeps a RandR monitor, a mode, a lit CRTC or a screen size that
// a client set after the client has gone.
//
// Each entry holds the values the app may have left a thing at. A change is
// recorded before it is sent and an entry goes only after its undo was done,
// so whatever moment the app ends at, the thing stands at one of the recorded
// values or as it was before. A thing found at any other value was changed
// since by the person or another program and is left as it is.
//
// Pure values; the X side is X11ScreenChangeRecord.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::x11 {

struct ScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

struct ScreenExtent {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const ScreenExtent&) const = default;
};

struct ScreenRect {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const ScreenRect&) const = default;
};

struct ScreenChanges {
    // The process that made the changes: its pid and its start time (clock
    // ticks after boot), which tell it from a later process given the same pid.
    struct Owner {
        int32_t pid = 0;
        uint64_t started = 0;
        bool operator==(const Owner&) const = default;
    };
    // The screen's size before the app changed it, and the sizes the app set.
    struct Size {
        ScreenExtent before;
        std::vector<ScreenExtent> set;
        bool operator==(const Size&) const = default;
    };
    // A monitor the app added (a virtual display), with the rectangles it gave it.
    struct Monitor {
        std::string name;
        std::vector<ScreenRect> rects;
        bool operator==(const Monitor&) const = default;
    };
    // A spare output a virtual display took: the mode it was given (made for
    // it, added to its list, or both) and the CRTC that shows it.
    struct Lease {
        uint32_t output = 0;
        std::string outputName;
        uint32_t crtc = 0;
        std::string mode;  // the mode's name
        uint32_t width = 0;
        uint32_t height = 0;
        bool modeMade = false;
        bool modeAdded = false;
        bool operator==(const Lease&) const = default;
    };
    // An output of the server's own that the app moved to make room for a
    // display left of or above it: where it stood and where the app put it.
    struct Moved {
        uint32_t output = 0;
        std::string outputName;
        ScreenPoint from;
        std::vector<ScreenPoint> at;
        bool operator==(const Moved&) const = default;
    };

    std::optional<Owner> owner;
    std::optional<Size> size;
    std::vector<Monitor> monitors;
    std::vector<Lease> leases;
    std::vector<Moved> moved;
    // Outputs that were disconnected when a display of the app took them: a
    // driver that calls an output connected once it was lit (the dummy
    // driver does) keeps them spare for the app's next display.
    std::vector<uint32_t> reusable;

    // Whether anything is left to put back (the reusable outputs are no change).
    bool holdsChanges() const { return size || !monitors.empty() || !leases.empty() || !moved.empty(); }

    std::string toJson() const;
    // Nothing for text that is not a record of this form.
    static std::optional<ScreenChanges> fromJson(std::string_view text);

    bool operator==(const ScreenChanges&) const = default;
};

// Adds `value` to a list of values a thing may stand at, once.
template <class T>
void addValue(std::vector<T>& values, const T& value) {
    for (const auto& v : values)
        if (v == value) return;
    values.push_back(value);
}

template <class T>
bool holdsValue(const std::vector<T>& values, const T& value) {
    for (const auto& v : values)
        if (v == value) return true;
    return false;
}

}  // namespace tarnwick::x11
