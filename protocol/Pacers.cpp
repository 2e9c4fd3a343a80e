/*
 * Decides which captured frames to keep and when a dragged warmth value goes out, using only the
 * times callers pass in. Media times are brought to one scale before they are added or compared,
 * and the frame grid rests on that. For warmth, preview stores the newest value, tick or commitNow
 * sends it, and acceptEcho then holds back reports that do not match the commit yet.
 */
#include "protocol/Pacers.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarnwick {

namespace {

// Brings two numeric times onto one time scale (their least common multiple,
// or the larger one when that would overflow).
std::pair<__int128, __int128> onCommonScale(MediaTime a, MediaTime b, int64_t& scale) {
    // Timescales 600 and 1000 meet at 3000, so 20/600 becomes 100/3000 exactly.
    int64_t l = std::lcm<int64_t, int64_t>(a.timescale, b.timescale);
    if (l <= 0 || l > int64_t(1) << 40) l = std::max(a.timescale, b.timescale);
    scale = l;
    // The product can exceed 64 bits, hence __int128. The division truncates when the chosen scale
    // is not a multiple of the time's own.
    const __int128 av = (__int128)a.value * l / a.timescale;
    const __int128 bv = (__int128)b.value * l / b.timescale;
    return {av, bv};
}

MediaTime combine(MediaTime a, MediaTime b, int sign) {
    // Invalid wins over indefinite, and either one carries through the result.
    if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
    if (a.indefinite || b.indefinite) return MediaTime::indefiniteTime();
    int64_t scale = 0;
    auto [av, bv] = onCommonScale(a, b, scale);
    return MediaTime{static_cast<int64_t>(av + sign * bv), static_cast<int32_t>(std::min<int64_t>(scale, INT32_MAX))};
}

}  // namespace

MediaTime MediaTime::seconds(double s, int32_t timescale) {
    return MediaTime{static_cast<int64_t>(std::llround(s * timescale)), timescale};
}

double MediaTime::toSeconds() const {
    return isNumeric() ? static_cast<double>(value) / timescale : std::nan("");
}

MediaTime operator+(MediaTime a, MediaTime b) { return combine(a, b, +1); }
MediaTime operator-(MediaTime a, MediaTime b) { return combine(a, b, -1); }

bool operator<(MediaTime a, MediaTime b) {
    int64_t scale = 0;
    auto [av, bv] = onCommonScale(a, b, scale);
    return av < bv;
}

// Times that are not numeric are let through without touching the grid, which also keeps them away
// from operator<.
bool FrameRatePacer::admit(MediaTime t) {
    if (!period.isNumeric() || !t.isNumeric()) return true;
    if (!due) {
        due = t + period;
        return true;
    }
    // Without this check, frames on the restarted clock would be dropped until it caught up with
    // the old due time.
    if (t < *due - period) {
        // The clock went back by more than a period (a capture restart).
        due = t + period;
        return true;
    }
    if (t + earlyAllowance < *due) return false;
    // With a 10 ms period and due at 20, a frame at 24 moves due to 30, while one at 35 moves it
    // to 45.
    if (t - *due <= period) {
        due = *due + period;  // keep the grid
    } else {
        due = t + period;  // more than a period late: re-anchor
    }
    return true;
}

double roundToHundredths(double value) { return std::round(value * 100.0) / 100.0; }

std::optional<double> WarmthPacer::preview(double raw, double now) {
    double value = std::isfinite(raw) ? std::clamp(raw, 0.0, 1.0) : 0.0;
    value = roundToHundredths(value);
    // Stored even when no preview goes out, so tick can send or commit it later.
    pending = value;
    lastChangeAt = now;
    if (lastPreview == value) return std::nullopt;
    if (now - lastPreviewAt < 0.05) return std::nullopt;
    lastPreviewAt = now;
    lastPreview = value;
    return value;
}

std::optional<double> WarmthPacer::commitNow(double now) {
    if (!pending) return std::nullopt;
    const double value = *pending;
    pending.reset();
    // Forgotten so that the next drag may preview this same value again.
    lastPreview.reset();
    awaitingEcho = value;
    committedAt = now;
    return value;
}

std::optional<WarmthPacer::Send> WarmthPacer::tick(double now) {
    if (!pending) return std::nullopt;
    // The limits sit just under 0.3 s and 0.05 s so that rounding in the time difference does not
    // cost another timer round.
    if (now - lastChangeAt >= 0.299999) return Send{Send::Kind::commit, *commitNow(now)};
    if (lastPreview == pending) return std::nullopt;
    if (now - lastPreviewAt >= 0.049999) {
        lastPreviewAt = now;
        lastPreview = pending;
        return Send{Send::Kind::preview, *pending};
    }
    return std::nullopt;
}

bool WarmthPacer::acceptEcho(double reported, double now) {
    if (pending) return false;
    if (!awaitingEcho) return true;
    // Values are hundredths: after committing 0.50, a report of 0.504 matches and 0.51 does not.
    // After 1.5 s any report is accepted, so a lost echo cannot block forever.
    if (std::fabs(reported - *awaitingEcho) < 0.006 || now - committedAt >= 1.5) {
        awaitingEcho.reset();
        return true;
    }
    return false;
}

double nudgeLevel(double strength, double offset) {
    double sum = strength;
    if (std::isfinite(offset)) sum += std::clamp(offset, -0.5, 0.5);
    if (!(sum > 0)) sum = 0;  // negative or not a number
    sum = std::min(sum, 1.0);
    return roundToHundredths(sum);
}

}  // namespace tarnwick
