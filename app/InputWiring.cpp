#include "app/InputWiring.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "display/x11/X11DisplayConfiguration.hpp"
#include "input/CursorLaneSampler.hpp"
#include "input/CursorLaneSocket.hpp"
#include "input/CursorMoveTap.hpp"
#include "links/ConnectionPaths.hpp"
#include "platform/DispatchQueue.hpp"
#include "input/CursorLaneWriter.hpp"
#include "input/CursorPoll.hpp"
#include "input/MonitorBoundsWatch.hpp"
#include "input/MouseButtonRelease.hpp"
#include "input/PointerSource.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Clock.hpp"
#include "protocol/MotionSwitchFile.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "session/CursorTypeLook.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick {

namespace {

// What the closures of one host share: the pointer source read between
// captures, and the display configuration made on first use.
struct InputNeighbours {
    InputWiringParts parts;
    std::mutex lock;
    std::shared_ptr<PointerSource> reader;                // guarded by lock
    std::shared_ptr<DisplayConfiguration> configuration;  // guarded by lock
    std::shared_ptr<MonitorBoundsWatch> monitors;         // guarded by lock
    bool monitorsTried = false;                           // guarded by lock
    CursorTypeLook cursorLook;                            // guarded by lock
    std::weak_ptr<PointerSource> watching;                // guarded by lock: the running capture's watch

    // The running capture's motion watch while it hears raw motion (its
    // looks at a pointer at rest are kept between motions), else a reader of
    // its own.
    std::shared_ptr<PointerSource> pointerReader() {
        std::lock_guard guard(lock);
        if (auto running = watching.lock(); running && running->watchesRawMotion()) return running;
        if (!reader && parts.pointerSource) reader = parts.pointerSource();
        return reader;
    }
    // The display's rectangle; none when it is offline. Under the lock: the
    // lane sampler asks from its own queue.
    std::optional<DisplayRect> boundsOf(uint32_t displayID) {
        std::lock_guard guard(lock);
        if (!std::exchange(monitorsTried, true) && parts.monitorBounds) monitors = parts.monitorBounds();
        if (monitors) {
            const auto rect = monitors->bounds(displayID);
            if (!rect) return std::nullopt;
            return DisplayRect{rect->x, rect->y, rect->width, rect->height};
        }
        if (!configuration && parts.displays) configuration = parts.displays();
        if (!configuration || !configuration->isOnline(displayID)) return std::nullopt;
        return configuration->bounds(displayID);
    }
    // The desktop's cursor now; none when it cannot be read.
    std::optional<SessionCursorImage> cursorImage() {
        auto source = pointerReader();
        auto image = source ? source->cursorImage() : std::nullopt;
        if (!image) return std::nullopt;
        return SessionCursorImage{image->serial, image->width,          image->height,        image->hotX,
                                  image->hotY,   std::move(image->argb), std::move(image->name)};
    }
    // The shape's code of the desktop's cursor now, looked at again only
    // when its serial changed.
    int64_t cursorType() {
        const auto image = cursorImage();
        std::lock_guard guard(lock);
        return cursorLook.currentCursorType(image);
    }
};

// The lane sampler of one capture: reads the pointer and the streamed
// display from this desktop and writes to the lane it is given.
std::shared_ptr<CursorLaneSampler> makeLaneSampler(const std::shared_ptr<InputNeighbours>& shared,
                                                   const SessionCursorSetup& setup,
                                                   std::shared_ptr<CursorLaneSocket> lane,
                                                   std::function<uint32_t()> nextSequence) {
    auto buttons = std::make_shared<std::atomic<uint8_t>>(0);
    // The tap's clock of the last motion, set once the sampler has made it.
    auto tapHolder = std::make_shared<std::weak_ptr<CursorMoveTap>>();
    CursorLaneSamplerPorts ports;
    ports.pointer = [read = setup.pointer, buttons]() -> std::optional<CursorLanePoint> {
        auto reading = read ? read() : std::nullopt;
        if (!reading) return std::nullopt;
        buttons->store(reading->buttons);
        return CursorLanePoint{reading->x, reading->y};
    };
    ports.buttons = [buttons] { return buttons->load(); };
    ports.displayBounds = [bounds = setup.displayBounds]() -> std::optional<CursorLaneBounds> {
        auto rect = bounds ? bounds() : std::nullopt;
        if (!rect) return std::nullopt;
        return CursorLaneBounds{rect->x, rect->y, rect->width, rect->height};
    };
    ports.secondsSinceMotion = [tapHolder]() -> std::optional<double> {
        auto tap = tapHolder->lock();
        return tap ? tap->secondsSinceMotion() : std::nullopt;
    };
    ports.nextSequence = std::move(nextSequence);
    ports.send = [lane](ByteView datagram) { lane->send(datagram); };
    ports.wallClock = [] { return wallClockSeconds(); };
    ports.tapPositions = [] { return motionFlagFileHas("hidcursor", uptimeSeconds()); };
    auto queue = DispatchQueue::make("app.tarnwick.monitor.sender.cursorlane");
    auto makeTap = [shared, tapHolder](bool idleEnabled, std::function<void()> onMove) {
        auto tap = std::make_shared<CursorMoveTap>(
            shared->parts.moveTapBackend ? shared->parts.moveTapBackend() : nullptr, idleEnabled, std::move(onMove),
            [] { return wallClockSeconds(); }, [] { return uptimeSeconds(); });
        *tapHolder = tap;
        return tap;
    };
    return std::make_shared<CursorLaneSampler>(queue, makeQueueSamplerClock(queue), std::move(ports),
                                               std::move(makeTap));
}

// One capture's poll, lane and motion watch; dropping it ends all three.
//
// With no idle setting, both the poll and the lane take the idle slow-down
// while the motion watch hears raw motion: every motion and button then
// comes as an event that brings the full pace back at once, so the full-pace
// timers would only find a pointer at rest (a warp by another client, which
// makes no raw motion, is seen at the idle pace).
class CursorRun : public SessionCursorPoll {
public:
    // With a sampler rate and an open lane, the sampler writes the lane's
    // datagrams and the poll only the control messages.
    CursorRun(SessionCursorSetup setup, std::shared_ptr<PointerSource> motion,
              const std::shared_ptr<InputNeighbours>& shared)
        : CursorRun(setup, std::move(motion), shared, openLane(setup)) {}

