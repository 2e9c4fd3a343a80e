/*
 * Runs one watch episode at a time, from the person's toggle to the capture's resumption. begin
 * checks the session and sends prepare; the receiver's ready makes the capture pause, the finished
 * pause sends enter, and entered starts the relay. comeBack asks for the return, and finish is the
 * one way out of an episode, whatever ended it. Timers and callbacks carry the epoch, or the
 * timer's serial, they were made under and do nothing once it has moved on. No lock guards the
 * state, so calls belong on the main queue, where the timers fire.
 */
#include "input/watch/WatchOnIMacCoordinator.hpp"

#include <limits>
#include <random>

#include "platform/CategoryLogs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

namespace {

using FinishKind = WatchOnIMacCoordinator::FinishReason::Kind;


const char* phaseName(WatchOnIMacCoordinator::Phase phase) {
    using P = WatchOnIMacCoordinator::Phase;
    switch (phase) {
        case P::idle: return "idle";
        case P::preparing: return "preparing";
        case P::entering: return "entering";
        case P::watching: return "watching";
        case P::returning: return "returning";
    }
    return "?";
}

const char* finishName(FinishKind kind) {
    switch (kind) {
        case FinishKind::refused: return "refused";
        case FinishKind::timedOut: return "timed out";
        case FinishKind::returned: return "returned";
        case FinishKind::userCancelled: return "cancelled";
        case FinishKind::pauseFailed: return "the capture did not pause";
        case FinishKind::relayFailed: return "the relay did not start";
        case FinishKind::sendFailed: return "a command could not be sent";
        case FinishKind::permissionLost: return "a permission was lost";
        case FinishKind::disconnected: return "disconnected";
    }
    return "?";
}

// How long a step may wait for the receiver. The alive step is armed anew by each alive status, so
// watching goes on as long as these come less than 6 seconds apart.
double stepSeconds(WatchOnIMacCoordinator::Step step) {
    return step == WatchOnIMacCoordinator::Step::alive ? 6.0 : 5.0;
}

// What the views show once the episode is over. A refusal asks for the permission only when the
// receiver names accessibility; timeouts and failed steps land on failed.
WatchViewPhase viewAfter(const WatchOnIMacCoordinator::FinishReason& reason) {
    switch (reason.kind) {
        case FinishKind::refused:
            return reason.result == WatchWire::Result::accessibility ? WatchViewPhase::permissionRequired
                                                                     : WatchViewPhase::failed;
        case FinishKind::permissionLost: return WatchViewPhase::permissionRequired;
        case FinishKind::returned:
        case FinishKind::userCancelled:
        case FinishKind::disconnected: return WatchViewPhase::ready;
        default: return WatchViewPhase::failed;
    }
}

// Whether the receiver still has to be told. refused and returned come from its own status, and
// after a disconnect there is nobody to tell.
bool sendsEnd(FinishKind kind) {
    return kind != FinishKind::refused && kind != FinishKind::returned && kind != FinishKind::disconnected;
}

}  // namespace

// Runs then at once if the outcome is known, otherwise when complete is called.
void WatchOnIMacCoordinator::PauseTask::whenDone(std::function<void(bool)> then) {
    if (result) return then(*result);
    waiters.push_back(std::move(then));
}

// The first outcome stands and later ones are ignored. It is stored before the waiters run, so one
// that calls whenDone again is answered at once. Waiters run in the order they were added.
void WatchOnIMacCoordinator::PauseTask::complete(bool paused) {
    if (result) return;
    result = paused;
    for (auto& waiter : std::exchange(waiters, {})) waiter(paused);
}

std::shared_ptr<WatchOnIMacCoordinator> WatchOnIMacCoordinator::make(Parts parts) {
    return std::shared_ptr<WatchOnIMacCoordinator>(new WatchOnIMacCoordinator(std::move(parts)));
}

WatchOnIMacCoordinator::WatchOnIMacCoordinator(Parts parts) : parts_(std::move(parts)) {
    if (!parts_.nextToken) {
        // The range starts at 1, leaving 0 out. Copies of the function share one engine, and so
        // one sequence.
        parts_.nextToken = [engine = std::make_shared<std::mt19937_64>(std::random_device{}())] {
            std::uniform_int_distribution<uint64_t> any(1, std::numeric_limits<uint64_t>::max());
            return any(*engine);
        };
    }
    if (!parts_.ports) parts_.ports = [](uint64_t) { return std::shared_ptr<WatchSessionPort>(); };
}

