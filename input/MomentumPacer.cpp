/*
 * Holds momentum scroll events back and posts them again in step with the display's refresh.
 * handleTapEvent() queues a tagged copy and swallows the original; handleDisplayLinkTick() waits
 * for the release moment, then posts part of the queue or, if nothing moved, lets borrowStep()
 * invent a step that later events pay back. The two meet in the queue and in tickIndex_ and
 * movedAtTick_, which tell whether a refresh has already had movement. Private helpers that touch
 * this state expect lock_ to be held, while starting, stopping and switching the tap or link
 * happens outside it.
 */
#include "input/MomentumPacer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/CategoryLogs.hpp"
#include "platform/Clock.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

namespace {

// The host clock counts nanoseconds.
constexpr double kTicksPerSecond = 1e9;
constexpr double kNanosecondsPerTick = 1;


std::string summaryLine(const MomentumPacerSettings& s) {
    return fmt::format("Tarnwick: momentum scroll pacing {} (release phase {:.2f}, early release {:.1f} ms, borrow {})",
                       s.pacing ? "on" : "off (Settings)", s.phase, s.earlyMs, s.borrow ? "on" : "off");
}

bool moving(const ScrollWheelEvent& e) { return e.pointDeltaY != 0 || e.pointDeltaX != 0; }

}  // namespace

// The environment wins only if strtod consumes the whole text, so "0.5x" falls back to the stored
// value. Leading white space is refused beforehand because strtod would skip it. The result is
// capped, so "0.95" gives 0.9.
double MomentumPacerSettings::releasePhase(std::optional<std::string> environment, std::optional<double> stored) {
    double value = stored.value_or(0);
    if (environment && !environment->empty() && !std::isspace(static_cast<unsigned char>(environment->front()))) {
        char* end = nullptr;
        const double parsed = std::strtod(environment->c_str(), &end);
        if (end && *end == '\0') value = parsed;
    }
    if (!std::isfinite(value) || value <= 0) return 0;
    return std::min(value, 0.9);
}

double MomentumPacerSettings::clampedEarlyMs(double value) {
    return std::isfinite(value) ? std::clamp(value, 0.0, 8.0) : 0.0;
}

double MomentumPacerSettings::clampedGridOffsetMs(double value) {
    return std::isfinite(value) && value > 0 ? std::clamp(value, 0.5, 12.0) : 0.0;
}

bool MomentumPacerSettings::pacingAllowed(const std::optional<std::string>& environment) {
    return !environment || *environment != "0";
}

MomentumPacer::MomentumPacer(MomentumPacerPorts ports) : ports_(std::move(ports)) {
    frameTimer_.clock = ports_.hostNow;
}

MomentumPacer::~MomentumPacer() { stop(); }

double MomentumPacer::nowSeconds() const { return double(ports_.hostNow()) / kTicksPerSecond; }

