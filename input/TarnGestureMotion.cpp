/*
 * Reports the time at which a desktop-switch gesture begins. start() calls refresh() at once and
 * then every second through the repeat port; refresh() opens the watch while the switch is on and
 * drops it when off. The watch's events reach handle(), which passes those that beginsSpaceGesture
 * accepts to onBegan_. lock_ covers the timer's cancel, the watch and attempted_, and is not held
 * while ports or the watch are called.
 */
#include "input/TarnGestureMotion.hpp"

namespace tarnwick {

namespace {

constexpr const char* kSwitch = "gesturemotion";

}  // namespace

bool beginsSpaceGesture(const PointerGestureEvent& event, const std::optional<InputRect>& bounds) {
    switch (event.kind) {
        case PointerGestureEvent::Kind::gestureBegin:
            // With the display's bounds unknown, a sideways swipe doesn't count.
            return event.vertical || (bounds && bounds->contains(event.location));
        case PointerGestureEvent::Kind::keyDown:
            return (event.flags & ModifierFlag::control) != 0 && event.keyCode >= 123 && event.keyCode <= 126;
        default:
            return false;
    }
}

TarnGestureMotion::TarnGestureMotion(uint32_t displayID, GestureMotionPorts ports,
                                     std::function<void(uint64_t)> onBegan)
    : displayID_(displayID), ports_(std::move(ports)), onBegan_(std::move(onBegan)) {}

TarnGestureMotion::~TarnGestureMotion() { stop(); }

void TarnGestureMotion::start() {
    // Ends an earlier timer first, so a second start() doesn't leave two running.
    stop();
    refresh();
    if (!ports_.repeat) return;
    std::weak_ptr<TarnGestureMotion> weak = weak_from_this();
    auto cancel = ports_.repeat(1.0, [weak] {
        if (auto self = weak.lock()) self->refresh();
    });
    std::lock_guard guard(lock_);
    cancelTimer_ = std::move(cancel);
}

void TarnGestureMotion::stop() {
    std::function<void()> cancel;
    {
        std::lock_guard guard(lock_);
        // Moved out under the lock and called after it is released, so the cancel may wait for or
        // enter code that takes lock_.
        cancel = std::move(cancelTimer_);
        cancelTimer_ = nullptr;
    }
    if (cancel) cancel();
    removeWatch();
}

void TarnGestureMotion::removeWatch() {
    std::shared_ptr<PointerGestureWatch> watch;
    {
        std::lock_guard guard(lock_);
        watch = std::move(watch_);
        watch_.reset();
        // Lets the next refresh() try again, so turning the switch off and on retries a refused
        // watch.
        attempted_ = false;
    }
    if (watch) watch->stop();
}

bool TarnGestureMotion::listening() const {
    std::lock_guard guard(lock_);
    return watch_ != nullptr;
}

void TarnGestureMotion::refresh() {
    if (!ports_.switchOn(kSwitch)) {
        removeWatch();
        return;
    }
    {
        std::lock_guard guard(lock_);
        // One try for each time the switch is on; otherwise a refused watch would be asked for
        // every second.
        if (attempted_) return;
        attempted_ = true;
    }
    auto watch = ports_.watch ? ports_.watch() : nullptr;
    std::weak_ptr<TarnGestureMotion> weak = weak_from_this();
    if (!watch || !watch->start([weak](const PointerGestureEvent& e) {
            if (auto self = weak.lock()) self->handle(e);
        })) {
        ports_.watchRefused();
        return;
    }
    std::lock_guard guard(lock_);
    watch_ = std::move(watch);
}

void TarnGestureMotion::handle(const PointerGestureEvent& event) {
    // Checked again for each event, since the timer may take up to a second to notice the switch
    // going off.
    if (!ports_.switchOn(kSwitch)) return;
    if (beginsSpaceGesture(event, ports_.bounds(displayID_)) && onBegan_) onBegan_(ports_.uptimeNanoseconds());
}

}  // namespace tarnwick
