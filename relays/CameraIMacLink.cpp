/*
 * Decides at each update whether the followed iMac's camera must start, stop, restart or be asked
 * again. CameraIMacLink::update compares the connection identifier first, then the demand; only a
 * camera that stays on under an unchanged connection reaches the stall check.
 */
#include "relays/CameraIMacLink.hpp"

#include <utility>

namespace tarnwick {

namespace {

// An absent state compares unequal to all three, so it does not count as not allowed.
bool notAllowed(const std::optional<IMacCameraState>& state) {
    return state == IMacCameraState::notAsked || state == IMacCameraState::refused ||
           state == IMacCameraState::noCamera;
}

}  // namespace

bool CameraStallCheck::update(int64_t deliveredCount, std::optional<IMacCameraState> cameraState) {
    // Both values are stored before any return, so the next check compares with this one.
    const auto previousDelivered = std::exchange(delivered, deliveredCount);
    const auto previousState = std::exchange(state, cameraState);
    if (!previousDelivered || *previousDelivered != deliveredCount) {
        quiet = 0;
        if (previousDelivered) asks = 0;
        return false;
    }
    if (notAllowed(cameraState)) {
        quiet = 0;
        return false;
    }
    if (cameraState == IMacCameraState::allowed && notAllowed(previousState)) {
        quiet = 0;
        // This ask counts as the first of the stall, leaving four more.
        asks = 1;
        return true;
    }
    quiet += 1;
    if (quiet < 3) return false;
    quiet = 0;
    // With asks from 0, an ask goes out at quiet checks 3, 6, 9, 12 and 15, then no more until a
    // new picture sets asks back to 0.
    if (asks > 4) return false;
    asks += 1;
    return true;
}

void CameraIMacLink::startStep() {
    stall.reset();
    if (auto current = iMac.lock(); current && current->isConnected()) current->requestIMacCamera(true);
}

bool CameraIMacLink::otherIMac(const std::shared_ptr<CameraIMac>& current) const {
    auto previous = iMac.lock();
    return previous && previous->sessionID() != current->sessionID();
}

void CameraIMacLink::stopCamera() {
    if (auto previous = iMac.lock()) previous->requestIMacCamera(false);
}

CameraLinkAction CameraIMacLink::update(const std::shared_ptr<CameraIMac>& current, bool watched) {
    const std::optional<std::string> currentID = current ? std::optional(current->connectionID()) : std::nullopt;
    if (currentID != connection) {
        // A new connection of the same session gets no stop, only a fresh start request if still
        // watched; the result is then `restart`.
        const bool wasOn = demand.iMacCameraOn;
        // Another iMac followed until now stops its camera before this one starts.
        if (wasOn && current && otherIMac(current)) stopCamera();
        demand.iMacCameraOn = false;
        connection = currentID;
        // Must follow otherIMac and stopCamera, which both reach the previous iMac through this
        // pointer.
        iMac = current;
        if (watched && current) {
            demand.iMacCameraOn = true;
            startStep();
            return wasOn ? CameraLinkAction::restart : CameraLinkAction::start;
        }
        return wasOn ? CameraLinkAction::stop : CameraLinkAction::none;
    }
    if (watched) {
        if (current && demand.iMacCameraOn) {
            auto followed = iMac.lock();
            if (!followed) return CameraLinkAction::none;
            if (stall.update(followed->frames().enqueued(), followed->cameraState())) followed->askIMacCameraAgain();
            return CameraLinkAction::none;
        }
        if (!current && !demand.iMacCameraOn) return CameraLinkAction::none;
        if (current) {
            demand.iMacCameraOn = true;
            startStep();
            return CameraLinkAction::start;
        }
    } else if (!demand.iMacCameraOn) {
        return CameraLinkAction::none;
    }
    // The connection is unchanged here, so the iMac itself must be told to stop.
    demand.iMacCameraOn = false;
    stall.reset();
    stopCamera();
    return CameraLinkAction::stop;
}

}  // namespace tarnwick