// Stops any earlier run first, then resets the state before the tap can deliver events. The object
// must be owned by a shared_ptr: the callbacks hold weak pointers, so they neither keep the pacer
// alive nor touch it once it is gone.
bool MomentumPacer::start(uint32_t displayID) {
    stop();
    if (displayID == 0 || !ports_.tap || !MomentumPacerSettings::pacingAllowed(Environment::get("TK_MOMENTUM_PACE")))
        return false;
    MomentumPacerSettings settings = ports_.settings();
    settings.earlyMs = MomentumPacerSettings::clampedEarlyMs(settings.earlyMs);
    {
        std::lock_guard guard(lock_);
        displayID_ = displayID;
        // Set before the tap is installed so that its very first event can be paced; taken back
        // below if the tap is refused.
        running_ = true;
        // The grid offset keeps its last value until the first refresh.
        settings.gridOffsetMs = settings_.gridOffsetMs;
        settings_ = settings;
        borrow_.clear();
        template_.reset();
        velocity_ = MomentumVelocity{};
        velocityAt_ = -1;
        timing_ = MomentumPacerTiming{};
        counters_ = Counters{};
    }
    std::weak_ptr<MomentumPacer> weak = weak_from_this();
    ports_.tap->whenDisabled([weak](bool timedOut) {
        if (auto self = weak.lock()) self->tapDisabled(timedOut);
    });
    const bool installed = ports_.tap->start(settings.pacing, [weak](const ScrollWheelEvent& event) {
        auto self = weak.lock();
        return self ? self->handleTapEvent(event) : true;
    });
    if (!installed) {
        std::lock_guard guard(lock_);
        running_ = false;
        return false;
    }
    // A missing or refused link does not fail the start. Without ticks lastTick_ stays where
    // start() puts it, so after 0.1 s each paced event leaves at once through the fail-safe.
    const bool linked = ports_.displayLink && ports_.displayLink->start(displayID, [weak](const DisplayLinkTime& t) {
        if (auto self = weak.lock()) self->handleDisplayLinkTick(t);
    });
    std::function<void()> cancel;
    if (ports_.repeat) cancel = ports_.repeat(0.5, [weak] {
            if (auto self = weak.lock()) self->refreshSettings();
        });
    {
        std::lock_guard guard(lock_);
        tapInstalled_ = true;
        linkRunning_ = linked;
        cancelRefresh_ = std::move(cancel);
        // Counts as a first tick; otherwise the 0.1 s fail-safe would measure from an old or zero
        // time.
        lastTick_ = nowSeconds();
        intervalSmoother_ = MomentumIntervalSmoother{};
    }
    systemLog().info("{}", summaryLine(settings));
    return true;
}

// Takes the running parts out of the state under the lock and shuts them down after releasing it,
// because their callbacks take the same lock. A second call finds nothing left to stop and writes
// no second timing file.
void MomentumPacer::stop() {
    bool wasRunning = false;
    bool tapInstalled = false;
    bool linkRunning = false;
    std::function<void()> cancel;
    MomentumPacerTiming timing;
    Counters counters;
    {
        std::lock_guard guard(lock_);
        wasRunning = running_;
        running_ = false;
        tapInstalled = std::exchange(tapInstalled_, false);
        linkRunning = std::exchange(linkRunning_, false);
        cancel = std::move(cancelRefresh_);
        cancelRefresh_ = nullptr;
        // Held originals were already swallowed, so their copies must be posted here or the
        // movement would be lost.
        flush();
        timing = timing_;
        counters = counters_;
    }
    if (linkRunning) ports_.displayLink->stop();
    if (cancel) cancel();
    if (tapInstalled) ports_.tap->stop();
    if (wasRunning) writeTimings(timing, counters);
}

void MomentumPacer::writeTimings(const MomentumPacerTiming& timing, const Counters& c) {
    const auto file = ports_.timingsFile();
    std::string error;
    if (!timing.write(file, error))
        systemLog().error("Tarnwick: momentum frame timings not written to {}: {}", file.string(), error);
    systemLog().info(
        "Tarnwick: momentum scroll pacing stopped: held {}, released {}, fail-safe flushes {}, early {}, borrowed {}, "
        "absorbed {}",
        c.held, c.released, c.failSafeFlushes, c.early, c.borrowed, c.absorbed);
}

