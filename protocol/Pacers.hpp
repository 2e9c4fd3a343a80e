#pragma once
// Two small values that pace events against a clock: FrameRatePacer keeps
// captured frames on a fixed grid; WarmthPacer throttles the warmth previews
// sent while the user drags the control and commits the value once it is still.
// Each is owned and changed by one thread.

#include <cstdint>
#include <limits>
#include <optional>

namespace tarnwick {

// A media time: value / timescale seconds. Invalid and indefinite times are
// flags, as the media clocks report them.
struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 0;  // 0: invalid
    bool indefinite = false;

    static MediaTime seconds(double s, int32_t timescale = 1'000'000'000);
    static MediaTime invalid() { return {}; }
    static MediaTime indefiniteTime() { return {0, 1, true}; }
    bool isValid() const { return timescale > 0; }
    bool isNumeric() const { return isValid() && !indefinite; }
    double toSeconds() const;

    friend MediaTime operator+(MediaTime a, MediaTime b);
    friend MediaTime operator-(MediaTime a, MediaTime b);
    // Numeric times only.
    friend bool operator<(MediaTime a, MediaTime b);
    friend bool operator<=(MediaTime a, MediaTime b) { return !(b < a); }
    bool operator==(const MediaTime&) const = default;
};

struct FrameRatePacer {
    MediaTime period;
    MediaTime earlyAllowance{0, 1};
    std::optional<MediaTime> due;

    // True to keep the frame.
    bool admit(MediaTime presentationTime);
    bool operator==(const FrameRatePacer&) const = default;
};

struct WarmthPacer {
    std::optional<double> pending;
    double lastChangeAt = 0;
    double lastPreviewAt = -std::numeric_limits<double>::infinity();
    std::optional<double> lastPreview;
    std::optional<double> awaitingEcho;
    double committedAt = 0;

    struct Send {
        enum class Kind { preview, commit };
        Kind kind;
        double value;
        bool operator==(const Send&) const = default;
    };

    // The value to send as a preview now, or nothing.
    std::optional<double> preview(double raw, double now);
    // Called from a short repeating timer while a value is pending.
    std::optional<Send> tick(double now);
    // Commits a pending value at once (the user's edit ended).
    std::optional<double> commitNow(double now);
    // Whether the session may adopt a warmth the iMac reported.
    bool acceptEcho(double reported, double now);

    bool operator==(const WarmthPacer&) const = default;
};

// A warmth strength shifted by the iMac's offset, limited and rounded.
double nudgeLevel(double strength, double offset);

// Rounds to hundredths, halves away from zero.
double roundToHundredths(double value);

}  // namespace tarnwick