    ~CursorRun() override {
        if (sampler_) sampler_->stop();
        if (motion_) motion_->stop();
        if (poll_) poll_->stop();
    }

    // Starts the motion watch, the poll (a first, forced update) and the lane.
    void start(const std::shared_ptr<DispatchQueue>& mainQueue, std::weak_ptr<CursorRun> weak) {
        const bool watching = motion_ && motion_->start(mainQueue, [weak](const PointerPosition&) {
            if (auto self = weak.lock()) self->noteActivity();
        });
        if (motion_ && !watching)
            inputLog().error("cursor: the pointer's motion cannot be watched; the poll alone follows it");
        const bool idle = idleSetting_.value_or(watching && motion_->watchesRawMotion());
        poll_.emplace(Clock::on(setup_.mainQueue), idle, setup_.sample,
                      [this, sent = setup_.sent](const MonitorCursor& state) { sent(writer_->write(state)); });
        poll_->start();
        if (!sampler_) return;
        samplerRun_.idleEnabled = idle;
        sampler_->start(samplerRun_);
    }

    void update(bool force, bool fromTimer) override {
        if (poll_) poll_->update(force, fromTimer);
    }
    void noteActivity() override {
        if (poll_) poll_->noteActivity();
    }
    double hz() const override { return poll_ ? poll_->hz() : CursorIdleRate::activeHz; }
    std::optional<bool> lastMoveWasNative() const override {
        return sampler_ ? sampler_->lastMoveWasLocal() : std::nullopt;
    }

private:
    CursorRun(const SessionCursorSetup& setup, std::shared_ptr<PointerSource> motion,
              const std::shared_ptr<InputNeighbours>& shared, std::unique_ptr<CursorLaneSocket> lane)
        : setup_(setup),
          idleSetting_(shared->parts.idleSetting ? shared->parts.idleSetting() : std::nullopt),
          motion_(std::move(motion)),
          writer_(std::make_shared<CursorLaneWriter>(setup.samplerHz > 0 ? nullptr : std::move(lane), setup.transport,
                                                     setup.laneVersion)) {
        if (!lane || setup.samplerHz <= 0) return;
        sampler_ = makeLaneSampler(shared, setup, std::shared_ptr<CursorLaneSocket>(std::move(lane)),
                                   [writer = writer_] { return writer->nextSequence(); });
        samplerRun_.pixelWidth = setup.pixelWidth;
        samplerRun_.pixelHeight = setup.pixelHeight;
        samplerRun_.version = setup.laneVersion;
        samplerRun_.hz = setup.samplerHz;
        samplerRun_.transport = setup.transport;
    }

