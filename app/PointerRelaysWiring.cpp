/*
 * Fills the host's pointer relay hooks with closures that build a watcher for one display when a
 * capture starts and hand it back as an owning handle, null where a source, pacer or brightness
 * tap could not start. Scrolls flow from the desktop source or the pacer into one shared ring and
 * latest sample. Gesture motion reaches a pipeline through a wrapper around the host's streaming
 * binding, which learns its session only on attach. Brightness steps go through a weak list of
 * running taps. The display bounds function is copied at wiring time, so it has to be set on the
 * host before.
 */
#include "app/PointerRelaysWiring.hpp"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "display/x11/X11DisplayConfiguration.hpp"
#include "input/BrightnessKeyTap.hpp"
#include "input/DesktopScrollSource.hpp"
#include "input/DesktopVisitSnapshot.hpp"
#include "input/InputDebugLog.hpp"
#include "input/MomentumPacer.hpp"
#include "input/ScrollRecords.hpp"
#include "input/TarnGestureMotion.hpp"
#include "input/TrackpadHome.hpp"
#include "pipeline/FrameTrace.hpp"
#include "pipeline/VideoPipelinePort.hpp"
#include "pipeline/VideoPipelineServices.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MotionSwitchFile.hpp"
#include "session/AuxKeyCodes.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "tiles/ScrollPrediction.hpp"

