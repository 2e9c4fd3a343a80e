#pragma once
// The iMac's camera in the app: one camera extension controller and its
// camera bridge from the app's start, each session's camera packets decoded
// into its own picture queue, and the session's camera requests behind the
// bridge. The extension framework on Linux is the app's own executable in its
// camera-extension mode, serving "iMac Camera" over a Unix socket. Turning the
// camera on keeps an autostart entry (CameraActivationRecord) that starts the
// extension at every login; while it is kept, the app's start starts an
// extension that does not answer. The extension stays when the app quits or
// is ended, as the published camera waiting for the app's pictures; turning
// the camera off removes the entry and ends it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "relays/CameraExtensionController.hpp"

namespace tarnwick {

class CameraBridge;
class CameraHardware;
class CameraIMac;
class DispatchQueue;
class DisplaySenderService;
struct DisplaySenderSessionHost;

// What the camera runs on: the device client and the extension manager.
struct CameraSystem {
    std::shared_ptr<CameraHardware> hardware;
    CameraExtensionController::Facts facts;
    // Makes the request side once the controller exists (its answers go to it).
    std::function<CameraExtensionSystem(std::weak_ptr<CameraExtensionController>)> extensionManager;

    // The extension's socket, the app's executable started in its camera mode,
    // the library beside it.
    static CameraSystem onLinux(std::shared_ptr<DispatchQueue> mainQueue);
    // The same for another copy of the app's executable (the test harness marker aside).
    static CameraSystem forExecutable(std::shared_ptr<DispatchQueue> mainQueue, std::filesystem::path executable);
};

class CameraWiring {
public:
    // Fills every session's camera neighbours (through the host's streaming
    // binding) and makes the controller and the bridge.
    static std::shared_ptr<CameraWiring> make(DisplaySenderSessionHost& host, CameraSystem system);
    ~CameraWiring();

    // The bridge follows the service's sessions; the controller reads its
    // activation state.
    void attach(const std::shared_ptr<DisplaySenderService>& service);

    CameraExtensionController& controller() { return *controller_; }
    CameraBridge& bridge() { return *bridge_; }

    struct Registry;

private:
    CameraWiring() = default;
    std::shared_ptr<Registry> registry_;
    std::unique_ptr<CameraBridge> bridge_;
    std::shared_ptr<CameraExtensionController> controller_;
};

// The camera-extension mode: "--camera-extension" loads the extension library
// from the executable's own folder (never through the library path) and
// serves until it is told to end. Anything else gives nothing.
std::optional<int> cameraExtensionHostMain(const std::vector<std::string>& arguments);

// The extension library beside that executable (or in its lib/tarnwick), when it is there.
std::optional<std::string> cameraExtensionLibraryPath(const std::filesystem::path& executable);

}  // namespace tarnwick