std::optional<uint64_t> WatchOnIMacCoordinator::ownerSession() const {
    if (!owner_) return std::nullopt;
    return owner_->sessionID;
}

// A session also counts as held after its episode, until its capture has been resumed or given up.
bool WatchOnIMacCoordinator::holdsSession(uint64_t sessionID) const {
    return (owner_ && owner_->sessionID == sessionID) || recoverySessionID_ == sessionID;
}

// Without a view the shown one stays: the step from preparing to entering changes nothing on
// screen.
void WatchOnIMacCoordinator::setPhases(Phase phase, std::optional<WatchViewPhase> view) {
    phase_ = phase;
    if (view) viewPhase_ = *view;
}

// Skips 0 on overflow: 4294967295 is followed by 1.
uint32_t WatchOnIMacCoordinator::nextGeneration() {
    generation_ = generation_ == std::numeric_limits<uint32_t>::max() ? 1 : generation_ + 1;
    return generation_;
}

uint64_t WatchOnIMacCoordinator::freshToken() {
    const uint64_t token = parts_.nextToken();
    return token == 0 ? 1 : token;
}

// The same control starts, cancels or returns, depending on the phase. During returning a further
// press is ignored, and another session's press gets busy while an episode has its owner.
WatchOnIMacCoordinator::ToggleOutcome WatchOnIMacCoordinator::toggle(uint64_t sessionID) {
    if (!parts_.featureEnabled()) return ToggleOutcome::unavailable;
    watchLog().info("[watch] the shortcut in phase {}", phaseName(phase_));
    if (!owner_) return begin(sessionID);
    if (owner_->sessionID != sessionID) return ToggleOutcome::busy;
    switch (phase_) {
        case Phase::preparing:
        case Phase::entering: finish({FinishKind::userCancelled}); return ToggleOutcome::cancelled;
        case Phase::watching: comeBack(); return ToggleOutcome::returning;
        default: return ToggleOutcome::ignored;
    }
}

WatchOnIMacCoordinator::ToggleOutcome WatchOnIMacCoordinator::begin(uint64_t sessionID) {
    auto port = parts_.ports(sessionID);
    if (!port || !port->exists() || !port->connected() || !port->hasPicture()) return ToggleOutcome::notStreaming;
    // A refusal changes only the view; no owner, generation or timer is set up, so the next toggle
    // starts afresh.
    auto refuse = [this](WatchViewPhase view, ToggleOutcome outcome) {
        setPhases(phase_, view);
        return outcome;
    };
    if (port->watchVersion() != 1) return refuse(WatchViewPhase::updateReceiver, ToggleOutcome::needsReceiverUpdate);
    if (!port->receiverAccessibility())
        return refuse(WatchViewPhase::permissionRequired, ToggleOutcome::needsReceiverAccessibility);
    if (!port->hasPhysicalScreen()) return refuse(WatchViewPhase::openLid, ToggleOutcome::needsPhysicalScreen);
    if (!port->shortcutAvailable())
        return refuse(WatchViewPhase::shortcutUnavailable, ToggleOutcome::shortcutUnavailable);

    const uint32_t generation = nextGeneration();
    // receiveStatus compares token and generation with these, which keeps late statuses of an
    // earlier episode out of this one.
    owner_ = Owner{sessionID, generation, freshToken()};
    ownerPort_ = port;
    priorRole_ = port->inputRole();
    captureTouched_ = false;
    beginSent_ = false;
    pauseTask_.reset();
    setPhases(Phase::preparing, WatchViewPhase::preparing);
    arm(Step::ready);
    if (send(WatchWire::prepare)) return ToggleOutcome::started;
    // The capture has not been touched yet, so this only undoes the role, the card and the timer,
    // and tries to send end.
    finish({FinishKind::sendFailed});
    return ToggleOutcome::notStreaming;
}

// Each call outdates the timer before it, so only the newest can end the episode. Armed at second
// 0 and again at 4, the alive timer firing at 6 finds an old serial, and the one that counts is
// due at 10. Without a main queue no step times out.
void WatchOnIMacCoordinator::arm(Step step) {
    const uint64_t serial = ++timerSerial_;
    const uint64_t epoch = epoch_;
    if (!parts_.mainQueue) return;
    std::weak_ptr<WatchOnIMacCoordinator> weak = weak_from_this();
    parts_.mainQueue->asyncAfter(stepSeconds(step), [weak, serial, epoch, step] {
        auto self = weak.lock();
        if (!self || self->epoch_ != epoch || self->timerSerial_ != serial) return;
        self->finish({FinishKind::timedOut, WatchWire::Result::ok, step});
    });
}