namespace tarnwick {

namespace {

constexpr const char* kPrefix = "app.tarnwick.preferences.";

// Reads the stored values anew on each call, so a changed preference counts from the pacer's next
// read. Without a defaults store the fallbacks apply: pacing on, borrowing off, and 0 passed to
// both clamps.
MomentumPacerSettings readPacerSettings(const std::shared_ptr<UserDefaults>& defaults) {
    auto flag = [&](const char* key, bool fallback) {
        return defaults ? defaults->storedBool(std::string(kPrefix) + key).value_or(fallback) : fallback;
    };
    auto number = [&](const char* key) {
        return defaults ? defaults->storedDouble(std::string(kPrefix) + key) : std::nullopt;
    };
    MomentumPacerSettings s;
    s.pacing = flag("momentumPacing", true);
    s.phase = MomentumPacerSettings::releasePhase(Environment::get("TK_MOMENTUM_PHASE"), number("momentumPacingPhase"));
    s.earlyMs = MomentumPacerSettings::clampedEarlyMs(number("momentumEarlyMs").value_or(0));
    s.borrow = flag("momentumBorrow", false);
    s.gridOffsetMs = MomentumPacerSettings::clampedGridOffsetMs(number("momentumGridOffsetMs").value_or(0));
    return s;
}

// Half-open on the right and bottom edges, so two displays side by side never both claim a point:
// with x 0 and width 1920, 1919.5 is inside and 1920 belongs to the neighbour. Unknown or empty
// bounds contain nothing.
bool contains(const std::optional<DisplayRect>& rect, double x, double y) {
    return rect && !rect->isEmpty() && x >= rect->x && y >= rect->y && x < rect->x + rect->width &&
           y < rect->y + rect->height;
}

// Takes nanoseconds on CLOCK_MONOTONIC and splits them into seconds and remainder: 2500000000
// becomes 2 s and 500000000 ns. The deadline is absolute, so a sleep cut short by a signal resumes
// towards the same moment without adding delay, and a time already past returns at once.
// clock_nanosleep returns its error number directly instead of setting errno, hence the comparison
// with the result.
void sleepUntilHost(uint64_t hostTime) {
    timespec until{time_t(hostTime / 1'000'000'000ull), long(hostTime % 1'000'000'000ull)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Runs `block` every `seconds` on `queue` until the cancel is called.
std::function<void()> repeatOn(const std::shared_ptr<DispatchQueue>& queue, double seconds,
                               std::function<void()> block) {
    // Shared by the queued steps and the cancel, and atomic because the cancel may be called off
    // the queue.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // The step refers to itself only weakly; a strong reference would be a cycle that never frees
    // the block. After the first run the returned cancel is the one owner left, so dropping it
    // uncalled also ends the repetition, though a step already queued still runs its block once
    // more.
    auto step = std::make_shared<std::function<void()>>();
    *step = [queue, seconds, block = std::move(block), cancelled, weakStep = std::weak_ptr(step)] {
        if (cancelled->load()) return;
        block();
        // Queued only after the block has returned, so runs of one repetition never overlap and
        // the real period is `seconds` plus the time the block took.
        if (auto next = weakStep.lock()) queue->asyncAfter(seconds, *next);
    };
    queue->asyncAfter(seconds, [step] { (*step)(); });
    // Cancelling does not wait: a block already running finishes, and a step still queued sees the
    // flag and returns without calling the block. What the block uses must therefore outlive a
    // late run, or be owned by it.
    return [cancelled, step]() mutable {
        cancelled->store(true);
        step.reset();
    };
}

// The brightness taps running now, for the receiver's own brightness keys.
struct RunningBrightnessTaps {
    std::mutex lock;
    std::vector<std::weak_ptr<BrightnessKeyTap>> taps;  // guarded by lock

    void add(const std::shared_ptr<BrightnessKeyTap>& tap) {
        std::lock_guard guard(lock);
        // Taps are held weakly and leave no notice when they end, so dead entries are swept out
        // whenever a new one joins.
        std::erase_if(taps, [](const auto& weak) { return weak.expired(); });
        taps.push_back(tap);
    }
    // Whether a running tap took the step (the pointer over its display).
    bool step(int direction) {
        // Strong references are collected under the lock and the taps called after it is released.
        // A tap then cannot be destroyed in the middle of its step, and whatever its step calls
        // may use this list without a deadlock.
        std::vector<std::shared_ptr<BrightnessKeyTap>> live;
        {
            std::lock_guard guard(lock);
            for (const auto& weak : taps)
                if (auto tap = weak.lock()) live.push_back(tap);
        }
        // The first tap that takes the step ends the search, so one key press never steps two
        // displays.
        for (const auto& tap : live)
            if (tap->stepFromReceiver(direction)) return true;
        return false;
    }
};

std::optional<InputRect> inputRect(const std::optional<DisplayRect>& rect) {
    if (!rect) return std::nullopt;
    return InputRect{rect->x, rect->y, rect->width, rect->height};
}

std::vector<HomeDisplay> homeDisplays(DisplayConfiguration& displays) {
    std::vector<HomeDisplay> out;
    const auto main = displays.mainDisplayID();
    for (auto id : displays.onlineDisplayIDs()) {
        // A display can be online without being active; such a one is no place to send the pointer
        // home to.
        if (!displays.isActive(id)) continue;
        const auto b = displays.bounds(id);
        out.push_back(HomeDisplay{id, displays.isBuiltin(id), id == main, InputRect{b.x, b.y, b.width, b.height}});
    }
    return out;
}

// A line written once per app, whichever watcher meets the refusal first.
std::function<void()> onceLine(std::string text) {
    // Shared by the copies of the returned function, so the line stays single however many
    // watchers hold one. The exchange lets exactly one caller see false, even when two meet the
    // refusal at once.
    auto written = std::make_shared<std::atomic<bool>>(false);
    return [written, text = std::move(text)] {
        if (!written->exchange(true)) Log("system").info("{}", text);
    };
}

bool motionSwitchOn(const std::string& word) { return motionFlagFileHas(word, uptimeSeconds()); }

// The session a streaming binding serves, known once the binding is attached.
struct AttachedSession {
    std::mutex lock;
    std::weak_ptr<DisplaySenderSession> session;  // guarded by lock
};

// Wraps the binding the host had before, which may be null, and passes the attach on to it first.
// It then records the session in the state that the gesture start hook reads; a motion started
// before this finds no session and its gestures reach no pipeline.
class GestureSessionBinding final : public SessionStreamingBinding {
public:
    GestureSessionBinding(std::shared_ptr<SessionStreamingBinding> inner, std::shared_ptr<AttachedSession> attached)
        : inner_(std::move(inner)), attached_(std::move(attached)) {}
    void attach(const std::shared_ptr<DisplaySenderSession>& session) override {
        if (inner_) inner_->attach(session);
        std::lock_guard guard(attached_->lock);
        attached_->session = session;
    }

private:
    std::shared_ptr<SessionStreamingBinding> inner_;
    std::shared_ptr<AttachedSession> attached_;
};

using GestureMotionMaker = std::function<std::shared_ptr<void>(uint32_t displayID, std::function<void(uint64_t)> began)>;

// Each session's gesture motion tells the pipeline that session runs at the
// start, held weakly, when a system gesture begins.
void wireGesturePipelines(DisplaySenderSessionHost& host, GestureMotionMaker make) {
    // The capture copies the previous bindStreaming before the assignment replaces it, so the
    // earlier binding is still made and wrapped. Each call creates its own AttachedSession, which
    // keeps one session's gestures from reaching another's pipeline.
    host.bindStreaming = [make = std::move(make), bind = host.bindStreaming](DisplaySenderSessionHost& sessionHost)
        -> std::shared_ptr<SessionStreamingBinding> {
        auto attached = std::make_shared<AttachedSession>();
        sessionHost.neighbours.pointerRelays.startGestureMotion = [make, attached](uint32_t displayID) {
            std::weak_ptr<VideoPipelinePort> pipeline;
            {
                // The lock covers only the lookup, not the making of the motion. The pipeline is
                // picked here once: a session that gets a new pipeline later needs a new motion,
                // as this one keeps pointing at the old.
                std::lock_guard guard(attached->lock);
                if (auto session = attached->session.lock()) pipeline = session->capture.pipeline;
            }
            return make(displayID, [pipeline](uint64_t uptimeNs) {
                // The motion does not keep the pipeline alive; a gesture that begins after the
                // pipeline has gone is dropped.
                if (auto running = pipeline.lock()) running->noteGesture(uptimeNs);
            });
        };
        return std::make_shared<GestureSessionBinding>(bind ? bind(sessionHost) : nullptr, attached);
    };
}

void wireGestureRelays(DisplaySenderSessionHost& host, const PointerRelaysParts& parts,
                       const std::function<std::optional<DisplayRect>(uint32_t)>& displayBounds) {
    auto& port = host.neighbours.pointerRelays;
    auto bounds = [displayBounds](uint32_t id) { return inputRect(displayBounds(id)); };
    const auto switchOn = parts.switchOn ? parts.switchOn : std::function<bool(const std::string&)>(motionSwitchOn);
    // The refusal line and the queue are created once here and shared by the motions this maker
    // builds, while the ports are filled anew for each display.
    GestureMotionMaker makeGestureMotion = [parts, bounds, switchOn,
                                            refused = onceLine("[gesture] no event tap: motion from frames only"),
                                            queue = DispatchQueue::make("app.tarnwick.input.gesture")](
                                               uint32_t displayID, std::function<void(uint64_t)> began) {
        GestureMotionPorts ports;
        ports.watch = parts.gestureWatch;
        ports.bounds = bounds;
        ports.switchOn = switchOn;
        ports.repeat = [queue](double seconds, std::function<void()> block) {
            return repeatOn(queue, seconds, std::move(block));
        };
        ports.uptimeNanoseconds = [] { return uptimeNanoseconds(); };
        ports.watchRefused = refused;
        auto motion = std::make_shared<TarnGestureMotion>(displayID, std::move(ports), std::move(began));
        motion->start();
        // The type is erased but the control block is kept, so releasing the handle still destroys
        // the TarnGestureMotion properly.
        return std::shared_ptr<void>(motion);
    };
    // Without a session (nothing bound) no pipeline hears the gestures.
    port.startGestureMotion = [makeGestureMotion](uint32_t displayID) {
        return makeGestureMotion(displayID, [](uint64_t) {});
    };
    // Takes the maker by itself, not the hook set above, because the session's version has to pass
    // its own `began` callback.
    wireGesturePipelines(host, makeGestureMotion);
    port.startTrackpadHome = [parts, bounds, switchOn,
                              refused = onceLine("[trackpad] no event tap: trackpad swipes follow the shared pointer")](
                                 uint32_t displayID, std::shared_ptr<DesktopVisitSnapshot> snapshot) -> std::shared_ptr<TrackpadHome> {
        TrackpadHomePorts ports;
        ports.watch = parts.gestureWatch;
        ports.bounds = bounds;
        // Asks for the display configuration at each call instead of keeping one, so the answer
        // follows the present layout. No configuration means no fallback point.
        ports.fallbackHome = [displays = parts.displays](uint32_t stream) -> std::optional<InputPoint> {
            auto configuration = displays ? displays() : nullptr;
            if (!configuration) return std::nullopt;
            return fallbackHomeAmong(homeDisplays(*configuration), stream);
        };
        ports.switchOn = switchOn;
        ports.watchRefused = refused;
        // Without a snapshot the visit key counts as not held.
        auto home = std::make_shared<TrackpadHome>(displayID, std::move(ports), [snapshot](uint64_t flags) {
            return snapshot && snapshot->visitKeyHeld(flags);
        });
        home->start();
        return home;
    };
}

}  // namespace

PointerRelaysParts PointerRelaysParts::x11(const std::string& displayName,
                                           std::shared_ptr<InjectedMotionCount> ownMotions) {
    PointerRelaysParts parts;
    parts.scrollTap = [] { return makeX11MomentumScrollTap(); };
    parts.scrollSource = [displayName] { return makeX11DesktopScrollSource(displayName); };
    parts.brightnessKeys = [displayName] { return makeX11BrightnessKeyBackend(displayName); };
    // Under a test host the function stays empty, and postAuxKey then returns without pressing a
    // key on the real desktop.
    if (!isRunningUnderTestHost())
        parts.postBrightnessKey = [displayName](BrightnessKey key) { postX11BrightnessKey(displayName, key); };
    parts.gestureWatch = [displayName, ownMotions] { return makeX11PointerGestureWatch(displayName, ownMotions); };
    parts.displays = [displayName]() -> std::shared_ptr<DisplayConfiguration> {
        return X11DisplayConfiguration::connect(displayName, X11DisplayConfiguration::Changes::refused);
    };
    return parts;
}

ScrollTimingShared ScrollTimingShared::make() {
    return {std::make_shared<ScrollEventRing>(), std::make_shared<LatestScrollSample>(),
            std::make_shared<DisplayTimeAnchor>()};
}

void wirePointerRelays(DisplaySenderSessionHost& host, PointerRelaysParts parts, ScrollTimingShared shared) {
    auto& port = host.neighbours.pointerRelays;
    // A copy, not a reference: bounds set on the host after this call would not be seen by the
    // closures below.
    const auto displayBounds = host.neighbours.cursor.displayBounds;
    port.scrollRing = shared.ring;
    port.lastScrollEvent = [latest = shared.latest] {
        const ScrollSample s = latest->read();
        return LastScrollEvent{s.uptime, s.momentumPhase, s.scrollPhase, s.deltaY};
    };
    // Stores the display time together with the moment it was published, the clock the pacer's
    // hostNow also uses when it asks for a recent one.
    port.publishDisplayTime = [anchor = shared.displayTime](uint64_t displayTime) {
        anchor->publish(displayTime, uptimeNanoseconds());
    };
    port.startScrollSource = [source = parts.scrollSource, shared, displayBounds](
                                 uint32_t displayID) -> std::shared_ptr<void> {
        auto scrolls = source ? source() : nullptr;
        if (!scrolls) return nullptr;
        DesktopScrollRecords records;
        records.onDisplay = [displayBounds, displayID](const InputPoint& p) {
            return contains(displayBounds(displayID), p.x, p.y);
        };
        records.noteLatestScroll = [latest = shared.latest](double uptime, int momentum, int phase, double dy) {
            latest->store(ScrollSample{uptime, momentum, phase, dy});
        };
        // The argument order changes here: the callback gives momentum, time, delta, while
        // ScrollEvent takes time, delta, momentum.
        records.recordScroll = [ring = shared.ring](bool momentum, double ms, double dy) {
            ring->record(ScrollEvent{ms, dy, momentum});
        };
        records.uptime = [] { return uptimeSeconds(); };
        records.wallClock = [] { return wallClockSeconds(); };
        // The closure owns a copy of the records, so they last as long as the source keeps its
        // callback.
        if (!scrolls->start([records](const DesktopScroll& scroll) { recordDesktopScroll(scroll, records); })) {
            Log("input").error("scrolls: the desktop's scrolls cannot be watched; the picture does not predict them");
            return nullptr;
        }
        // The deleter stops the source instead of deleting it; the shared pointer it captures
        // keeps the source alive until then and frees it afterwards. Dropping the handle is thus
        // how a capture ends its scroll watch.
        return std::shared_ptr<void>(scrolls.get(), [scrolls](void*) { scrolls->stop(); });
    };
    // The pacer's released events go to the frame trace beside the pictures' lines.
    auto trace = std::make_shared<FrameTrace>(HomePaths::logs());
    // A new pacer is built for each display, but they share the frame trace, the momentum queue
    // and the scroll records.
    port.startMomentumPacer = [parts, shared, displayBounds, trace, defaults = host.standardDefaults,
                               main = host.mainQueue, queue = DispatchQueue::make("app.tarnwick.input.momentum")](
                                  uint32_t displayID) -> std::shared_ptr<void> {
        MomentumPacerPorts ports;
        ports.tap = parts.scrollTap ? parts.scrollTap() : nullptr;
        ports.displayLink = parts.displayLink ? parts.displayLink() : nullptr;
        // X11 has no tap that could hold a scroll back: the X11 tap refuses to
        // start, so the pacer does not run and never posts a held scroll again.
        ports.post = [](const ScrollWheelEvent&) {};
        ports.onDisplay = [displayBounds](uint32_t id, const InputPoint& p) {
            return contains(displayBounds(id), p.x, p.y);
        };
        ports.recordScroll = [ring = shared.ring](bool momentum, double ms, double dy) {
            ring->record(ScrollEvent{ms, dy, momentum});
        };
        ports.noteLatestScroll = [latest = shared.latest](double uptime, int momentum, int phase, double dy) {
            latest->store(ScrollSample{uptime, momentum, phase, dy});
        };
        ports.recentDisplayTime = [anchor = shared.displayTime](uint64_t now) { return anchor->recent(now); };
        // Handed over as a function so that the pacer can read the preferences again while it
        // runs.
        ports.settings = [defaults] { return readPacerSettings(defaults); };
        ports.hostNow = [] { return uptimeNanoseconds(); };
        ports.wallClock = [] { return wallClockSeconds(); };
        ports.sleepUntil = sleepUntilHost;
        ports.frameTrace = [trace](const std::function<std::string()>& make) {
            trace->poll(uptimeSeconds());
            trace->write(make);
        };
        ports.repeat = [queue](double seconds, std::function<void()> block) {
            return repeatOn(queue, seconds, std::move(block));
        };
        // Moves to the main queue, where the debug log is written; without a log or a main queue
        // nothing is recorded here.
        ports.tapReenabled = [log = parts.log, main] {
            if (log && main) main->async([log] { log->logEventTapReenabled(); });
        };
        auto pacer = std::make_shared<MomentumPacer>(std::move(ports));
        // A refused start gives null, and the pacer is destroyed on return.
        if (!pacer->start(displayID)) return nullptr;
        return pacer;
    };
    wireGestureRelays(host, parts, displayBounds);
    auto running = std::make_shared<RunningBrightnessTaps>();
    // False tells the caller that no tap took the step, which is also the answer for direction 0,
    // before a tap is asked.
    host.neighbours.inputRelay.stepBrightness = [running](int direction) {
        return direction != 0 && running->step(direction);
    };
    // X11 has no system-defined key events: the brightness keys are the only
    // auxiliary keys posted here.
    host.neighbours.inputRelay.postAuxKey = [post = parts.postBrightnessKey](int keyCode) {
        // Other key codes stop here; without this test the choice below would send them as
        // brightness down.
        if (!post || (keyCode != kAuxKeyBrightnessUp && keyCode != kAuxKeyBrightnessDown)) return;
        post(keyCode == kAuxKeyBrightnessUp ? BrightnessKey::up : BrightnessKey::down);
    };
    port.startBrightnessKeys = [parts, displayBounds, running, defaults = host.standardDefaults](
                                   uint32_t displayID, std::function<void(double)> onStep) -> std::shared_ptr<void> {
        BrightnessKeyTapPorts ports;
        ports.backend = parts.brightnessKeys ? parts.brightnessKeys() : nullptr;
        ports.onDisplay = [displayBounds](uint32_t id, double x, double y) { return contains(displayBounds(id), x, y); };
        // Read at each question, so switching the preference acts on a running tap. No store or no
        // stored value means on.
        ports.isEnabled = [defaults] {
            return !defaults || defaults->storedBool(std::string(kPrefix) + "brightnessKeysOnReceiver").value_or(true);
        };
        auto tap = std::make_shared<BrightnessKeyTap>(std::move(ports), std::move(onStep));
        if (!tap->start(displayID)) return nullptr;
        // Only a tap that started joins the list, and weakly: the returned handle owns it, so once
        // the capture drops that, the receiver's keys no longer find it.
        running->add(tap);
        return tap;
    };
}

}  // namespace tarnwick
