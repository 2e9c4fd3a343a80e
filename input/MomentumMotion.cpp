/*
 * Does the arithmetic behind a borrowed scroll step: how large it is, how later events pay it back
 * and which time stamp it carries. MomentumVelocity::update() turns samples into a speed and a
 * decay rate that predict() projects ahead, while MomentumBorrow::take() estimates from the last
 * one or two deltas. A taken step becomes debt, which absorb() deducts from later deltas; a
 * predicted step must be added to the debt by the caller.
 */
#include "input/MomentumMotion.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

bool isZero(const ScrollDelta& d) { return d.y == 0 && d.x == 0; }

// A non-finite value gives 0, and the clamp keeps the result inside int64_t, since casting a
// double beyond that range is undefined.
int64_t roundedLines(double value) {
    const double rounded = std::round(value);  // halves away from zero
    if (!std::isfinite(rounded)) return 0;
    return static_cast<int64_t>(std::clamp(rounded, -9.0e18, 9.0e18));
}

// Pays `debt` from `delta` when both have one sign.
double pay(double delta, double& debt) {
    // A zero delta, or one against the debt, passes unchanged and leaves the debt standing. With
    // debt 6, delta 10 returns 4 and clears the debt; delta 4 returns 0 and leaves 2.
    const bool sameSign = delta != 0 && debt != 0 && ((delta > 0) == (debt > 0));
    if (!sameSign) return delta;
    if (std::fabs(delta) > std::fabs(debt)) {
        const double rest = delta - debt;
        debt = 0;
        return rest;
    }
    debt -= delta;
    return 0;
}

}  // namespace

double magnitude(const ScrollDelta& delta) { return std::max(std::fabs(delta.y), std::fabs(delta.x)); }

ScrollWheelEvent scaledScrollCopy(const ScrollWheelEvent& event, double y, double x) {
    ScrollWheelEvent copy = event;
    const double oy = event.pointDeltaY;
    const double ox = event.pointDeltaX;
    // Scale 0 for an axis without a point delta avoids a division by zero and clears that axis's
    // fixed and line deltas too.
    const double sy = oy != 0 ? y / oy : 0;
    const double sx = ox != 0 ? x / ox : 0;
    copy.pointDeltaY = oy != 0 ? y : 0;
    copy.pointDeltaX = ox != 0 ? x : 0;
    copy.fixedDeltaY = event.fixedDeltaY * sy;
    copy.fixedDeltaX = event.fixedDeltaX * sx;
    copy.lineDeltaY = roundedLines(double(event.lineDeltaY) * sy);
    copy.lineDeltaX = roundedLines(double(event.lineDeltaX) * sx);
    return copy;
}

std::optional<ScrollDelta> MomentumBorrow::take(bool allowed) {
    if (!allowed || run >= maxRun || !last || magnitude(*last) < minStep) return std::nullopt;
    const double factor = stepFactor(prev, *last);
    const ScrollDelta step{last->y * factor, last->x * factor};
    debt.y += step.y;
    debt.x += step.x;
    run += 1;
    return step;
}

double MomentumBorrow::stepFactor(const std::optional<ScrollDelta>& prev, const ScrollDelta& last) {
    constexpr double standard = 0.95;
    if (!prev || !(magnitude(*prev) > 0)) return standard;
    if (prev->y != 0 && last.y != 0 && ((prev->y > 0) != (last.y > 0))) return standard;
    // Continues the last change in size: 10 then 9 gives 0.9, so a step of 8.1. The clamp holds 10
    // then 5 at 0.8 and never lets a step grow.
    return std::clamp(magnitude(last) / magnitude(*prev), 0.8, 1.0);
}

ScrollDelta MomentumBorrow::absorb(double y, double x) {
    ScrollDelta result;
    result.y = pay(y, debt.y);
    result.x = pay(x, debt.x);
    return result;
}

void MomentumBorrow::clear() {
    debt = {};
    last.reset();
    prev.reset();
    run = 0;
}

void MomentumVelocity::update(double y, double x, double dt, double t) {
    if (!std::isfinite(y) || !std::isfinite(x) || !std::isfinite(t)) return;
    // Without a usable interval no speed can be computed; the time moves on while the old speed
    // and rate stay.
    if (!(dt > 0) || !std::isfinite(dt) || !std::isfinite(y / dt) || !std::isfinite(x / dt)) {
        at = t;
        return;
    }
    ScrollDelta v{y / dt, x / dt};
    if (const double m = magnitude(v); m > maxSpeed) v = {v.y * maxSpeed / m, v.x * maxSpeed / m};
    if (have) {
        const double oldMagnitude = magnitude(speed);
        double r = v.y * speed.y;
        const bool sameWay = r >= 0 && v.x * speed.x >= 0;
        // Within one direction the speed may only fall: a sample of 800 after 600 is scaled back
        // to 600.
        if (sameWay && oldMagnitude > 0 && magnitude(v) > oldMagnitude) {
            const double scale = oldMagnitude / magnitude(v);
            v = {v.y * scale, v.x * scale};
            r = v.y * speed.y;
        }
        const double newMagnitude = magnitude(v);
        if (t > at && r >= 0 && v.x * speed.x >= 0 && oldMagnitude > 0 && newMagnitude > 0) {
            // Exponential decay: 600 falling to 540 within 1/60 s gives ln(600/540) * 60, about
            // 6.3 per second.
            const double value = std::log(oldMagnitude / newMagnitude) / (t - at);
            if (std::isfinite(value)) rate = std::clamp(value, 0.0, maxRate);
        }
    }
    speed = v;
    at = t;
    have = true;
}

std::optional<ScrollDelta> MomentumVelocity::predict(double horizon, double minStep) const {
    ScrollDelta d;
    if (have && horizon > 0 && std::isfinite(horizon) && std::isfinite(speed.y) && std::isfinite(speed.x)) {
        double h = horizon;
        // Integrates the decaying speed over the horizon. At 540 points per second, rate 6.3 and
        // 1/60 s, h is about 0.0158 s and the step about 8.5 points instead of 9.
        if (rate > 0 && std::isfinite(rate)) h = (1 - std::exp(-horizon * rate)) / rate;
        d = {speed.y * h, speed.x * h};
    }
    if (isZero(d) || !(minStep >= 0) || !std::isfinite(minStep) || magnitude(d) < minStep) return std::nullopt;
    return d;
}

double MomentumIntervalSmoother::update(double sample) {
    if (!(sample > 0) || !std::isfinite(sample)) return value.value_or(0);
    if (!value) {
        value = sample;
    } else {
        // One outlier moves the value by at most 3 ms at the default weight: from 0.017, a sample
        // of 0.050 counts as 0.032 and gives 0.020.
        const double limited = std::clamp(sample, *value - 0.015, *value + 0.015);
        value = *value + (limited - *value) * weight;
    }
    return *value;
}

std::pair<uint64_t, double> MomentumTimestampSmoother::next(uint64_t elapsed, uint64_t templateStamp, uint64_t limit) {
    const double e = static_cast<double>(elapsed);
    delta = delta ? *delta + (e - *delta) * weight : e;
    uint64_t g = 0;
    if (*delta >= 18446744073709551616.0)
        g = std::numeric_limits<uint64_t>::max();
    else
        g = static_cast<uint64_t>(std::max(*delta, 0.0));
    uint64_t stamp = timestamp.value_or(templateStamp) + g;  // wraps on overflow
    // The cap comes last, so `limit` wins even when the template's stamp is larger.
    stamp = std::min(std::max(stamp, templateStamp), limit);
    timestamp = stamp;
    return {stamp, *delta};
}

}  // namespace tarnwick