// Takes token and generation as arguments because finish sends end after owner_ is cleared, and
// claimDisplay has no owner. It does not look at the feature switch, unlike send, so end can still
// go out once the switch is off.
bool WatchOnIMacCoordinator::sendTo(WatchSessionPort& port, uint8_t code, uint64_t token, uint32_t generation) {
    WatchWire::Message message;
    message.direction = WatchWire::Direction::command;
    message.code = code;
    message.token = token;
    message.generation = generation;
    const auto bytes = WatchWire::encode(message);
    if (!bytes || !port.exists() || !port.connected()) return false;
    return port.sendPacket(makeMonitorPacket(MonitorPacketType::watchControl, *bytes));
}

bool WatchOnIMacCoordinator::send(uint8_t code) {
    if (!owner_ || !ownerPort_ || !parts_.featureEnabled()) return false;
    return sendTo(*ownerPort_, code, owner_->token, owner_->generation);
}

void WatchOnIMacCoordinator::receiveStatus(ByteView payload, uint64_t sessionID) {
    if (!parts_.featureEnabled()) return;
    const auto message = WatchWire::decode(payload, WatchWire::Direction::status);
    if (!message || !owner_ || owner_->sessionID != sessionID) return;
    if (message->token != owner_->token || message->generation != owner_->generation) return;
    switch (message->code) {
        case WatchWire::ready: {
            // A repeated ready finds the phase at entering and does not pause the capture twice.
            if (phase_ != Phase::preparing || !ownerPort_) return;
            setPhases(Phase::entering, std::nullopt);
            arm(Step::enter);
            // Set before the pause is asked for, so that any ending from here on also resumes the
            // capture.
            captureTouched_ = true;
            auto task = std::make_shared<PauseTask>();
            // Kept so that finish can wait for a pause still under way before it resumes.
            pauseTask_ = task;
            std::weak_ptr<WatchOnIMacCoordinator> weak = weak_from_this();
            const uint64_t epoch = epoch_;
            task->whenDone([weak, epoch](bool paused) {
                auto self = weak.lock();
                // The person may have cancelled, or the step timed out, while the capture was
                // pausing; enter must not go out then.
                if (!self || self->epoch_ != epoch || self->phase_ != Phase::entering) return;
                if (!paused) return self->finish({FinishKind::pauseFailed});
                self->beginSent_ = true;
                if (!self->send(WatchWire::enter)) self->finish({FinishKind::sendFailed});
            });
            // A copy, because completing the task with false ends the episode, which clears
            // ownerPort_.
            auto port = ownerPort_;
            if (!port->exists()) return task->complete(false);
            port->pauseCapture([task](bool paused) { task->complete(paused); });
            return;
        }
        case WatchWire::entered: {
            // entered counts only after enter was sent; one that arrives while the capture is
            // still pausing is dropped.
            if (phase_ != Phase::entering || !beginSent_ || !ownerPort_) return;
            if (!ownerPort_->startRelay(owner_->token, owner_->generation)) return finish({FinishKind::relayFailed});
            setPhases(Phase::watching, WatchViewPhase::watching);
            arm(Step::alive);
            ownerPort_->presentCard(WatchViewPhase::watching, ownerPort_->receiverName(), true);
            return;
        }
        case WatchWire::returned:
            // A return before watching began counts as a refusal, so the views show failed instead
            // of ready.
            if (phase_ == Phase::preparing || phase_ == Phase::entering)
                return finish({FinishKind::refused, WatchWire::Result::invalid});
            if (phase_ == Phase::watching || phase_ == Phase::returning) return finish({FinishKind::returned});
            return;
        case WatchWire::refused: return finish({FinishKind::refused, message->result});
        case WatchWire::alive:
            // During returning an alive does not extend the wait, so the display step still runs
            // out after 5 seconds.
            if (phase_ == Phase::watching) arm(Step::alive);
            return;
        default: return;
    }
}

void WatchOnIMacCoordinator::comeBack() {
    if (phase_ != Phase::watching || !ownerPort_) return;
    auto port = ownerPort_;
    // The phase changes before the lease is released: should that bring a relayStopped call, it no
    // longer finds watching and does not start a second return.
    setPhases(Phase::returning, WatchViewPhase::returning);
    port->releaseInputLease();
    arm(Step::display);
    // The episode stays open after this, until the receiver's returned or the display timer calls
    // finish.
    if (send(WatchWire::comeBack)) return port->presentCard(WatchViewPhase::returning, port->receiverName(), true);
    finish({FinishKind::sendFailed});
}

