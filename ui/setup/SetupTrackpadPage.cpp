/*
 * Drives the trackpad page from one state to the next: a new state is matched to a moment, the
 * moment sets the length of the motion, and scheduled steps start its clock, swap the contents and
 * end it. Each new motion or jump raises a generation number, and a scheduled step runs only while
 * that number is unchanged. A motion that interrupts another takes over its current poses as a
 * carry. Window height is held back only while old contents are still leaving.
 */
#include "ui/setup/SetupTrackpadPage.hpp"

#include <algorithm>

namespace tarnwick {
namespace {
using Moment = SetupTrackpadMoment;
using Stage = SetupTrackpadState::Stage;
}  // namespace

std::shared_ptr<SetupTrackpadPageMotion> SetupTrackpadPageMotion::make(SetupTrackpadState state, Ports ports) {
    // The constructor is private, so make_shared cannot reach it. Shared ownership is required
    // because later takes a weak pointer to this object.
    return std::shared_ptr<SetupTrackpadPageMotion>(new SetupTrackpadPageMotion(std::move(state), std::move(ports)));
}

SetupTrackpadPageMotion::SetupTrackpadPageMotion(SetupTrackpadState state, Ports ports)
    : ports_(std::move(ports)), shown_(std::move(state)) {}

TWKitMotionMode SetupTrackpadPageMotion::mode() const {
    return ports_.mode ? ports_.mode() : TWKitMotionMode::full;
}

void SetupTrackpadPageMotion::release() {
    if (ports_.releaseHeight) ports_.releaseHeight();
}

void SetupTrackpadPageMotion::changed() {
    if (ports_.changed) ports_.changed();
}

double SetupTrackpadPageMotion::milliseconds() const {
    // Reads 0 until the scheduled start has set the clock, so the first frame shows the motion's
    // beginning.
    if (!startedAt_ || !ports_.now) return 0;
    return std::clamp((ports_.now() - *startedAt_) * 1000, 0.0, end_);
}

SetupTrackpadPoses SetupTrackpadPageMotion::poses() const {
    return {shown_, previous_, moment_, milliseconds(), mode(), switched_, carry_};
}

void SetupTrackpadPageMotion::appear(bool entersFromDone) {
    if (entersFromDone) show(Moment::entry, std::nullopt, shown_);
}

void SetupTrackpadPageMotion::setState(const SetupTrackpadState& state) {
    if (state == shown_) return;
    const SetupTrackpadState old = shown_;
    const Stage from = old.stage(), to = state.stage();
    if (from == Stage::waiting && to == Stage::connected) return show(Moment::connects, old, state);
    if ((from == Stage::waiting && to == Stage::kept) || (from == Stage::kept && to == Stage::waiting))
        return show(Moment::contents, old, state);
    // A change within one stage swaps the state without a new generation, so a motion under way
    // keeps its clock and its scheduled steps.
    if (from == to) {
        shown_ = state;
        changed();
        return;
    }
    jump(state);
}

void SetupTrackpadPageMotion::jump(const SetupTrackpadState& to) {
    shown_ = to;
    ++generation_;
    moment_.reset();
    previous_.reset();
    carry_.reset();
    switched_ = true;
    release();
    changed();
}

void SetupTrackpadPageMotion::later(double seconds, std::function<void(SetupTrackpadPageMotion&)> step) {
    if (!ports_.after) return;
    // The weak pointer keeps a waiting block from holding the page's motion alive.
    std::weak_ptr<SetupTrackpadPageMotion> weak = weak_from_this();
    const uint64_t generation = generation_;
    ports_.after(seconds, [weak, generation, step = std::move(step)] {
        auto self = weak.lock();
        if (self && self->generation_ == generation) step(*self);
    });
}

void SetupTrackpadPageMotion::show(Moment moment, std::optional<SetupTrackpadState> from, const SetupTrackpadState& to) {
    if (!from) from = shown_;
    // A motion in flight hands its poses on.
    std::optional<SetupTrackpadCarry> carry;
    if (moment_) {
        // The snapshot must come before the fields below are overwritten: it needs the old moment,
        // clock, length and carry.
        SetupTrackpadPoses was{*from, previous_, moment_, milliseconds(), mode(), switched_, carry_};
        carry = was.snapshot();
    }
    shown_ = to;
    // Raised before any later call below, so these steps carry the new number and those of the
    // interrupted motion fall away.
    ++generation_;
    const TWKitMotionMode mode = this->mode();
    if (mode == TWKitMotionMode::still) {
        moment_.reset();
        previous_.reset();
        carry_.reset();
        switched_ = true;
        startedAt_.reset();
        release();
        changed();
        return;
    }
    // An interrupted page has no clean old layout to swap from, so both moments turn into settling
    // from the carry. That also makes switched_ true and releases the height at once.
    if (carry && (moment == Moment::contents || (moment == Moment::connects && to.stage() != Stage::waiting)))
        moment = Moment::settles;
    moment_ = moment;
    previous_ = moment == Moment::settles ? std::nullopt : carry ? std::optional(carry->layout) : from;
    carry_ = carry;
    switched_ = moment != Moment::contents;
    double length = 0;
    if (moment == Moment::contents) {
        length = SetupWalkMotion::duration(moment, mode);
    } else {
        release();
        length = SetupWalkMotion::duration(moment, mode);
    }
    startedAt_.reset();
    end_ = length;
    changed();
    // The clock starts on the next turn, after the first frame has been asked for.
    later(0, [](SetupTrackpadPageMotion& self) {
        self.startedAt_ = self.ports_.now ? self.ports_.now() : 0;
        self.changed();
    });
    // Old contents leave first; then the new ones take their place and the window may take its new
    // height. The delay counts from this call, not from the clock's start.
    if (moment == Moment::contents) {
        later(mode == TWKitMotionMode::reduced ? 0.12 : 0.2, [](SetupTrackpadPageMotion& self) {
            self.switched_ = true;
            self.release();
            self.changed();
        });
    }
    later(length / 1000, [](SetupTrackpadPageMotion& self) {
        self.moment_.reset();
        self.previous_.reset();
        self.carry_.reset();
        self.changed();
    });
}

}  // namespace tarnwick
