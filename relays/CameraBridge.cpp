#include "relays/CameraBridge.hpp"

#include "platform/DispatchQueue.hpp"
#include "platform/DispatchTimer.hpp"

namespace tarnwick {

namespace {
constexpr double kPollSeconds = 1.0;
constexpr double kPumpSeconds = 1.0 / 30.0;
}  // namespace

CameraBridge::CameraBridge(std::shared_ptr<DispatchQueue> mainQueue, std::unique_ptr<CameraSinkFeeder> feeder,
                           Sessions sessions)
    : mainQueue_(std::move(mainQueue)), feeder_(std::move(feeder)), sessions_(std::move(sessions)) {}

CameraBridge::~CameraBridge() = default;

bool CameraBridge::isRunning() const { return pollTimer_ != nullptr; }
bool CameraBridge::isPumping() const { return pumpTimer_ != nullptr; }

// Called on the main thread: from a main-queue block or from the windows' own handlers.
void CameraBridge::setRunning(bool on) {
    if (on) {
        if (pollTimer_) return;
        pollTimer_ = std::make_unique<DispatchTimer>(mainQueue_);
        pollTimer_->scheduleRepeating(kPollSeconds, kPollSeconds, [this] { poll(); });
        return;
    }
    if (!pollTimer_) return;
    pollTimer_.reset();
    if (!link_.demand.iMacCameraOn) return;
    link_.demand.iMacCameraOn = false;
    if (auto iMac = link_.iMac.lock()) iMac->requestIMacCamera(false);
    apply(CameraLinkAction::stop);
}

void CameraBridge::poll() {
    std::shared_ptr<CameraIMac> first;
    for (const auto& session : sessions_ ? sessions_() : std::vector<std::shared_ptr<CameraIMac>>{}) {
        if (session && session->isConnected()) {
            first = session;
            break;
        }
    }
    const bool watched = feeder_->isWatched();
    apply(link_.update(first, watched));
}

void CameraBridge::apply(CameraLinkAction action) {
    switch (action) {
        case CameraLinkAction::none: return;
        case CameraLinkAction::start: startPump(); return;
        case CameraLinkAction::stop:
            stopPump();
            feeder_->stop();
            return;
        case CameraLinkAction::restart:
            stopPump();
            feeder_->stop();
            startPump();
            return;
    }
}

void CameraBridge::startPump() {
    auto timer = std::make_unique<DispatchTimer>(mainQueue_);
    timer->scheduleRepeating(kPumpSeconds, kPumpSeconds, [this] { pump(); });
    pumpTimer_ = std::move(timer);
}

void CameraBridge::stopPump() { pumpTimer_.reset(); }

void CameraBridge::pump() {
    auto iMac = link_.iMac.lock();
    if (!iMac) return;
    std::optional<CameraPicturePtr> newest;
    while (auto picture = iMac->frames().takeOldest()) newest = std::move(picture);
    if (newest) feeder_->enqueue(*newest);
}

}  // namespace tarnwick