void WatchOnIMacCoordinator::relayStopped(uint64_t sessionID) {
    if (owner_ && owner_->sessionID == sessionID && phase_ == Phase::watching) comeBack();
}

void WatchOnIMacCoordinator::permissionLost(uint64_t sessionID) {
    if (parts_.featureEnabled() && owner_ && owner_->sessionID == sessionID) finish({FinishKind::permissionLost});
}

// Copies what it needs and clears the owner before calling the port, so a finish called from
// inside one of those calls returns at the first check. Raising epoch and serial silences the
// pending timer and the waiter that would send enter.
void WatchOnIMacCoordinator::finish(FinishReason reason) {
    if (!owner_ || phase_ == Phase::idle) return;
    watchLog().info("[watch] the episode ends in phase {}: {}", phaseName(phase_), finishName(reason.kind));
    const Owner owner = *owner_;
    auto port = ownerPort_ ? ownerPort_ : parts_.ports(owner.sessionID);
    const InputControlRole priorRole = priorRole_;
    const bool captureTouched = captureTouched_;
    auto pauseTask = std::exchange(pauseTask_, nullptr);
    ++epoch_;
    ++timerSerial_;
    owner_.reset();
    ownerPort_.reset();
    captureTouched_ = false;
    beginSent_ = false;
    ++finishCount_;
    lastFinishReason_ = reason;
    if (port) {
        port->releaseInputLease();
        port->restoreInputRole(priorRole);
        port->presentCard(viewAfter(reason), port->receiverName(), false);
    }
    setPhases(Phase::idle, viewAfter(reason));
    if (!port || reason.kind == FinishKind::disconnected) return;
    if (sendsEnd(reason.kind) && port->exists() && port->connected())
        sendTo(*port, WatchWire::end, owner.token, owner.generation);
    // An episode cancelled while preparing has not paused anything and is done here.
    if (!captureTouched) return;
    recoverySessionID_ = owner.sessionID;
    std::weak_ptr<WatchOnIMacCoordinator> weak = weak_from_this();
    const uint64_t epoch = epoch_;
    auto resume = [weak, sessionID = owner.sessionID, port, epoch](bool) {
        if (auto self = weak.lock()) self->recover(sessionID, port, epoch);
    };
    // Resuming waits for a pause still in progress, so the two cannot overtake each other. The
    // outcome is ignored: the capture is resumed even if the pause failed.
    if (pauseTask) return pauseTask->whenDone(std::move(resume));
    resume(false);
}

void WatchOnIMacCoordinator::recover(uint64_t sessionID, std::shared_ptr<WatchSessionPort> port, uint64_t epoch) {
    // The session stopped or another episode has an owner by now, so the capture is left alone.
    if (epoch_ != epoch || owner_) return;
    std::weak_ptr<WatchOnIMacCoordinator> weak = weak_from_this();
    auto cleared = [weak, sessionID] {
        // The comparison keeps a late callback from clearing the recovery of a different session.
        auto self = weak.lock();
        if (self && self->recoverySessionID_ == sessionID) self->recoverySessionID_.reset();
    };
    if (!port->exists()) return cleared();
    // The port is there but its connection is gone, so the session is torn down instead of
    // resumed.
    if (!port->connected()) {
        port->teardown("sender_internal_stop");
        return cleared();
    }
    port->resumeCapture([cleared](bool) { cleared(); });
}

void WatchOnIMacCoordinator::sessionStopped(uint64_t sessionID) {
    if (recoverySessionID_ == sessionID) {
        // Makes a resume still waiting for its pause do nothing, since its session is gone.
        ++epoch_;
        recoverySessionID_.reset();
    }
    if (owner_ && owner_->sessionID == sessionID) finish({FinishKind::disconnected});
}

// A single command outside any episode: no owner, phase or timer is set, and a status answering it
// would be dropped for want of an owner. True means the command was sent, not that the receiver
// gave up the display.
bool WatchOnIMacCoordinator::claimDisplay(uint64_t sessionID) {
    if (!parts_.featureEnabled() || owner_) return false;
    auto port = parts_.ports(sessionID);
    if (!port || !port->exists() || !port->connected() || port->watchVersion() != 1) return false;
    const uint32_t generation = nextGeneration();
    return sendTo(*port, WatchWire::claimDisplay, freshToken(), generation);
}

}  // namespace tarnwick
