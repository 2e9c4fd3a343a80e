// Predicted scroll copies on the tile route: after each sent frame the last
// guess is scored against what the frame really did and the frame feeds the
// gap predictor; shortly before the next refresh a check sends a predicted
// copy of the picture when no frame is on its way and the scroll is steady
// (in shadow mode it only records the guess). The receiver's presentation
// reports set how long before the refresh that check runs.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "pipeline/VideoPipeline.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "protocol/MonitorPresentFeedback.hpp"

namespace tarnwick {

namespace {
const Log predictLog("pipeline");
constexpr double summarySeconds = 10;
constexpr double recentScrollMs = 100;

// Accepts spans strictly between 0.75 and 1.25 periods, at 60 Hz about 12.5 to 20.8 ms, so jitter
// passes but a skipped refresh does not.
bool oneRefreshApart(double spanNs, double periodNs) { return std::abs(spanNs / periodNs - 1) < 0.25; }

// Tiles and errors need no test here, since they grow only together with sent and scored.
bool anyActivity(const TarnPredict::Stats& s) {
    return s.sent != 0 || s.shadow != 0 || s.scored != 0 || s.lateReal != 0 || s.reverted != 0;
}
}  // namespace

// A switch supplied by the services takes precedence over the global one. It is read afresh at
// each use, so a change of mode takes effect between arming a check and running it.
TarnPredict::Switch VideoPipeline::predictSwitch() const {
    const double now = services_.uptime();
    return services_.predictSwitch ? services_.predictSwitch(now) : TarnPredict::currentMode(now);
}

// The floor of 1 Hz keeps a zero or negative rate from dividing by zero; such a rate gives a
// period of one second.
double VideoPipeline::refreshPeriodNs() const { return 1e9 / std::max(config_.virtualDisplayRefreshRate, 1.0); }

// The lead is changed both by presentation reports and after sent frames, hence the lock.
double VideoPipeline::copyAheadLeadMs() const {
    std::lock_guard guard(copyAheadLock_);
    return copyAheadLead_.leadMs;
}

// The queue depth is handed to the pipeline queue even when prediction is off; a report without
// one sets it to 0. The lead is adapted only while prediction is on or in shadow mode.
void VideoPipeline::applyPresentFeedback(const MonitorPresentFeedback& feedback, double now) {
    const int depth = feedback.presentationQueueDepth ? int(*feedback.presentationQueueDepth) : 0;
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    services_.queue->async([weak, depth] {
        if (auto self = weak.lock()) self->receiverPresentationQueueDepth_ = depth;
    });
    const auto mode = predictSwitch();
    if (mode.mode == TarnPredict::Mode::off) return;
    std::optional<double> glass;
    // A missing, non-finite or negative latency is passed on as no measurement, while the rest of
    // the report still counts.
    if (feedback.captureToGlassMs && std::isfinite(*feedback.captureToGlassMs) && *feedback.captureToGlassMs >= 0)
        glass = feedback.captureToGlassMs;
    bool changed = false;
    double lead = 0;
    {
        // The results are copied out so that the logging below happens without the lock.
        std::lock_guard guard(copyAheadLock_);
        copyAheadLead_.follow(mode.lead);
        changed = copyAheadLead_.adapt(glass, feedback.refresh, now);
        lead = copyAheadLead_.leadMs;
    }
    if (changed)
        predictLog.info("[tiles] copy-ahead lead {:.2f} ms (glass-to-glass {} ms, flag {:.1f} ms)", lead,
                        glass ? fmt::format("{:.2f}", *glass) : std::string("-"), mode.lead);
}

// Runs on the tile queue after a real frame. The order matters: an owed revert is settled and
// older guesses are scored first, then the frame joins the history, and last the check for the
// following refresh is armed from that history.
void VideoPipeline::scorePredictionsAfterFrame(uint64_t displayNs, const TileRoute::Stats& stats) {
    assert(services_.tileQueue->isCurrent());
    // The frame already brought the real picture, so a separate revert would be redundant.
    settleOwedRevert();
    const double periodNs = refreshPeriodNs();
    const int moved = stats.copies >= 1 ? stats.copyDy : 0;
    if (shadowPending_) {
        const auto& g = *shadowPending_;
        // Steps are counted from the last frame before the guess. At two steps the guessed refresh
        // was skipped and the frame's shift covers both refreshes, so half of it is compared:
        // moved 24 against a guess of 11 is an error of 1. At one step a real frame came for the
        // guessed refresh after all, and there is nothing to score.
        const double steps = (double(displayNs) - double(g.fromNs)) / periodNs;
        if (std::abs(steps - 2) < 0.25 && stats.copies >= 1 && stats.copyDy != 0) {
            predictStats_.scored += 1;
            predictStats_.errors.push_back(std::abs(stats.copyDy * 0.5 - g.dy));
        } else if (std::abs(steps - 1) < 0.25) {
            predictStats_.lateReal += 1;
        }
        predictLog.info("[tiles] shadow guess: shifts {} then {} -> guessed {}; next frame {:.2f} refreshes on, moved "
                        "{} (copies {}); at the guess: {}",
                        g.dy2, g.dy1, g.dy, steps, moved, stats.copies, g.scroll);
        shadowPending_.reset();
    }
    scoreEventGuesses(double(displayNs) / 1e6, stats);
    lastFrameNs_ = displayNs;

    const double now = services_.uptime();
    // The time is tested only when a frame passes, so a summary can cover more than 10 s if frames
    // are sparse. The counts restart even when there was nothing to log.
    if (now - predictLoggedAt_ >= summarySeconds) {
        if (anyActivity(predictStats_))
            predictLog.info("[tiles] predicted copies in 10 s: {}", predictStats_.summary());
        if (anyActivity(eventStats_))
            predictLog.info("[tiles] event-predicted copies in 10 s: {}", eventStats_.summary());
        predictStats_ = {};
        eventStats_ = {};
        predictLoggedAt_ = now;
    }

    const auto mode = predictSwitch();
    if (mode.mode == TarnPredict::Mode::off || !route_ || route_->copyMode() <= 0) {
        // Forgetting the history keeps frames from before a pause in prediction from being paired
        // with frames after it.
        gapPredictor_.last.reset();
        gapPredictor_.before.reset();
        eventPredictor_.frames.clear();
        return;
    }
    // A frame without copies is stored too, with a shift of 0, which makes the steady-scroll test
    // fail until two moving frames follow.
    gapPredictor_.before = gapPredictor_.last;
    gapPredictor_.last = GapPredictor::Frame{displayNs, moved, route_->lastCopyTiles()};
    if (services_.lateCatchDesktop.displayBounds) {
        const auto bounds = services_.lateCatchDesktop.displayBounds(config_.displayID);
        // Converts event distances to route pixels: a route 3840 wide on bounds 1920 wide gives 2.
        // Without usable bounds the previous scale stays.
        if (bounds && bounds->width > 0) eventPredictor_.scale = route_->width() / bounds->width;
    }
    // A frame that also shifted sideways is entered with no copies, whatever its real count.
    eventPredictor_.record(double(displayNs) / 1e6, stats.copyDy, stats.copyDx != 0 ? 0 : stats.copies);
    double lead = 0;
    {
        std::lock_guard guard(copyAheadLock_);
        copyAheadLead_.follow(mode.lead);
        lead = copyAheadLead_.leadMs;
    }
    armPredictCheck(displayNs + uint64_t(periodNs), lead);
}

// At most one check is live: raising the generation disowns an earlier one, even when the new one
// is then refused. With the target 16.7 ms away and a lead of 4 ms, the check runs in 12.7 ms.
void VideoPipeline::armPredictCheck(uint64_t targetNs, double leadMs) {
    predictGeneration_ += 1;
    predictArmed_ = false;
    const double fireNs = double(targetNs) - leadMs * 1e6;
    const double delay = (fireNs - double(services_.wallNowNs())) / 1e9;
    // Refuses a moment already past or 100 ms or more away; written as a negation, it also refuses
    // a delay that is not a number.
    if (!(delay > 0 && delay < 0.1)) return;
    predictArmed_ = true;
    const uint64_t generation = predictGeneration_;
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    services_.tileQueue->asyncAfter(delay, [weak, generation, targetNs] {
        auto self = weak.lock();
        if (self && self->predictGeneration_ == generation) self->runPredictCheck(targetNs);
    });
}

// Everything may have changed since arming, so the state is tested again here. Each early return
// sends nothing, and the next real frame arms a new check.
void VideoPipeline::runPredictCheck(uint64_t targetNs) {
    predictArmed_ = false;
    if (!running_ || !route_) return;
    const double periodNs = refreshPeriodNs();
    // A frame within half a period of the target, or later, already serves that refresh. A
    // predicted copy counts as well, since sending one moves this time to its target.
    if (double(lastFrameNs_) + periodNs / 2 >= double(targetNs)) return;
    {
        std::lock_guard guard(slotLock_);
        // The waiting frame holds the real picture, which is better than a guess.
        if (tileSlot_) return;
    }
    if (tilePending_ >= tilePendingLimit_) return;
    const auto mode = predictSwitch();
    if (mode.mode == TarnPredict::Mode::off) return;
    // Recording an event guess does not end the check, so in shadow mode both methods can be
    // judged on the same refresh. A guess still waiting for its score is not replaced.
    if (mode.mode == TarnPredict::Mode::shadow && !eventPending_ && services_.scrollEvents) {
        if (const auto guess =
                eventPredictor_.predictShift(double(targetNs) / 1e6, periodNs / 1e6, *services_.scrollEvents)) {
            eventStats_.shadow += 1;
            eventPending_ = EventGuess{double(targetNs) / 1e6, *guess, double(lastFrameNs_) / 1e6};
        }
    }
    // With event prediction on, the gap method is not a fallback: when the events give no guess,
    // nothing is sent.
    if (mode.mode == TarnPredict::Mode::on && mode.events) {
        sendEventPredictedCopy(targetNs, periodNs);
        return;
    }
    // The gap method: the last scroll event must be recent.
    const auto event = services_.lastScrollEvent ? services_.lastScrollEvent() : LastScrollEvent{};
    const double sinceEventMs = (services_.uptime() - event.uptime) * 1000;
    // An event time of zero or less means that no scroll has been seen.
    if (!(event.uptime > 0 && sinceEventMs <= recentScrollMs)) return;
    if (!gapPredictor_.last || !gapPredictor_.before) return;
    const auto& last = *gapPredictor_.last;
    const auto& before = *gapPredictor_.before;
    // Both spans must be one refresh, otherwise the two shifts would not be speeds per refresh and
    // could not be extended to the next one.
    if (!oneRefreshApart(double(targetNs) - double(last.displayNs), periodNs) ||
        !oneRefreshApart(double(last.displayNs) - double(before.displayNs), periodNs))
        return;
    // A standstill or a change of direction is not a steady scroll.
    if (last.dy == 0 || before.dy == 0 || (last.dy > 0) != (before.dy > 0)) return;
    if (std::abs(last.dy) < gapPredictor_.minShift || last.copyTiles.empty()) return;
    const int guess = GapPredictor::guessNextShift(last.dy, before.dy);
    if (guess == 0) return;
    const auto tiles = columnSpans(last.copyTiles, guess, route_->tile(), route_->cols());
    if (tiles.empty()) return;
    // The shifts are copied because the references above point into the history that is cleared
    // next.
    const int dy1 = last.dy;
    const int dy2 = before.dy;
    // A new gap guess then needs two fresh real frames. This holds even if the encoding below
    // yields no copy.
    gapPredictor_.last.reset();
    gapPredictor_.before.reset();
    if (mode.mode == TarnPredict::Mode::shadow) {
        predictStats_.shadow += 1;
        const std::string scroll = fmt::format("scroll event {:.0f} ms before, momentum {}, finger {}, delta {:.1f}",
                                               sinceEventMs, event.momentumPhase, event.scrollPhase, event.deltaY);
        shadowPending_ = ShadowGuess{targetNs, guess, lastFrameNs_, dy1, dy2, scroll};
        return;
    }
    const auto copy = route_->encodePredictedCopy(guess, tiles, targetNs);
    if (!copy) return;
    sendPredictedCopy(*copy, predictStats_, targetNs);
    // A steady scroll that stops here gets no real frame after the guess:
    // reverted unless one follows by the next refresh, as an event copy is.
    gapSent_ = guess;
    armRevertCheck(targetNs, periodNs);
}

// The copy is booked like a frame: it takes a place among those in flight before it is sent, and
// its target becomes the last frame time, so the same refresh is not served twice.
void VideoPipeline::sendPredictedCopy(const TileRoute::PredictedCopy& copy, TarnPredict::Stats& stats,
                                      uint64_t targetNs) {
    tilePending_ += 1;
    PacketSend send;
    send.countsAsFrameEnd = true;
    sendTilePacket(copy.packet.bytes, send);
    stats.sent += 1;
    stats.tiles += copy.tiles;
    lastFrameNs_ = targetNs;
}

// One event copy may be outstanding at a time; the next waits until a real frame or the revert has
// cleared it. The tiles still come from the last real frame, so the event method also needs that
// part of the gap history.
void VideoPipeline::sendEventPredictedCopy(uint64_t targetNs, double periodNs) {
    if (eventSent_ || !services_.scrollEvents) return;
    const auto guess = eventPredictor_.predictShift(double(targetNs) / 1e6, periodNs / 1e6, *services_.scrollEvents);
    if (!guess || !gapPredictor_.last) return;
    const auto tiles = columnSpans(gapPredictor_.last->copyTiles, *guess, route_->tile(), route_->cols());
    if (tiles.empty()) return;
    const auto copy = route_->encodePredictedCopy(*guess, tiles, targetNs);
    if (!copy) return;
    // Read before the send, which overwrites the last frame time with the target.
    const double fromMs = double(lastFrameNs_) / 1e6;
    sendPredictedCopy(*copy, eventStats_, targetNs);
    eventSent_ = EventGuess{double(targetNs) / 1e6, *guess, fromMs};
    // The copy moved the receiver's picture, so shifts measured before it must not be combined
    // with those measured after it.
    eventPredictor_.frames.clear();
    gapPredictor_.last.reset();
    gapPredictor_.before.reset();
    armRevertCheck(targetNs, periodNs);
}

// The check at the next refresh after a predicted copy: a real frame sent
// before it cancels it (by generation).
void VideoPipeline::armRevertCheck(uint64_t targetNs, double periodNs) {
    revertGeneration_ += 1;
    // The deadline lies 3 ms before the refresh after the target, at 60 Hz about 13.7 ms past the
    // target. For periods under 3 ms it is the target itself.
    const double deadlineNs = double(targetNs) + std::max(periodNs - 3e6, 0.0);
    // A deadline already past still gets a delay of 1 ms, so the revert never runs inside the call
    // that sent the copy.
    const double delay = std::max((deadlineNs - double(services_.wallNowNs())) / 1e9, 0.001);
    const uint64_t generation = revertGeneration_;
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    services_.tileQueue->asyncAfter(delay, [weak, generation] {
        auto self = weak.lock();
        if (!self || self->revertGeneration_ != generation) return;
        if (self->eventSent_)
            self->revertEventPrediction();
        else
            self->revertGapPrediction();
    });
}

// The guess is cleared first, so a later frame cannot score it as followed. The revert is counted
// when it becomes owed, even if a real frame then settles it before it is sent.
void VideoPipeline::revertEventPrediction() {
    if (!running_ || !route_ || !eventSent_) return;
    const int dy = eventSent_->dy;
    eventSent_.reset();
    eventStats_.reverted += 1;
    oweRevert(true, dy);
}

// Same steps as for an event guess, but booked in the gap method's statistics.
void VideoPipeline::revertGapPrediction() {
    if (!running_ || !route_ || !gapSent_) return;
    const int dy = *gapSent_;
    gapSent_.reset();
    predictStats_.reverted += 1;
    oweRevert(false, dy);
}

void VideoPipeline::oweRevert(bool event, int dy) {
    revertOwed_ = OwedRevert{event, dy, services_.uptime()};
    sendOwedRevert();
}

// The receiver returns to the real picture: the last real frame, encoded
// against the reference the guess moved. While the wire is busy (frames in
// flight at the limit) it stays owed, and a packet's completion sends it; a
// frame waiting in the slot carries the real picture itself when it goes.
void VideoPipeline::sendOwedRevert() {
    if (!revertOwed_ || !running_ || !route_) return;
    // With no real picture kept there is nothing to return to, so the debt is dropped rather than
    // retried.
    if (!lastTileFrame_) {
        revertOwed_.reset();
        return;
    }
    // The slot is looked at in its own scope so that the lock is free again before the frame is
    // sent.
    bool slotEmpty = false;
    {
        std::lock_guard guard(slotLock_);
        slotEmpty = !tileSlot_;
    }
    if (!slotEmpty || tilePending_ >= tilePendingLimit_) return;
    const double owedMs = (services_.uptime() - revertOwed_->since) * 1000;
    // Logged before the reset because the log text reads the owed revert. A wait under 0.5 ms
    // counts as immediate and adds no remark.
    logRevert(owedMs < 0.5 ? std::string() : fmt::format(" (sent {:.0f} ms later, once the wire was free)", owedMs));
    // Cleared before the send, so nothing the send sets off can find the same revert still owed.
    revertOwed_.reset();
    const TileFrame frame{lastTileFrame_->pixels, std::nullopt, std::nullopt};
    sendTileFrame(frame, {}, false);
}

// Closes the debt without sending: a real frame has done the work, and the log says how long that
// took.
void VideoPipeline::settleOwedRevert() {
    if (!revertOwed_) return;
    const double owedMs = (services_.uptime() - revertOwed_->since) * 1000;
    logRevert(fmt::format(" (by the frame that went out {:.0f} ms later)", owedMs));
    revertOwed_.reset();
}

// Needs an owed revert to be present, so callers must log before they reset it.
void VideoPipeline::logRevert(std::string_view lateness) {
    if (revertOwed_->event)
        predictLog.info("[tiles] event prediction reverted: no frame followed the guess of {} by the next refresh{}",
                        revertOwed_->dy, lateness);
    else
        predictLog.info("[tiles] predicted copy reverted: no frame followed the guess of {} by the next refresh{}",
                        revertOwed_->dy, lateness);
}

// The shift the momentum events predict between a guess and a later frame, with both ends moved
// back by the latency from event to display. A sum of -12 at scale 2 gives 24. No momentum event,
// or any finger event in its own window, gives no answer, because the motion is then not momentum
// alone.
std::optional<int> VideoPipeline::eventsShift(double guessMs, double frameMs) const {
    if (!services_.scrollEvents) return std::nullopt;
    const auto& ring = *services_.scrollEvents;
    const auto [sum, count] =
        ring.momentumIn(guessMs - eventPredictor_.latencyMs, frameMs - eventPredictor_.latencyMs);
    if (count < 1) return std::nullopt;
    if (ring.fingerEventsIn(guessMs - eventPredictor_.fingerLatencyMs, frameMs - eventPredictor_.fingerLatencyMs) != 0)
        return std::nullopt;
    return int(std::round(-sum * eventPredictor_.scale));  // halves away from zero
}

// Deals with copies really sent first, then with the shadow guess. Raising the revert generation
// is what stops the waiting revert check, so it must happen for either kind of sent copy.
void VideoPipeline::scoreEventGuesses(double frameMs, const TileRoute::Stats& stats) {
    const double periodMs = refreshPeriodNs() / 1e6;
    const int moved = stats.copies >= 1 ? stats.copyDy : 0;
    if (gapSent_) {
        revertGeneration_ += 1;  // followed by a real frame: not reverted
        gapSent_.reset();
    }
    if (eventSent_) {
        revertGeneration_ += 1;  // followed by a real frame: not reverted
        const EventGuess g = *eventSent_;
        eventSent_.reset();
        const auto shift = eventsShift(g.displayMs, frameMs);
        // The frame was encoded against the picture the guess had already moved, so its shift is
        // what came on top of the guess.
        predictLog.info("[tiles] event prediction followed: guessed {}; the next frame {:.2f} refreshes on moved {} "
                        "more (copies {}; the events said {})",
                        g.dy, (frameMs - g.displayMs) / periodMs, moved, stats.copies,
                        shift ? std::to_string(*shift) : std::string("nothing"));
    }
    if (!eventPending_) return;
    const EventGuess g = *eventPending_;
    eventPending_.reset();
    // Counted from the frame before the guess: two steps mean the guessed refresh was skipped, one
    // means a real frame arrived for it.
    const double steps = (frameMs - g.fromMs) / periodMs;
    if (std::abs(steps - 2) < 0.25 && stats.copies >= 1 && stats.copyDy != 0) {
        if (const auto shift = eventsShift(g.displayMs, frameMs)) {
            // The frame's shift spans two refreshes, so the guess for the first and the events'
            // shift for the second are both taken off: moved 25, guessed 12, events 11 leaves an
            // error of 2.
            const double error = std::abs(double(stats.copyDy - g.dy - *shift));
            eventStats_.scored += 1;
            eventStats_.errors.push_back(error);
            predictLog.info("[tiles] event guess: guessed {} for the skipped refresh, {} for the next; the next frame "
                            "moved {} (copies {}): error {:.0f} px",
                            g.dy, *shift, stats.copyDy, stats.copies, error);
            return;
        }
    } else if (std::abs(steps - 1) < 0.25) {
        eventStats_.lateReal += 1;
        return;
    }
    // Reached when the gap fits neither case, the frame had no vertical copy, or the events gave
    // no shift; the guess is then logged but left out of the statistics.
    predictLog.info("[tiles] event guess: guessed {} for the skipped refresh; the next frame {:.2f} refreshes on, "
                    "moved {} (copies {}), unscored",
                    g.dy, steps, moved, stats.copies);
}

}  // namespace tarnwick