// Repeated every 0.5 s while the pacer runs. The stored settings are read before locking, and a
// call that arrives after stop() changes nothing.
void MomentumPacer::refreshSettings() {
    MomentumPacerSettings next = ports_.settings();
    next.earlyMs = MomentumPacerSettings::clampedEarlyMs(next.earlyMs);
    next.gridOffsetMs = MomentumPacerSettings::clampedGridOffsetMs(next.gridOffsetMs);
    bool switched = false;
    bool summaryDue = false;
    {
        std::lock_guard guard(lock_);
        if (!running_) return;
        switched = next.pacing != settings_.pacing;
        summaryDue = switched || next.phase != settings_.phase || next.earlyMs != settings_.earlyMs ||
                     next.borrow != settings_.borrow || next.gridOffsetMs != settings_.gridOffsetMs;
        if (next.gridOffsetMs != settings_.gridOffsetMs) {
            systemLog().info("Tarnwick: momentum release {}",
                             next.gridOffsetMs > 0
                                 ? fmt::format("{:.1f} ms after each frame start (display-time grid)", next.gridOffsetMs)
                                 : std::string("at the display link's tick"));
        }
        // Debt and motion from before the switch must not shorten or shape steps after it.
        if (next.borrow != settings_.borrow) {
            borrow_.clear();
            template_.reset();
            clearMotion();
        }
        settings_ = next;
        // Empties the queue at once, since pacing is now off; the tap is switched only after the
        // lock is released.
        if (switched && !next.pacing) flush();
    }
    if (switched) ports_.tap->setEnabled(next.pacing);
    if (summaryDue) systemLog().info("{}", summaryLine(next));
}

void MomentumPacer::clearMotion() {
    velocity_ = MomentumVelocity{};
    velocityAt_ = -1;
}

// Scrolls are recorded when posted rather than when they arrive, so the ring holds the paced
// times. Purely horizontal events are posted but not recorded.
void MomentumPacer::postAndRecord(const ScrollWheelEvent& event) {
    ports_.post(event);
    if (event.pointDeltaY != 0 && ports_.onDisplay(displayID_, event.location))
        ports_.recordScroll(event.momentumPhase != 0, ports_.wallClock() * 1000.0, event.pointDeltaY);
}

void MomentumPacer::flush(std::optional<double> mark) {
    auto held = std::move(queue_);
    queue_.clear();
    counters_.released += int(held.size());
    std::vector<double> heldMs;
    for (const auto& h : held) {
        postAndRecord(h.event);
        heldMs.push_back(h.heldMs);
    }
    if (mark && !heldMs.empty()) traceReleased(heldMs, *mark);
}

// The block captures `heldMs` by reference, so frameTrace must run it before returning and may not
// keep it.
void MomentumPacer::traceReleased(const std::vector<double>& heldMs, double mark) {
    const double nowMs = ports_.wallClock() * 1000.0;
    ports_.frameTrace([&heldMs, nowMs, mark] {
        if (heldMs.empty()) return fmt::format("M,{:.3f},{:.3f},{:.3f}\n", nowMs, nowMs, mark);
        std::string lines;
        for (double held : heldMs) lines += fmt::format("M,{:.3f},{:.3f},{:.3f}\n", held, nowMs, mark);
        return lines;
    });
}

// The faster the scroll, the fewer events may wait: at 1200 points per second the limit of 0 makes
// each queued event flush at once, and at 700 the second one flushes both. The speed is fed by
// noteTemplate() only while borrowing is on; otherwise it stays 0 and the limit 6.
size_t MomentumPacer::queueLimit() const {
    const double m = magnitude(velocity_.speed);
    if (!std::isfinite(m)) return 6;
    if (m >= 1200) return 0;
    if (m >= 600) return 2;
    if (m >= 200) return 4;
    return 6;
}

