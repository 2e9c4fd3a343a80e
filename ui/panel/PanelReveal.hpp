#pragma once
// How a panel section unfolds and folds: the progress of a timing, the
// height fraction and opacity of a section at a moment of its play, the
// staggered parts inside it, and PanelUnfold, which keeps the last value on
// screen while folding. Pure: every moment is read from a time in
// milliseconds that the caller samples from the kit's motion clock.

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "kit/KitTokens.hpp"
#include "kit/MotionPolicy.hpp"

namespace tarnwick {

struct PanelRevealPlan {
    TWKitTiming arrive;
    TWKitTiming leave;
    int arriveTotalMilliseconds = 0;
    bool operator==(const PanelRevealPlan&) const = default;
};
// The section with staggered parts, and the plain one.
inline const PanelRevealPlan kPanelSectionPlan{{TWKitCurve::out, 480}, {TWKitCurve::soft, 380}, 735};
inline const PanelRevealPlan kPanelPlainPlan{{TWKitCurve::out, 380}, {TWKitCurve::soft, 300}, 380};

// A fixed moment of a reveal, drawn instead of animating.
struct PanelRevealFrame {
    double milliseconds = 0;
    bool folding = false;
    bool operator==(const PanelRevealFrame&) const = default;
};

struct PanelRevealClock {
    double clock = 0;
    double playStart = 0;
    bool folding = false;
    TWKitMotionMode mode = TWKitMotionMode::full;
    double elapsed() const { return clock - playStart; }
    bool operator==(const PanelRevealClock&) const = default;
};

// A kit timing's progress at `t` ms; a spring runs at least 740 ms and may pass 1.
double panelTimingProgress(const TWKitTiming& timing, double t);
// The section's height fraction and its opacity at the clock's moment.
double panelRevealHeight(const PanelRevealPlan& plan, const PanelRevealClock& clock);
double panelRevealOpacity(const PanelRevealPlan& plan, const PanelRevealClock& clock);
// The height a fraction gives a content of `height`: never below 0, and
// above full height while a spring overshoots.
double panelFractionHeight(double height, double fraction);

// A part inside an unfolding section: its opacity and how far below its
// place it still is.
struct PanelPartPose {
    double opacity = 1;
    double offset = 0;
    bool operator==(const PanelPartPose&) const = default;
};
PanelPartPose panelPartReveal(const PanelRevealClock& clock, int delayMilliseconds, double travel);

// The extra spacing that sets wrapped 12-point lines 16 points apart, from the
// font's leading, ascent and descent (all in points, descent counted down).
double panelLineSpacing(double leading, double ascent, double descent);

// How a device row's content moves when its phase goes into or out of
// connecting: none on a streamed window; inOut over 200 ms into connecting
// and 160 ms out of it, under reduce motion too.
std::optional<TWKitTiming> panelRowAnimation(bool connecting, bool streamedWindow);

// The arrangement's crossfade when its mode changes: the new content's
// opacity `elapsedMs` after the change (the old one's is 1 minus it); at once
// under reduce motion and on a streamed window.
inline constexpr int kPanelModeCrossfadeMilliseconds = 180;
double panelModeCrossfade(double elapsedMs, TWKitMotionMode mode);

// One section's value and its play. Starts open with its first value.
template <class T>
class PanelUnfold {
public:
    PanelUnfold(PanelRevealPlan plan, std::optional<T> value) : plan_(plan), value_(std::move(value)) {}

    // The value changes at `now` (ms) in `mode`.
    void setValue(std::optional<T> value, double now, TWKitMotionMode mode) {
        advance(now);
        const bool had = value_.has_value();
        const bool has = value.has_value();
        std::optional<T> old = std::move(value_);
        value_ = std::move(value);
        if (!had && has) {
            retained_.reset();
            play(false, now, mode);
        } else if (had && !has) {
            retained_ = std::move(old);
            play(true, now, mode);
        }
    }
    // Runs the folds that completed by `now`.
    void advance(double now) {
        std::vector<Completion> left;
        for (const auto& c : completions_) {
            if (now >= c.due) {
                if (c.fold == foldCount_) retained_.reset();
            } else {
                left.push_back(c);
            }
        }
        completions_ = std::move(left);
    }
    // What shows: the value, else the one kept while folding.
    const std::optional<T>& shown() const { return value_ ? value_ : retained_; }
    // The clock at `now`, or at the still frame's moment.
    PanelRevealClock clockAt(double now, const std::optional<PanelRevealFrame>& still = std::nullopt) const {
        if (still) return {still->milliseconds, 0, still->folding, TWKitMotionMode::full};
        const double run = std::min(std::max(now - startedAt_, 0.0), duration_);
        return {playStart_ + run, playStart_, folding_, mode_};
    }
    const PanelRevealPlan& plan() const { return plan_; }

private:
    struct Completion {
        double due;
        int fold;
    };
    void play(bool folding, double now, TWKitMotionMode mode) {
        double d = 0;
        if (mode == TWKitMotionMode::full) d = folding ? plan_.leave.milliseconds : plan_.arriveTotalMilliseconds;
        if (mode == TWKitMotionMode::reduced) d = 240;
        // The play starts where the clock is now; a running play is not cut short.
        playStart_ = clockAt(now).clock;
        folding_ = folding;
        mode_ = mode;
        startedAt_ = now;
        duration_ = d;
        if (folding) {
            ++foldCount_;
            if (d <= 0) retained_.reset();
            else completions_.push_back({now + d, foldCount_});
        }
    }

    PanelRevealPlan plan_;
    std::optional<T> value_;
    std::optional<T> retained_;
    // First shown a million ms after its last play: open, still.
    double playStart_ = -1'000'000;
    double startedAt_ = std::numeric_limits<double>::lowest();
    double duration_ = 1'000'000;
    bool folding_ = false;
    TWKitMotionMode mode_ = TWKitMotionMode::full;
    int foldCount_ = 0;
    std::vector<Completion> completions_;
};

}  // namespace tarnwick