    static std::unique_ptr<CursorLaneSocket> openLane(const SessionCursorSetup& setup) {
        if (setup.laneHost.empty()) return nullptr;
        std::string error;
        auto lane = CursorLaneSocket::open(setup.laneHost, kCursorLanePort, setup.localAddress, error);
        if (!lane) {
            inputLog().error("cursor: the cursor lane to {} cannot open: {}", setup.laneHost, error);
            return nullptr;
        }
        ConnectionDiagnostics::connectionLog().info("cursor lane: UDP to {}:{}", setup.laneHost, kCursorLanePort);
        return lane;
    }

    const SessionCursorSetup setup_;
    // The explicit idle setting (TK_CURSOR_IDLE or the stored one); none: by the events.
    const std::optional<bool> idleSetting_;
    std::shared_ptr<PointerSource> motion_;
    // Shared with the sampler, whose tick may still be running as this goes.
    std::shared_ptr<CursorLaneWriter> writer_;
    std::optional<CursorPoll> poll_;  // made by start(), once the watch says what it hears
    std::shared_ptr<CursorLaneSampler> sampler_;
    CursorLaneRun samplerRun_;
};

}  // namespace

InputWiringParts InputWiringParts::x11(const std::string& displayName, std::shared_ptr<InjectedMotionCount> ownMotions) {
    InputWiringParts parts;
    parts.pointerSource = [displayName] { return makeX11PointerSource(displayName); };
    parts.displays = [displayName]() -> std::shared_ptr<DisplayConfiguration> {
        return X11DisplayConfiguration::connect(displayName, X11DisplayConfiguration::Changes::refused);
    };
    parts.monitorBounds = [displayName] { return makeX11MonitorBoundsWatch(displayName); };
    parts.idleSetting = [] {
        return cursorIdleSetting(Environment::get("TK_CURSOR_IDLE"), *UserDefaults::standard());
    };
    parts.moveTapBackend = [displayName, ownMotions] { return makeX11CursorMoveTapBackend(displayName, ownMotions); };
    parts.releaseButton = [displayName](int button) {
        if (!releaseMouseButton(displayName, button)) inputLog().error("input: the button-up of button {} failed", button);
    };
    return parts;
}

void wireInput(DisplaySenderSessionHost& host, InputWiringParts parts) {
    auto shared = std::make_shared<InputNeighbours>();
    shared->parts = std::move(parts);
    auto& port = host.neighbours.cursor;
    port.pointer = [shared]() -> std::optional<SessionPointerReading> {
        auto reader = shared->pointerReader();
        auto position = reader ? reader->position() : std::nullopt;
        if (!position) return std::nullopt;
        return SessionPointerReading{static_cast<double>(position->x), static_cast<double>(position->y),
                                     position->buttons};
    };
    port.displayBounds = [shared](uint32_t displayID) { return shared->boundsOf(displayID); };
    port.idleEnabled = [shared] { return shared->parts.idleSetting && shared->parts.idleSetting().value_or(false); };
    port.cursorImage = [shared] { return shared->cursorImage(); };
    port.cursorType = [shared] { return shared->cursorType(); };
    if (shared->parts.releaseButton) host.neighbours.inputRelay.postMouseUp = shared->parts.releaseButton;
    port.start = [shared](SessionCursorSetup setup) -> std::shared_ptr<SessionCursorPoll> {
        auto queue = setup.mainQueue;
        auto motion = shared->parts.pointerSource ? shared->parts.pointerSource() : nullptr;
        auto run = std::make_shared<CursorRun>(std::move(setup), motion, shared);
        run->start(queue, run);
        std::lock_guard guard(shared->lock);
        shared->watching = motion;
        return run;
    };
}

}  // namespace tarnwick
