#pragma once
// Connects the iMac's camera to the "iMac Camera" device while the camera
// extension is on. Once a second it reads whether some app watches the
// device and which iMac is the first connected one, and asks that iMac to
// start or stop its camera; while the iMac is asked, a 30 Hz pump moves its
// newest decoded picture into the device's sink. One bridge for the app,
// living on the main queue; its timers fire there.

#include <functional>
#include <memory>
#include <vector>

#include "relays/CameraIMacLink.hpp"
#include "relays/CameraSinkFeeder.hpp"

namespace tarnwick {

class DispatchQueue;
class DispatchTimer;

class CameraBridge {
public:
    // The service's sessions in its order.
    using Sessions = std::function<std::vector<std::shared_ptr<CameraIMac>>()>;

    CameraBridge(std::shared_ptr<DispatchQueue> mainQueue, std::unique_ptr<CameraSinkFeeder> feeder, Sessions sessions);
    ~CameraBridge();
    CameraBridge(const CameraBridge&) = delete;
    CameraBridge& operator=(const CameraBridge&) = delete;

    // On exactly while the camera extension is on.
    void setRunning(bool on);
    bool isRunning() const;
    bool isPumping() const;
    const CameraIMacLink& link() const { return link_; }

    void poll();
    void pump();

private:
    void apply(CameraLinkAction action);
    void startPump();
    void stopPump();

    std::shared_ptr<DispatchQueue> mainQueue_;
    std::unique_ptr<CameraSinkFeeder> feeder_;
    Sessions sessions_;
    CameraIMacLink link_;
    std::unique_ptr<DispatchTimer> pollTimer_;
    std::unique_ptr<DispatchTimer> pumpTimer_;
};

}  // namespace tarnwick
