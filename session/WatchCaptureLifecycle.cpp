/*
 * Pauses a running capture and later builds a fresh one, moving from streaming through pausing,
 * paused, rebuilding and awaitingPicture back to streaming. Streaming resumes only when the
 * rebuild has answered, an independent picture has arrived and the receiver has confirmed it.
 * Pause, resume and sessionStopped each take a new generation, and answers carrying an older one
 * no longer change the state. A failed step or an expired deadline leads to fail, which stops,
 * drains and disconnects.
 */
#include "session/WatchCaptureLifecycle.hpp"

#include <utility>

namespace tarnwick {

std::shared_ptr<WatchCaptureLifecycle> WatchCaptureLifecycle::make(bool enabled, Operations operations) {
    return std::shared_ptr<WatchCaptureLifecycle>(new WatchCaptureLifecycle(enabled, std::move(operations)));
}

WatchCaptureLifecycle::WatchCaptureLifecycle(bool enabled, Operations operations)
    : enabled_(enabled), operations_(std::move(operations)) {}

// True from the start of a pause until the new picture is confirmed; false while streaming and
// after a failure.
bool WatchCaptureLifecycle::holdsCapture() const {
    return state_ == State::pausing || state_ == State::paused || state_ == State::rebuilding ||
           state_ == State::awaitingPicture;
}

void WatchCaptureLifecycle::pause(std::function<void(bool)> done) {
    if (!enabled_ || state_ != State::streaming) return done(false);
    const uint64_t g = ++generation_;
    state_ = State::pausing;
    independentPicture_ = receiverConfirmed_ = false;
    operations_.cancelResumeDeadline();
    operations_.stopProducers();
    // Stop and drain are picked together once, so both steps act on the same targets even though
    // the drain runs later. Without special targets the general operations serve.
    std::optional<Targets> targets = operations_.pauseTargets ? operations_.pauseTargets() : std::nullopt;
    if (!targets) targets = Targets{operations_.stopCapture, operations_.drain};
    std::weak_ptr<WatchCaptureLifecycle> weak = weak_from_this();
    targets->stopCapture([weak, g, drain = targets->drain, done](bool stopped) mutable {
        auto self = weak.lock();
        if (!self) return done(false);
        if (!stopped) {
            self->fail(g);
            return done(false);
        }
        drain([weak, g, done = std::move(done)](bool drained) {
            auto self = weak.lock();
            if (!self) return done(false);
            if (!drained) {
                self->fail(g);
                return done(false);
            }
            // The session may have stopped while the drain ran; the pause then answers false and
            // leaves the state alone.
            if (self->generation_ != g || self->state_ != State::pausing) return done(false);
            self->state_ = State::paused;
            done(true);
        });
    });
}

void WatchCaptureLifecycle::resume(std::function<void(bool)> done) {
    if (!enabled_ || state_ != State::paused) return done(false);
    const uint64_t g = ++generation_;
    state_ = State::rebuilding;
    independentPicture_ = receiverConfirmed_ = false;
    // Armed before the capture starts, so the deadline covers the rebuild as well as the wait for
    // the picture.
    operations_.armResumeDeadline(g, kResumeSeconds);
    // Set before the call, because startFreshCapture may answer at once and its answer clears this
    // mark.
    rebuilding_ = g;
    std::weak_ptr<WatchCaptureLifecycle> weak = weak_from_this();
    operations_.startFreshCapture(g, [weak, g, done = std::move(done)](bool started) {
        auto self = weak.lock();
        if (!self) return done(false);
        if (self->rebuilding_ == g) self->rebuilding_.reset();
        // Waiters run before the generation and state checks: a teardown held back by this rebuild
        // must go ahead even though the result is void. The list is emptied first, so no waiter
        // can run twice.
        for (auto& waiter : std::exchange(self->rebuildWaiters_, {})) waiter();
        if (self->generation_ != g || self->state_ != State::rebuilding) return done(false);
        if (!started) {
            self->fail(g);
            return done(false);
        }
        // Picture and confirmation may both have come during the rebuild, so the state moves on
        // first and is then settled at once.
        self->state_ = State::awaitingPicture;
        self->settleIfConfirmed();
        done(true);
    });
}

// Pictures that depend on earlier ones do not count, nor do those of an older capture. One that
// arrives before the rebuild answers is remembered.
void WatchCaptureLifecycle::pictureArrived(uint64_t generation, bool independent) {
    if (!enabled_ || !independent || generation != generation_) return;
    if (state_ != State::rebuilding && state_ != State::awaitingPicture) return;
    independentPicture_ = true;
    settleIfConfirmed();
}

void WatchCaptureLifecycle::receiverConfirmed(uint64_t generation) {
    // A confirmation before the independent picture is ignored, not stored, so the receiver has to
    // confirm after it.
    if (!enabled_ || generation != generation_ || !independentPicture_) return;
    if (state_ != State::rebuilding && state_ != State::awaitingPicture) return;
    receiverConfirmed_ = true;
    settleIfConfirmed();
}

void WatchCaptureLifecycle::settleIfConfirmed() {
    if (state_ == State::awaitingPicture && independentPicture_ && receiverConfirmed_) toStreaming();
}

void WatchCaptureLifecycle::toStreaming() {
    state_ = State::streaming;
    operations_.cancelResumeDeadline();
    operations_.restartAuxiliaries();
}

void WatchCaptureLifecycle::resumeDeadlineExpired(uint64_t generation) {
    // A deadline armed for generation 2 does nothing once a new pause has made it 3.
    if (!enabled_ || generation != generation_) return;
    if (state_ == State::rebuilding || state_ == State::awaitingPicture) fail(generation);
}

// The generation stays the same, so the teardown's own callbacks remain valid, and the failed
// state keeps a second failure from starting another teardown.
void WatchCaptureLifecycle::fail(uint64_t g) {
    if (generation_ != g || state_ == State::failed) return;
    auto self = shared_from_this();  // the session's disconnect may drop its hold on this
    state_ = State::failed;
    operations_.cancelResumeDeadline();
    operations_.stopProducers();
    std::weak_ptr<WatchCaptureLifecycle> weak = self;
    auto giveUp = [weak, g] {
        auto self = weak.lock();
        if (!self || self->generation_ != g) return;
        // The results of stop and drain are ignored on purpose: the disconnect must follow even
        // when they fail.
        self->operations_.stopCapture([weak, g](bool) {
            auto self = weak.lock();
            if (!self || self->generation_ != g) return;
            self->operations_.drain([weak, g](bool) {
                auto self = weak.lock();
                if (self && self->generation_ == g) self->operations_.disconnect();
            });
        });
    };
    // A rebuild under way ends first; its outcome no longer counts.
    if (rebuilding_) return rebuildWaiters_.push_back(std::move(giveUp));
    giveUp();
}

// The new generation voids pending callbacks, including a teardown's disconnect, since the session
// is already ending. The failed state then refuses further pauses and resumes.
void WatchCaptureLifecycle::sessionStopped() {
    if (!enabled_) return;
    ++generation_;
    state_ = State::failed;
    operations_.cancelResumeDeadline();
    rebuilding_.reset();
    rebuildWaiters_.clear();
}

}  // namespace tarnwick
