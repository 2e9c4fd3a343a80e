#pragma once
// What the camera bridge knows of the iMac it feeds from, updated once a
// second from the connected iMac and whether some app watches; and the watch
// for pictures that stopped coming. Plain values, main queue only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "relays/CameraIMac.hpp"

namespace tarnwick {

struct CameraDemand {
    bool iMacCameraOn = false;
    bool operator==(const CameraDemand&) const = default;
};

// Asks again after three checks without a new picture, at most five times in
// one stall; asks at once when the camera was just allowed.
struct CameraStallCheck {
    std::optional<int64_t> delivered;
    int64_t quiet = 0;
    int64_t asks = 0;
    std::optional<IMacCameraState> state;

    // True when the iMac must be asked again.
    bool update(int64_t deliveredCount, std::optional<IMacCameraState> cameraState);
    void reset() { *this = CameraStallCheck{}; }
    bool operator==(const CameraStallCheck&) const = default;
};

enum class CameraLinkAction { none, start, stop, restart };

struct CameraIMacLink {
    CameraDemand demand;
    std::optional<std::string> connection;
    CameraStallCheck stall;
    std::weak_ptr<CameraIMac> iMac;

    CameraLinkAction update(const std::shared_ptr<CameraIMac>& current, bool watched);

private:
    void startStep();
    void stopCamera();
    bool otherIMac(const std::shared_ptr<CameraIMac>& current) const;
};

}  // namespace tarnwick
