/*
 * Judges whether a capture is alive and how evenly its frames arrive. CaptureHealth takes states
 * through note() and pictures through frameArrived(), and isStalled() measures time from the
 * progress anchor that both maintain. CaptureCadence counts frames in windows of about a second,
 * and CaptureCadenceLog feeds it and logs what it hands back. All times in one object must come
 * from the same clock, in seconds.
 */
#include "display/CaptureHealth.hpp"

#include <fmt/format.h>

#include <cmath>

#include "platform/Log.hpp"
#include "protocol/MotionSwitchFile.hpp"

namespace tarnwick {

CaptureHealth::State CaptureHealth::stateFor(std::optional<int64_t> status) {
    if (!status) return State::unknown;
    switch (*status) {
        case 0: return State::active;
        case 1: return State::idle;
        case 2: return State::blank;
        case 3: return State::suspended;
        // A started frame counts as active too.
        case 4: return State::active;
        case 5: return State::stopped;
        default: return State::unknown;
    }
}

CaptureHealth::State CaptureHealth::stateFor(DisplayStreamFrameStatus status) {
    switch (status) {
        case DisplayStreamFrameStatus::frameComplete: return State::active;
        case DisplayStreamFrameStatus::frameIdle: return State::idle;
        case DisplayStreamFrameStatus::frameBlank: return State::blank;
        case DisplayStreamFrameStatus::stopped: return State::stopped;
    }
    return State::unknown;
}

void CaptureHealth::note(State newState, double now) {
    bool wasQuiet = state == State::idle || state == State::blank || state == State::suspended;
    bool isLive = newState == State::starting || newState == State::active || newState == State::unknown;
    // Quiet time must not count as a stall. With the anchor at 10, an idle capture that turns
    // active at 60 gets anchor 60, so at 61 the gap is 1 and not 51.
    if (wasQuiet && isLive) progressAnchor = now;
    state = newState;
    switch (newState) {
        case State::starting:
        case State::active:
        case State::stopped:
            // A request that has not been taken yet is withdrawn here as well.
            consecutiveDrops = 0;
            intraRefreshRequested = false;
            break;
        case State::idle:
            idleCount += 1;  // unsigned: wraps on overflow
            [[fallthrough]];
        case State::blank:
            consecutiveDrops += 1;
            // Equality, not "at least", so a run of quiet states asks once: after the request is
            // taken, a third or fourth quiet state does not raise it again.
            if (consecutiveDrops == 2) intraRefreshRequested = true;
            break;
        case State::suspended:
        // Neither state says anything about drops, so the count and the request stay as they are.
        case State::unknown:
            break;
    }
}

void CaptureHealth::frameArrived(double now) {
    state = State::active;
    frameCount += 1;
    lastFrameAt = now;
    progressAnchor = now;
    consecutiveDrops = 0;
    intraRefreshRequested = false;
}

std::pair<bool, double> CaptureHealth::isStalled(double now, double limit) const {
    if (state == State::blank || state == State::suspended) return {false, 0};
    if (state == State::stopped) return {true, 0};
    // Idle after a first picture just means that nothing changes on screen. Idle before any
    // picture falls through to the gap test, since the capture has yet to prove itself.
    if (state == State::idle && lastFrameAt) return {false, 0};
    double gap = now - progressAnchor;
    // A gap equal to the limit is already a stall: anchor 10, now 13 and limit 3 give {true, 3}.
    return {gap >= limit, gap};
}

std::string_view toString(CaptureHealth::State state) {
    switch (state) {
        case CaptureHealth::State::starting: return "starting";
        case CaptureHealth::State::active: return "active";
        case CaptureHealth::State::idle: return "idle";
        case CaptureHealth::State::blank: return "blank";
        case CaptureHealth::State::suspended: return "suspended";
        case CaptureHealth::State::stopped: return "stopped";
        case CaptureHealth::State::unknown: return "unknown";
    }
    return {};
}

std::optional<CaptureHealth::State> captureHealthStateFromString(std::string_view text) {
    // A new state must be added to this list as well as to toString, or its name will not be read
    // back.
    for (auto s : {CaptureHealth::State::starting, CaptureHealth::State::active, CaptureHealth::State::idle,
                   CaptureHealth::State::blank, CaptureHealth::State::suspended, CaptureHealth::State::stopped,
                   CaptureHealth::State::unknown})
        if (toString(s) == text) return s;
    return std::nullopt;
}

void CaptureCadence::record(double displayTime, double refreshRate) {
    // Written as !(rate > 0) so that NaN is refused along with zero and negative rates.
    if (!previousCompleteDisplayTime || !(refreshRate > 0)) return;
    // The distance in whole refreshes: at 60 Hz, 0.0334 s gives 2.004, which rounds to 2. Zero or
    // backward distances land in the one-step count.
    double steps = std::round((displayTime - *previousCompleteDisplayTime) * refreshRate);
    if (!std::isfinite(steps)) return;
    if (steps <= 1) current.oneRefreshSteps += 1;
    else if (steps == 2) current.twoRefreshSteps += 1;
    else current.threeOrMoreRefreshSteps += 1;
}

std::optional<CaptureCadence::Report> CaptureCadence::frame(std::optional<int64_t> status,
                                                            std::optional<double> displayTimeSeconds,
                                                            double refreshRate, double now) {
    if (!status) return std::nullopt;
    std::optional<Report> finished;
    // Windows close only when a frame with a status arrives, so one can last longer than a second.
    // A clock that went backwards also starts a new one. The finished report does not include the
    // present frame, which is counted below.
    if (now < windowStart || now - windowStart >= 1.0) {
        finished = current;
        current = Report{};
        windowStart = now;
    }
    switch (*status) {
        case 0: current.complete += 1; break;
        case 1: current.idle += 1; break;
        case 2: current.blank += 1; break;
        case 3: current.suspended += 1; break;
        default: current.other += 1; break;
    }
    if (*status == 0 && displayTimeSeconds) {
        // record() must run before the time is replaced, or each distance would be 0. Only
        // complete frames set it, so idle frames between two pictures widen the step, and it
        // survives a new window.
        record(*displayTimeSeconds, refreshRate);
        previousCompleteDisplayTime = *displayTimeSeconds;
    }
    return finished;
}

std::string CaptureCadence::logLine(const Report& r) {
    return fmt::format("[capture] complete {} (steps 1/2/3+ {}/{}/{}), idle {}, blank {}, other {}", r.complete,
                       r.oneRefreshSteps, r.twoRefreshSteps, r.threeOrMoreRefreshSteps, r.idle, r.blank,
                       r.suspended + r.other);
}

void CaptureCadenceLog::frame(std::optional<int64_t> status, std::optional<uint64_t> displayHostTimeNanoseconds,
                              double refreshRate, double now) {
    std::optional<double> seconds;
    if (displayHostTimeNanoseconds) seconds = static_cast<double>(*displayHostTimeNanoseconds) / 1e9;
    auto finished = cadence.frame(status, seconds, refreshRate, now);
    // The switch is looked up only once a window has finished, not for each frame; counting goes
    // on while it is off.
    if (finished && captureLogRequested(now)) Log("pipeline").info("{}", CaptureCadence::logLine(*finished));
}

bool captureLogRequested(double uptime) { return motionFlagFileHas("capturelog", uptime); }

}  // namespace tarnwick
