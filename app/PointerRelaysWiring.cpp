#include "app/PointerRelaysWiring.hpp"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "input/BrightnessKeyTap.hpp"
#include "input/MomentumPacer.hpp"
#include "input/ScrollRecords.hpp"
#include "pipeline/VideoPipelineServices.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "tiles/ScrollPrediction.hpp"

namespace tarnwick {

namespace {

constexpr const char* kPrefix = "app.tarnwick.preferences.";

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

bool contains(const std::optional<DisplayRect>& rect, double x, double y) {
    return rect && !rect->isEmpty() && x >= rect->x && y >= rect->y && x < rect->x + rect->width &&
           y < rect->y + rect->height;
}

void sleepUntilHost(uint64_t hostTime) {
    timespec until{time_t(hostTime / 1'000'000'000ull), long(hostTime % 1'000'000'000ull)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Runs `block` every `seconds` on `queue` until the cancel is called.
std::function<void()> repeatOn(const std::shared_ptr<DispatchQueue>& queue, double seconds,
                               std::function<void()> block) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto step = std::make_shared<std::function<void()>>();
    *step = [queue, seconds, block = std::move(block), cancelled, weakStep = std::weak_ptr(step)] {
        if (cancelled->load()) return;
        block();
        if (auto next = weakStep.lock()) queue->asyncAfter(seconds, *next);
    };
    queue->asyncAfter(seconds, [step] { (*step)(); });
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
        std::erase_if(taps, [](const auto& weak) { return weak.expired(); });
        taps.push_back(tap);
    }
    void step(int direction) {
        std::vector<std::shared_ptr<BrightnessKeyTap>> live;
        {
            std::lock_guard guard(lock);
            for (const auto& weak : taps)
                if (auto tap = weak.lock()) live.push_back(tap);
        }
        for (const auto& tap : live)
            if (tap->stepFromReceiver(direction)) return;
    }
};

}  // namespace

PointerRelaysParts PointerRelaysParts::x11(const std::string& displayName) {
    PointerRelaysParts parts;
    parts.scrollTap = [] { return makeX11MomentumScrollTap(); };
    parts.brightnessKeys = [displayName] { return makeX11BrightnessKeyBackend(displayName); };
    return parts;
}

ScrollTimingShared ScrollTimingShared::make() {
    return {std::make_shared<ScrollEventRing>(), std::make_shared<LatestScrollSample>(),
            std::make_shared<DisplayTimeAnchor>()};
}

void wirePointerRelays(DisplaySenderSessionHost& host, PointerRelaysParts parts, ScrollTimingShared shared) {
    auto& port = host.neighbours.pointerRelays;
    const auto displayBounds = host.neighbours.cursor.displayBounds;
    port.scrollRing = shared.ring;
    port.lastScrollEvent = [latest = shared.latest] {
        const ScrollSample s = latest->read();
        return LastScrollEvent{s.uptime, s.momentumPhase, s.scrollPhase, s.deltaY};
    };
    port.startMomentumPacer = [parts, shared, displayBounds, defaults = host.standardDefaults,
                               queue = DispatchQueue::make("app.tarnwick.input.momentum")](
                                  uint32_t displayID) -> std::shared_ptr<void> {
        MomentumPacerPorts ports;
        ports.tap = parts.scrollTap ? parts.scrollTap() : nullptr;
        ports.displayLink = parts.displayLink ? parts.displayLink() : nullptr;
        ports.post = [](const ScrollWheelEvent&) {};  // the X11 tap never holds an event to post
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
        ports.settings = [defaults] { return readPacerSettings(defaults); };
        ports.hostNow = [] { return uptimeNanoseconds(); };
        ports.wallClock = [] { return wallClockSeconds(); };
        ports.sleepUntil = sleepUntilHost;
        ports.repeat = [queue](double seconds, std::function<void()> block) {
            return repeatOn(queue, seconds, std::move(block));
        };
        auto pacer = std::make_shared<MomentumPacer>(std::move(ports));
        if (!pacer->start(displayID)) return nullptr;
        return pacer;
    };
    auto running = std::make_shared<RunningBrightnessTaps>();
    host.neighbours.inputRelay.stepBrightness = [running](int direction) { running->step(direction); };
    port.startBrightnessKeys = [parts, displayBounds, running, defaults = host.standardDefaults](
                                   uint32_t displayID, std::function<void(double)> onStep) -> std::shared_ptr<void> {
        BrightnessKeyTapPorts ports;
        ports.backend = parts.brightnessKeys ? parts.brightnessKeys() : nullptr;
        ports.onDisplay = [displayBounds](uint32_t id, double x, double y) { return contains(displayBounds(id), x, y); };
        ports.isEnabled = [defaults] {
            return !defaults || defaults->storedBool(std::string(kPrefix) + "brightnessKeysOnReceiver").value_or(true);
        };
        auto tap = std::make_shared<BrightnessKeyTap>(std::move(ports), std::move(onStep));
        if (!tap->start(displayID)) return nullptr;
        running->add(tap);
        return tap;
    };
}

}  // namespace tarnwick
