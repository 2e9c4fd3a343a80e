/*
 * Drives one group's opening and closing. update() follows the session's value and toggle() the
 * person's click; both end in store(), which writes the navigator and the openness track together.
 * The caller passes the time in, and all calls must use the same clock, because the rows' hidden
 * span is kept as absolute times.
 */
#include "ui/home/HomeGroupMotion.hpp"

namespace tarnwick {

bool HomeGroupMotion::expanded() const { return navigator_.isDisclosed(id_, lastValue_.value_or(false)); }

void HomeGroupMotion::update(bool value, TWKitMotionMode mode, double nowMs) {
    if (!lastValue_) {
        // Set before expanded() is read below, as that passes it on as the fallback.
        lastValue_ = value;
        navigator_.follow(id_, value);
        openness_.set(expanded() ? 1 : 0, nowMs);
        return;
    }
    if (*lastValue_ != value) {
        lastValue_ = value;
        followAnimated(value, mode, nowMs);
    }
    // The navigator changed by other hands: show it at once.
    const double target = expanded() ? 1 : 0;
    // After followAnimated() the track already aims at this target, so a running animation is not
    // cut short.
    if (openness_.to != target) openness_.set(target, nowMs);
}

void HomeGroupMotion::toggle(TWKitMotionMode mode, double nowMs) {
    std::optional<KitAnimation> animation;
    if (mode == TWKitMotionMode::full) animation = KitAnimation::timing({TWKitCurve::out, kTriangleMs});
    if (mode == TWKitMotionMode::reduced) animation = KitAnimation::timing({TWKitCurve::inOut, kTriangleMs});
    store(!expanded(), animation, nowMs);
}

void HomeGroupMotion::store(bool value, std::optional<KitAnimation> animation, double nowMs) {
    navigator_.setDisclosed(id_, value);
    openness_.animate(value ? 1 : 0, nowMs, animation);
}

void HomeGroupMotion::followAnimated(bool value, TWKitMotionMode mode, double nowMs) {
    navigator_.followed[id_] = value;
    // Asking with the opposite value as fallback means a match cannot come from the fallback: the
    // group already stands as wanted and needs no motion.
    if (mode == TWKitMotionMode::still || navigator_.isDisclosed(id_, !value) == value) {
        hiddenUntil_ = nowMs;
        store(value, std::nullopt, nowMs);
        return;
    }
    const bool still = mode == TWKitMotionMode::reduced;
    // Each change overwrites both ends of the hidden span, so an earlier change's timer cannot
    // fold or unfold the rows later.
    hiddenFrom_ = nowMs;
    if (value) {
        store(true, still ? std::nullopt : std::optional(KitAnimation::timing({TWKitCurve::out, kOpenMs})), nowMs);
        hiddenUntil_ = nowMs + kRowsAfterOpenMs;
    } else {
        store(false,
              still ? std::nullopt : std::optional(KitAnimation::timing({TWKitCurve::soft, kCloseMs}, kCloseDelayMs)),
              nowMs);
        // A close at 1000 hides the rows until 1460, just as the track ends (80 ms delay plus 380
        // ms).
        hiddenUntil_ = nowMs + kRowsAfterCloseMs;
    }
}

}  // namespace tarnwick
