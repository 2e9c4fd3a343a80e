#include "app/InputWiring.hpp"

#include <mutex>
#include <optional>

#include "display/x11/X11DisplayConfiguration.hpp"
#include "input/CursorLaneSocket.hpp"
#include "input/CursorLaneWriter.hpp"
#include "input/CursorPoll.hpp"
#include "input/MouseButtonRelease.hpp"
#include "input/PointerSource.hpp"
#include "platform/Clock.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick {

namespace {

const Log& log() {
    static const Log instance("input");
    return instance;
}

// What the closures of one host share: the pointer source read between
// captures, and the display configuration made on first use.
struct InputNeighbours {
    InputWiringParts parts;
    std::mutex lock;
    std::shared_ptr<PointerSource> reader;                // guarded by lock
    std::shared_ptr<DisplayConfiguration> configuration;  // guarded by lock

    std::shared_ptr<PointerSource> pointerReader() {
        std::lock_guard guard(lock);
        if (!reader && parts.pointerSource) reader = parts.pointerSource();
        return reader;
    }
    std::shared_ptr<DisplayConfiguration> displays() {
        std::lock_guard guard(lock);
        if (!configuration && parts.displays) configuration = parts.displays();
        return configuration;
    }
};

// One capture's poll, lane and motion watch; dropping it ends all three.
class CursorRun : public SessionCursorPoll {
public:
    CursorRun(SessionCursorSetup setup, std::shared_ptr<PointerSource> motion)
        : motion_(std::move(motion)),
          writer_(openLane(setup), setup.transport, setup.laneVersion),
          poll_(Clock::on(setup.mainQueue), setup.idleEnabled, setup.sample,
                [this, sent = setup.sent](const MonitorCursor& state) { sent(writer_.write(state)); }) {}

    ~CursorRun() override {
        if (motion_) motion_->stop();
        poll_.stop();
    }

    // Starts the poll (a first, forced update) and the motion watch.
    void start(const std::shared_ptr<DispatchQueue>& mainQueue, std::weak_ptr<CursorRun> weak) {
        poll_.start();
        if (!motion_) return;
        const bool watching = motion_->start(mainQueue, [weak](const PointerPosition&) {
            if (auto self = weak.lock()) self->noteActivity();
        });
        if (!watching) log().error("cursor: the pointer's motion cannot be watched; the poll alone follows it");
    }

    void update(bool force, bool fromTimer) override { poll_.update(force, fromTimer); }
    void noteActivity() override { poll_.noteActivity(); }
    double hz() const override { return poll_.hz(); }

private:
    static std::unique_ptr<CursorLaneSocket> openLane(const SessionCursorSetup& setup) {
        if (setup.laneHost.empty()) return nullptr;
        std::string error;
        auto lane = CursorLaneSocket::open(setup.laneHost, kCursorLanePort, error);
        if (!lane) log().error("cursor: the cursor lane to {} cannot open: {}", setup.laneHost, error);
        return lane;
    }

    std::shared_ptr<PointerSource> motion_;
    CursorLaneWriter writer_;
    CursorPoll poll_;
};

}  // namespace

InputWiringParts InputWiringParts::x11(const std::string& displayName) {
    InputWiringParts parts;
    parts.pointerSource = [displayName] { return makeX11PointerSource(displayName); };
    parts.displays = [displayName]() -> std::shared_ptr<DisplayConfiguration> {
        return X11DisplayConfiguration::connect(displayName, X11DisplayConfiguration::Changes::refused);
    };
    parts.idleEnabled = [] { return Environment::value("TK_CURSOR_IDLE") == "1"; };
    parts.releaseButton = [displayName](int button) {
        if (!releaseMouseButton(displayName, button)) log().error("input: the button-up of button {} failed", button);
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
    port.displayBounds = [shared](uint32_t displayID) -> std::optional<DisplayRect> {
        auto displays = shared->displays();
        if (!displays || !displays->isOnline(displayID)) return std::nullopt;
        return displays->bounds(displayID);
    };
    port.idleEnabled = [shared] { return shared->parts.idleEnabled && shared->parts.idleEnabled(); };
    port.cursorImage = [shared]() -> std::optional<SessionCursorImage> {
        auto reader = shared->pointerReader();
        auto image = reader ? reader->cursorImage() : std::nullopt;
        if (!image) return std::nullopt;
        return SessionCursorImage{image->serial, image->width, image->height, image->hotX, image->hotY,
                                  std::move(image->argb)};
    };
    if (shared->parts.releaseButton) host.neighbours.inputRelay.postMouseUp = shared->parts.releaseButton;
    port.start = [shared](SessionCursorSetup setup) -> std::shared_ptr<SessionCursorPoll> {
        auto queue = setup.mainQueue;
        auto motion = shared->parts.pointerSource ? shared->parts.pointerSource() : nullptr;
        auto run = std::make_shared<CursorRun>(std::move(setup), std::move(motion));
        run->start(queue, run);
        return run;
    };
}

}  // namespace tarnwick