bool MomentumPacer::handleTapEvent(const ScrollWheelEvent& event) {
    // The pacer's own posts pass before the lock is touched. They are posted with the lock held,
    // so taking it here could deadlock, and pacing them again would loop.
    if (event.userData == pacerEventTag) return true;
    std::lock_guard guard(lock_);
    timeoutLogged_ = false;
    noteEventTimestamp(event.timestamp);
    const bool inside = running_ && ports_.onDisplay(displayID_, event.location);
    if (inside) ports_.noteLatestScroll(uptimeSeconds(), event.momentumPhase, event.scrollPhase, event.pointDeltaY);
    const bool paced = inside && event.momentumPhase != 0 && settings_.pacing;
    if (!paced) {
        if (settings_.borrow) {
            borrow_.clear();
            template_.reset();
        }
        clearMotion();
        // With nothing waiting, the original can pass untouched and only needs recording.
        if (queue_.empty()) {
            if (event.pointDeltaY != 0 && ports_.onDisplay(displayID_, event.location))
                ports_.recordScroll(event.momentumPhase != 0, ports_.wallClock() * 1000.0, event.pointDeltaY);
            return true;
        }
        // Held events must arrive before this one. Letting the original through could put it ahead
        // of them, so it is swallowed and a tagged copy is posted last.
        flush(-2.0);
        ScrollWheelEvent copy = event;
        copy.userData = pacerEventTag;
        postAndRecord(copy);
        return false;
    }
    ScrollWheelEvent copy = event;
    copy.userData = pacerEventTag;
    bool moves = moving(copy);
    if (settings_.borrow && moves) {
        // Pays back borrowed movement: with a debt of 6, an event of 10 goes on as 4. One that is
        // used up entirely is still queued with zero deltas, so its phase is not lost.
        const ScrollDelta absorbed = borrow_.absorb(event.pointDeltaY, event.pointDeltaX);
        if (absorbed != ScrollDelta{event.pointDeltaY, event.pointDeltaX}) {
            copy = scaledScrollCopy(copy, absorbed.y, absorbed.x);
            moves = absorbed != ScrollDelta{};
            if (!moves) counters_.absorbed += 1;
        }
    }
    // The end event has paid what it could by now; any remaining debt is dropped so it cannot eat
    // into the next scroll.
    if (event.momentumPhase == 3) {
        if (settings_.borrow) {
            borrow_.clear();
            template_.reset();
        }
        clearMotion();
    }
    // An event that comes just after a tick without movement need not wait for the next one. With
    // earlyMs 4, an event 3 ms after the tick is posted now and one after 6 ms is queued. The
    // queue must be empty to keep the order, and marking the tick allows one such release per
    // refresh.
    if (moves && settings_.earlyMs > 0 && queue_.empty() && movedAtTick_ != tickIndex_) {
        const double sinceTick = (nowSeconds() - lastTick_) * 1000.0;
        if (sinceTick >= 0 && sinceTick <= settings_.earlyMs) {
            postAndRecord(copy);
            noteTemplate(copy);
            movedAtTick_ = tickIndex_;
            counters_.held += 1;
            counters_.released += 1;
            counters_.early += 1;
            traceReleased({}, -3.0);
            return false;
        }
    }
    queue_.push_back(Held{copy, ports_.wallClock() * 1000.0, moves});
    counters_.held += 1;
    // The new event is already in the queue, so it leaves together with the older ones, in order.
    if (queue_.size() >= queueLimit() || nowSeconds() - lastTick_ > 0.1) {
        flush(-1.0);
        counters_.failSafeFlushes += 1;
    }
    return false;
}

// The tap is switched on outside the lock. timeoutLogged_ is cleared by the next untagged event,
// so repeated time-outs without events between them log once.
void MomentumPacer::tapDisabled(bool timedOut) {
    bool enable = false;
    bool logDue = false;
    {
        std::lock_guard guard(lock_);
        enable = tapInstalled_ && running_ && settings_.pacing;
        if (timedOut && !timeoutLogged_) logDue = timeoutLogged_ = true;
    }
    if (enable) ports_.tap->setEnabled(true);
    if (logDue) {
        systemLog().info("[input] event tap re-enabled after a timeout");
        ports_.tapReenabled();
    }
}

// Needs two events between which both stamp and clock advanced; until then stampPerMach_ is 0 and
// borrowStep() keeps the template's own stamp. While kNanosecondsPerTick is 1, both outcomes are
// 1.
void MomentumPacer::noteEventTimestamp(uint64_t stamp) {
    const uint64_t now = ports_.hostNow();
    if (lastSeen_ && stamp > lastSeen_->first && now > lastSeen_->second) {
        const double ratio = double(stamp - lastSeen_->first) / double(now - lastSeen_->second);
        stampPerMach_ = std::fabs(ratio - 1) < std::fabs(ratio - kNanosecondsPerTick) ? 1 : kNanosecondsPerTick;
    }
    lastSeen_ = {stamp, now};
}

