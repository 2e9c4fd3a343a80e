#pragma once
// The pickers that pace frames to the virtual display's own clock before they
// reach the tile slot (displays of 90 Hz and more). A window w of the display
// clock covers the times (phase + w x period, phase + (w + 1) x period]; its
// deadline is phase + (w + 1) x period. Pure values: the pipeline applies the
// actions they return on its queue.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace tarnwick {

namespace FramePicker {

// Counts refresh slots between display times: the whole number of periods
// passed (at least 1); a first time or a time that went back starts at slot 0.
struct SlotCounter {
    double lastNs = 0;
    int64_t lastSlot = 0;
    int64_t advance(double displayNs, double periodNs);
    bool operator==(const SlotCounter&) const = default;
};

}  // namespace FramePicker

// Holds at most one frame per window, sorted by window, and at most maxHeld
// frames in all; sends the newest frame of a window at the window's deadline.
struct DisplayTimePicker {
    static constexpr int64_t noWindow = std::numeric_limits<int64_t>::min();
    static constexpr size_t maxHeld = 4;

    struct Held {
        int id = 0;
        double displayNs = 0;
        int64_t window = 0;
        bool operator==(const Held&) const = default;
    };
    struct Action {
        enum class Kind { send, merge, arm };
        Kind kind = Kind::send;
        int id = 0;    // send: the frame; merge: the frame merged away
        int into = 0;  // merge: the frame that keeps both frames' regions
        int64_t window = 0;
        double deadlineNs = 0;
        bool operator==(const Action&) const = default;
    };

    std::vector<Held> held;
    int64_t lastSentWindow = noWindow;

    // The window a display time falls in.
    static int64_t windowOf(double displayNs, double phaseNs, double periodNs);
    // A new frame `id` shown at `displayNs`; `nowNs` on the same clock.
    std::vector<Action> offer(int id, double displayNs, double phaseNs, double periodNs, double nowNs);
    // The timer of `window` fired; `skip` pushes its frame one window later.
    std::vector<Action> decide(int64_t window, bool skip, double phaseNs, double periodNs);
    bool operator==(const DisplayTimePicker&) const = default;
};

}  // namespace tarnwick
