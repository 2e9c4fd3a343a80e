/*
 * Parses the prediction switch and guesses scroll shifts in two ways, from scroll events and from
 * earlier shifts. ScrollEventRing buffers the events under a lock, and EventPredictor keeps up to
 * three frames and tests the event sums against their recorded shifts before it trusts the events
 * up to now. GapPredictor extrapolates from two shifts alone, and columnSpans filters the tiles by
 * where their source blocks fall.
 */
#include "tiles/ScrollPrediction.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "platform/HomePaths.hpp"
#include "tiles/TileEncoderSettings.hpp"

namespace tarnwick {

namespace TarnPredict {

std::string_view toString(Mode mode) {
    switch (mode) {
        case Mode::off: return "off";
        case Mode::shadow: return "shadow";
        case Mode::on: return "on";
    }
    return "off";
}

std::optional<Mode> modeFromString(std::string_view word) {
    if (word == "off") return Mode::off;
    if (word == "shadow") return Mode::shadow;
    if (word == "on") return Mode::on;
    return std::nullopt;
}

// Case is ignored for ASCII letters, and an unknown first word leaves the mode off. "ON 20 events"
// gives mode on, lead 12 after clamping, and events true.
Switch parseSwitchText(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!current.empty()) words.push_back(std::move(current));
            // A moved-from string has no specified content, so it is cleared before the next word.
            current.clear();
        } else {
            current.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    Switch result;
    if (!words.empty()) {
        if (words[0] == "on") result.mode = Mode::on;
        if (words[0] == "shadow") result.mode = Mode::shadow;
    }
    for (size_t i = 1; i < words.size(); ++i) {
        double number = 0;
        const auto& word = words[i];
        auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
        // The whole word must be a finite number: "4px", "inf" and "nan" are passed over and the
        // search goes on.
        if (error == std::errc() && end == word.data() + word.size() && std::isfinite(number)) {
            result.lead = number;
            break;
        }
    }
    result.lead = std::clamp(result.lead, 1.0, 12.0);
    result.events = std::find(words.begin(), words.end(), "events") != words.end();
    return result;
}

Switch currentMode(double now) {
    static SettingCache<Switch> cache(1.0, true, Switch{});
    return cache.value(now, [] {
        // A file that yields no text is parsed as an empty one, which gives mode off and lead 6.
        auto text = readUTF8File(HomePaths::logs() / "Tarnwick.predict");
        return parseSwitchText(text ? *text : std::string());
    });
}

std::string Stats::summary() const {
    // Without any errors both figures stay NaN, so the summary does not show a perfect score of
    // zero.
    double median = std::numeric_limits<double>::quiet_NaN();
    double withinTwo = std::numeric_limits<double>::quiet_NaN();
    if (!errors.empty()) {
        std::vector<double> sorted = errors;
        std::sort(sorted.begin(), sorted.end());
        // An even count takes the upper middle value: 3 for 1, 2, 3, 4.
        median = sorted[sorted.size() / 2];
        auto close = std::count_if(sorted.begin(), sorted.end(), [](double e) { return e <= 2; });
        withinTwo = static_cast<double>(close) * 100.0 / static_cast<double>(sorted.size());
    }
    return fmt::format(
        "sent {} ({} tiles), shadow {}, scored {}: |error| median {:.1f} px, <= 2 px {:.0f}%, the skipped refresh's "
        "frame came late {}, reverted {}",
        sent, tiles, shadow, scored, median, withinTwo, lateReal, reverted);
}

}  // namespace TarnPredict

void ScrollEventRing::record(ScrollEvent event) {
    std::lock_guard guard(lock_);
    events_.push_back(event);
    while (events_.size() > capacity) events_.pop_front();
}

std::pair<double, int> ScrollEventRing::momentumIn(double from, double to) const {
    std::lock_guard guard(lock_);
    double sum = 0;
    int count = 0;
    for (const auto& event : events_) {
        // The open start and closed end let adjoining intervals count an event on their border
        // once.
        if (event.momentum && event.ms > from && event.ms <= to) {
            sum += event.dy;
            count += 1;
        }
    }
    return {sum, count};
}

