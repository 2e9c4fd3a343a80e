#pragma once
// What the camera bridge needs of one iMac session: whether it is connected
// and under which connection identifier (new at each connect), the iMac's
// camera state, its decoded pictures, and its camera requests. The app gives
// each session one, owned by the session; the bridge holds it weakly.

#include <optional>
#include <string>

#include "protocol/IMacCameraState.hpp"
#include "relays/CameraFrameQueue.hpp"

namespace tarnwick {

class CameraIMac {
public:
    virtual ~CameraIMac() = default;
    // Tells sessions apart (a session keeps it across its connections).
    virtual std::string sessionID() const = 0;
    virtual bool isConnected() const = 0;
    virtual std::string connectionID() const = 0;
    virtual std::optional<IMacCameraState> cameraState() const = 0;
    virtual CameraFrameQueue& frames() = 0;
    // On: the camera step-aside reason and cameraStart; off: the decoder and its
    // pictures go, the reason is withdrawn and cameraStop is sent. Only while connected.
    virtual void requestIMacCamera(bool on) = 0;
    // cameraStart again after pictures stopped coming.
    virtual void askIMacCameraAgain() = 0;
};

}  // namespace tarnwick
