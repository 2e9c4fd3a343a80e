#pragma once
// Models that guess scroll distances ahead of the frames: the prediction switch
// and its statistics, an event predictor that trusts the scroll events only after
// they explained the last two frames, a gap predictor from the last two shifts,
// and the choice of tiles a predicted copy may take.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

namespace TarnPredict {

enum class Mode { off, shadow, on };
std::string_view toString(Mode mode);
std::optional<Mode> modeFromString(std::string_view word);

struct Switch {
    Mode mode = Mode::off;
    bool events = false;
    double lead = 6;
    bool operator==(const Switch&) const = default;
};

// The switch file "Library/Logs/Tarnwick.predict": first word the mode, the first
// later number the lead (1...12, 6 when none), the word "events" turns on event
// prediction.
Switch parseSwitchText(std::string_view text);
// Read through a 1 s cache (re-read when the clock went back).
Switch currentMode(double now);

struct Stats {
    int sent = 0;
    int tiles = 0;
    int shadow = 0;
    int scored = 0;
    int lateReal = 0;
    int reverted = 0;
    std::vector<double> errors;

    std::string summary() const;
    bool operator==(const Stats&) const = default;
};

}  // namespace TarnPredict

// One scroll event over the streamed display: wall-clock ms, the event's vertical
// delta, and whether it carries a momentum phase.
struct ScrollEvent {
    double ms = 0;
    double dy = 0;
    bool momentum = false;
    bool operator==(const ScrollEvent&) const = default;
};

// The last 256 scroll events, written by the input relay and read by the
// predictor, one lock around every access.
class ScrollEventRing {
public:
    static constexpr size_t capacity = 256;
    void record(ScrollEvent event);
    // Sum of dy and number of the momentum events with ms in (from, to].
    std::pair<double, int> momentumIn(double from, double to) const;
    // Number of finger (non-momentum) events with ms in (from, to].
    int fingerEventsIn(double from, double to) const;
    size_t count() const;

private:
    mutable std::mutex lock_;
    std::deque<ScrollEvent> events_;
};

struct EventPredictor {
    struct Frame {
        double displayMs = 0;
        int dy = 0;
        int copies = 0;
        bool operator==(const Frame&) const = default;
    };

    double latencyMs = 0;
    double fingerLatencyMs = 0;
    double scale = 1;
    int tolerancePx = 0;
    std::vector<Frame> frames;

    void record(double displayMs, int dy, int copies);
    // The shift of the refresh ending at `now` (event clock, ms), or absent for any
    // doubtful case.
    std::optional<int> predictShift(double now, double intervalMs, const ScrollEventRing& ring) const;
};

struct GapPredictor {
    struct Frame {
        uint64_t displayNs = 0;
        int dy = 0;
        std::vector<int> copyTiles;
        bool operator==(const Frame&) const = default;
    };

    std::optional<Frame> last;
    std::optional<Frame> before;
    int minShift = 0;

    // a * a / b rounded when both have one sign and the scroll slows; else a.
    static int guessNextShift(int lastShift, int shiftBefore);
};

// The listed tiles whose source block, dy pixels away, lies inside the vertical
// span the listed tiles of the same column cover, in list order.
std::vector<int> columnSpans(const std::vector<int>& tiles, int dy, int tile, int cols);

}  // namespace tarnwick