int ScrollEventRing::fingerEventsIn(double from, double to) const {
    std::lock_guard guard(lock_);
    int count = 0;
    for (const auto& event : events_) {
        if (!event.momentum && event.ms > from && event.ms <= to) count += 1;
    }
    return count;
}

size_t ScrollEventRing::count() const {
    std::lock_guard guard(lock_);
    return events_.size();
}

void EventPredictor::record(double displayMs, int dy, int copies) {
    // Three frames give the two gaps that predictShift checks; the oldest is dropped first.
    frames.push_back({displayMs, dy, copies});
    while (frames.size() > 3) frames.erase(frames.begin());
}

std::optional<int> EventPredictor::predictShift(double now, double intervalMs, const ScrollEventRing& ring) const {
    // Written as a negation so that a NaN interval is refused too.
    if (frames.size() != 3 || !(intervalMs > 0)) return std::nullopt;
    // At an interval of 16 ms, gaps strictly between 12 and 20 ms pass.
    auto onCadence = [intervalMs](double gap) { return std::fabs(gap / intervalMs - 1.0) < 0.25; };
    if (!onCadence(now - frames[2].displayMs)) return std::nullopt;
    for (size_t i = 1; i <= 2; ++i) {
        double g = frames[i - 1].displayMs;
        double h = frames[i].displayMs;
        if (!onCadence(h - g) || frames[i].copies < 1) return std::nullopt;
        // The window is moved back by the latency, since an event shows on the display only later.
        // Finger events use a latency of their own, and a single one in its window calls off the
        // prediction.
        auto [sum, count] = ring.momentumIn(g - latencyMs, h - latencyMs);
        if (count < 1) return std::nullopt;
        if (ring.fingerEventsIn(g - fingerLatencyMs, h - fingerLatencyMs) != 0) return std::nullopt;
        // Shifts run against the event deltas: at scale 1 a sum of -12.4 predicts a shift of 12.
        double guess = std::round(sum * -scale);
        if (std::fabs(guess - frames[i].dy) > tolerancePx) return std::nullopt;
    }
    double e = frames[2].displayMs;
    auto [sum, count] = ring.momentumIn(e - latencyMs, now - latencyMs);
    if (count < 1 || ring.fingerEventsIn(e - fingerLatencyMs, now - fingerLatencyMs) != 0) return std::nullopt;
    double guess = std::round(sum * -scale);
    if (guess == 0 || !std::isfinite(guess)) return std::nullopt;
    return static_cast<int>(guess);
}

int GapPredictor::guessNextShift(int lastShift, int shiftBefore) {
    int a = lastShift;
    int b = shiftBefore;
    // Shifts of 10 and then 8 give 64 / 10, rounded to 6. If the scroll speeds up, turns or has a
    // zero shift, the last shift is repeated. The zero test also guards the division.
    if (a != 0 && b != 0 && ((a > 0) == (b > 0)) && std::abs(b) >= std::abs(a)) {
        return static_cast<int>(std::round(static_cast<double>(a) * a / b));
    }
    return a;
}

std::vector<int> columnSpans(const std::vector<int>& tiles, int dy, int tile, int cols) {
    std::vector<int> kept;
    if (tiles.empty() || cols <= 0) return kept;
    std::map<int, std::pair<int, int>> spans;  // column -> (smallest top, largest bottom)
    for (int t : tiles) {
        int column = t % cols;
        int top = (t / cols) * tile;
        auto [it, inserted] = spans.try_emplace(column, top, top + tile);
        if (!inserted) {
            it->second.first = std::min(it->second.first, top);
            it->second.second = std::max(it->second.second, top + tile);
        }
    }
    // A second walk is needed because a column's span is known only once all its tiles are seen.
    // With 4 columns, tile 32 and dy 32, tiles 1, 5 and 9 span rows 0 to 96 and tile 9 drops out,
    // as its source would end at 128. Gaps within a span are not noticed.
    for (int t : tiles) {
        const auto& span = spans[t % cols];
        int top = (t / cols) * tile;
        if (top + dy >= span.first && top + dy + tile <= span.second) kept.push_back(t);
    }
    return kept;
}

}  // namespace tarnwick