// Makes a released event the model for the next borrowed step, and resets the run so that one may
// be borrowed again.
void MomentumPacer::noteTemplate(const ScrollWheelEvent& event) {
    if (!settings_.borrow) return;
    if (moving(event)) {
        borrow_.prev = borrow_.last;
        borrow_.last = ScrollDelta{event.pointDeltaY, event.pointDeltaX};
        borrow_.run = 0;
    }
    template_ = event;
    templateMach_ = ports_.hostNow();
    timestampSmoother_ = MomentumTimestampSmoother{};
    lastBorrowMach_.reset();
    const double t = double(templateMach_) / kTicksPerSecond;
    // The first sample after clearMotion() has interval 0 and only sets the time; the second gives
    // a speed, such as 9 points after 1/60 s for 540 per second.
    velocity_.update(event.pointDeltaY, event.pointDeltaX, velocityAt_ >= 0 ? t - velocityAt_ : 0, t);
    velocityAt_ = t;
}

// Lets one moving event go, plus the still ones around it up to the next moving one. Two leave
// when four or more are waiting, to catch up: three moving events give 1, four give 2, and a queue
// with at most one moving event leaves whole.
size_t MomentumPacer::releaseCount(const std::vector<bool>& moves) {
    const auto first = std::find(moves.begin(), moves.end(), true);
    if (first == moves.end()) return moves.size();
    const auto second = std::find(first + 1, moves.end(), true);
    if (second == moves.end()) return moves.size();
    if (std::count(second, moves.end(), true) <= 2) return size_t(second - moves.begin());
    const auto third = std::find(second + 1, moves.end(), true);
    return size_t(third - moves.begin());
}

// Works in separate locked stretches so that the tap's thread can go on queueing while this one
// sleeps.
void MomentumPacer::handleDisplayLinkTick(const DisplayLinkTime& time) {
    if (ports_.frameLog) ports_.frameLog->write(ports_.hostNow());
    MomentumPacerSettings settings;
    std::optional<double> mean3;
    {
        std::lock_guard guard(lock_);
        const uint64_t now = ports_.hostNow();
        timing_.record(now, kTicksPerSecond);
        frameTimer_.tick();
        lastTick_ = double(now) / kTicksPerSecond;
        const int64_t previous = tickIndex_++;
        settings = settings_;
        // A step is worth borrowing only when the refresh before this one had movement, which
        // keeps a scroll going but never starts one.
        const bool borrowDue = settings_.borrow && template_ && movedAtTick_ == previous;
        if (queue_.empty() && !borrowDue) return;
        mean3 = timing_.recentMean();
    }
    double p = 0;
    if (time.videoRefreshPeriod > 0 && time.videoTimeScale > 0) {
        p = double(time.videoRefreshPeriod) / double(time.videoTimeScale);
        std::lock_guard guard(lock_);
        p = intervalSmoother_.update(p);
    }
    // The measured mean replaces the smoothed nominal period only within half to double of it: at
    // 16.7 ms a mean of 17.1 is used, one of 40 is not.
    if (mean3 && *mean3 > 0 && p > 0 && *mean3 <= 2 * p && *mean3 >= 0.5 * p) p = *mean3;
    const uint64_t now = ports_.hostNow();
    std::optional<uint64_t> moment;
    const auto anchor = settings.gridOffsetMs > 0 && p > 0 ? ports_.recentDisplayTime(now) : std::nullopt;
    if (anchor) {
        const int64_t period = int64_t(p * kTicksPerSecond);
        const int64_t offset = int64_t(settings.gridOffsetMs / 1000 * kTicksPerSecond);
        if (period == 0) {
            moment = now;
        } else {
            // Picks the first grid point not before now. In ms, with anchor 100, offset 4, period
            // 16 and now 130, base is 104, k is 2 and the moment 136. Signed arithmetic matters
            // because base may lie after now, which makes k zero or negative.
            const int64_t base = int64_t(*anchor) + offset;
            const int64_t k = int64_t(std::ceil(double(int64_t(now) - base) / double(period)));
            moment = uint64_t(base + k * period);
        }
    } else if (settings.phase > 0 && p > 0) {
        moment = time.hostTime + uint64_t(settings.phase * p * kTicksPerSecond);
    }
    if (moment && ports_.hostNow() < *moment) ports_.sleepUntil(*moment);

    // The queue is read only after the wait, since events may have joined it or been flushed
    // meanwhile.
    std::lock_guard guard(lock_);
    std::vector<bool> moves;
    for (const auto& h : queue_) moves.push_back(h.moves);
    const size_t c = queue_.empty() ? 0 : releaseCount(moves);
    bool anyMoved = false;
    std::vector<double> heldMs;
    for (size_t i = 0; i < c; ++i) {
        postAndRecord(queue_[i].event);
        heldMs.push_back(queue_[i].heldMs);
        if (queue_[i].moves) {
            anyMoved = true;
            noteTemplate(queue_[i].event);
        }
    }
    if (anyMoved)
        movedAtTick_ = tickIndex_;
    else
        borrowStep(p);
    // Nothing can change the queue between counting and erasing because the lock is held
    // throughout, so exactly the posted events go.
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(c));
    counters_.released += int(c);
    // The mark is how far into the refresh the release came: 4 ms after hostTime at a 16 ms period
    // gives 0.25.
    if (p > 0 && !heldMs.empty())
        traceReleased(heldMs, (double(ports_.hostNow()) - double(time.hostTime)) / kTicksPerSecond / p);
}

