/*
 * Brings the pointer back from the streamed display when three or more fingers touch the trackpad
 * after injected motion put it there. The watch opened by start() feeds handle(), which notes who
 * moved the pointer last and where it last was off the stream, and sends touches to touch(), which
 * warps it. lock_ covers watch_, lastMoverNative_ and moves_; the remaining state is used without
 * it, so events must arrive one at a time.
 */
#include "input/TrackpadHome.hpp"

#include <algorithm>

#include "platform/Log.hpp"

namespace tarnwick {

// Picks the centre of a built-in display, else the main one, else the first, looking at no more
// than 16. A display at x 1920, 1440 wide, gives x 2640.
std::optional<InputPoint> fallbackHomeAmong(const std::vector<HomeDisplay>& displays, uint32_t streamDisplay) {
    std::vector<HomeDisplay> others;
    for (size_t i = 0; i < displays.size() && i < 16; ++i)
        if (displays[i].id != streamDisplay) others.push_back(displays[i]);
    if (others.empty()) return std::nullopt;
    auto pick = std::find_if(others.begin(), others.end(), [](const HomeDisplay& d) { return d.builtIn; });
    if (pick == others.end()) pick = std::find_if(others.begin(), others.end(), [](const HomeDisplay& d) { return d.main; });
    if (pick == others.end()) pick = others.begin();
    return InputPoint{pick->bounds.x + pick->bounds.width / 2, pick->bounds.y + pick->bounds.height / 2};
}

TrackpadHome::TrackpadHome(uint32_t streamDisplay, TrackpadHomePorts ports, std::function<bool(uint64_t)> visitKeyHeld)
    : streamDisplay_(streamDisplay), ports_(std::move(ports)), visitKeyHeld_(std::move(visitKeyHeld)) {}

TrackpadHome::~TrackpadHome() { stop(); }

void TrackpadHome::start() {
    stop();
    if (ports_.switchOn("notrackpadhome") || !ports_.watch) return;
    auto watch = ports_.watch();
    std::weak_ptr<TrackpadHome> weak = weak_from_this();
    if (!watch || !watch->start([weak](const PointerGestureEvent& e) {
            if (auto self = weak.lock()) self->handle(e);
        })) {
        ports_.watchRefused();
        return;
    }
    std::lock_guard guard(lock_);
    watch_ = std::move(watch);
}

void TrackpadHome::stop() {
    std::shared_ptr<PointerGestureWatch> watch;
    {
        std::lock_guard guard(lock_);
        watch = std::move(watch_);
        watch_.reset();
    }
    if (watch) watch->stop();
}

std::optional<bool> TrackpadHome::lastMoverNative() const {
    std::lock_guard guard(lock_);
    // Empty means unknown: without a watch nobody sees who moved the pointer.
    if (!watch_) return std::nullopt;
    return lastMoverNative_;
}

int64_t TrackpadHome::moves() const {
    std::lock_guard guard(lock_);
    return moves_;
}

void TrackpadHome::handle(const PointerGestureEvent& event) {
    using Kind = PointerGestureEvent::Kind;
    if (event.kind == Kind::keyDown) return;
    if (event.kind == Kind::motion) {
        lastMoverInjected_ = event.injected;
        const auto bounds = ports_.bounds(streamDisplay_);
        // The home is the last place this Mac's own devices had the pointer off the stream.
        // Unknown bounds count as off the stream.
        if (!event.injected && !(bounds && bounds->contains(event.location))) localHome_ = event.location;
        std::lock_guard guard(lock_);
        lastMoverNative_ = !event.injected;
        return;
    }
    if (!event.injected) touch(event);
}

void TrackpadHome::touch(const PointerGestureEvent& event) {
    const int fingers = event.kind == PointerGestureEvent::Kind::gestureEnd ? 0 : event.fingers;
    if (fingers == 0) {
        touching_ = false;
        return;
    }
    // One or two fingers neither begin nor end a touch, so going from 3 to 2 and back to 3 is
    // still one touch until 0. touching_ is set before the checks below, so a touch that fails
    // them isn't tried again.
    if (fingers < 3 || touching_) return;
    touching_ = true;
    std::shared_ptr<PointerGestureWatch> watch;
    {
        std::lock_guard guard(lock_);
        watch = watch_;
    }
    // The pointer now, as the watch reads it; else the event's own place.
    const auto now = watch ? watch->pointer() : std::nullopt;
    const InputPoint pointer = now.value_or(event.location);
    const auto bounds = ports_.bounds(streamDisplay_);
    const bool onStream = bounds && bounds->contains(pointer);
    if (visitKeyHeld_(event.flags) || !onStream || !lastMoverInjected_) return;
    const auto target = localHome_ ? localHome_ : ports_.fallbackHome(streamDisplay_);
    if (!target) return;
    // Another touch does nothing until injected motion sets this again.
    lastMoverInjected_ = false;
    int64_t moves = 0;
    {
        std::lock_guard guard(lock_);
        moves = ++moves_;
    }
    if (watch) watch->warp(*target);
    // Logs moves 1, 2 and 3, then 50, 100 and so on.
    if (moves < 4 || moves % 50 == 0)
        Log("system").info(
            "[trackpad] {}-finger touch while the iMac's mouse had the pointer on its screen: pointer back to this "
            "Mac's screen ({} so far)",
            fingers, moves);
}

}  // namespace tarnwick