// Checks the tick again because an early release during the wait may already have moved this
// refresh. It prefers the velocity model and falls back to take() when the period is unknown or
// the prediction is too small.
void MomentumPacer::borrowStep(double horizon) {
    if (!settings_.borrow || movedAtTick_ != tickIndex_ - 1 || !template_) return;
    std::optional<ScrollDelta> step;
    const auto predicted = horizon > 0 ? velocity_.predict(horizon, borrow_.minStep) : std::nullopt;
    if (predicted) {
        if (borrow_.run >= borrow_.maxRun || *predicted == ScrollDelta{} || magnitude(*predicted) < borrow_.minStep)
            return;
        // predict() does not touch the debt or the run, so both are booked here; take() books its
        // own.
        borrow_.debt.y += predicted->y;
        borrow_.debt.x += predicted->x;
        borrow_.run += 1;
        step = predicted;
    } else {
        step = borrow_.take(true);
    }
    if (!step) return;
    // The template is a tagged copy, so the borrowed event inherits the tag and passes the tap.
    ScrollWheelEvent event = scaledScrollCopy(*template_, step->y, step->x);
    if (stampPerMach_ > 0) {
        const uint64_t now = ports_.hostNow();
        const uint64_t since = lastBorrowMach_.value_or(templateMach_);
        const auto elapsed = uint64_t(double(now > since ? now - since : 0) * stampPerMach_);
        // The borrowed stamp may not run ahead of the newest stamp the tap has seen.
        const uint64_t limit = lastSeen_ ? lastSeen_->first : std::numeric_limits<uint64_t>::max();
        event.timestamp = timestampSmoother_.next(elapsed, template_->timestamp, limit).first;
        lastBorrowMach_ = now;
    }
    postAndRecord(event);
    // Counts as movement for this refresh, but the run limit still refuses further steps until a
    // real event is released.
    movedAtTick_ = tickIndex_;
    counters_.borrowed += 1;
    if (horizon > 0) {
        traceReleased({}, -4.0);
    }
}

MomentumPacer::Counters MomentumPacer::counters() const {
    std::lock_guard guard(lock_);
    return counters_;
}

size_t MomentumPacer::queued() const {
    std::lock_guard guard(lock_);
    return queue_.size();
}

// Already true while start() is installing the tap, and false as soon as stop() has taken the
// lock, before the tap is shut down.
bool MomentumPacer::running() const {
    std::lock_guard guard(lock_);
    return running_;
}

}  // namespace tarnwick
