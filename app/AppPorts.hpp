#pragma once
// The app's composition of its ports: the Linux backends of the service and of
// every session, filled in by each area's wiring in one fixed order. The
// running app builds exactly this before it makes the service; the assembly
// test builds the same and checks each port.

#include <memory>

#include "service/DisplaySenderService.hpp"

namespace tarnwick {

class AudioDriverStatus;
class AutoConnectWiring;
class CameraWiring;
class DiscoveryWiring;
class IMacDrive;
class TrackpadWiring;
class VersionMismatchAlert;
class WatchWiring;
struct ServiceSeams;

struct AppDiagnostics;

struct AppPorts {
    DisplaySenderServiceSetup setup;
    // Made with the ports and kept as long as the service they serve.
    std::shared_ptr<void> garden;
    std::shared_ptr<VersionMismatchAlert> versionAlert;
    std::shared_ptr<DiscoveryWiring> discovery;
    std::shared_ptr<AutoConnectWiring> autoConnect;
    std::shared_ptr<IMacDrive> drive;  // the app's one iMac drive
    std::shared_ptr<AudioDriverStatus> audioDriver;  // the installed sound driver, for the sound pages
    std::shared_ptr<CameraWiring> camera;  // the camera controller and bridge, from the app's start
    std::shared_ptr<AppDiagnostics> diagnostics;  // the health log, the logs export, the problem report
    std::shared_ptr<TrackpadWiring> trackpad;  // trackpad follows of every session
    std::shared_ptr<WatchWiring> watch;  // watch on iMac: the episodes, the relay, the hot key
};

// The Linux setup with the app's wiring: garden, session services (heartbeat,
// light, sound, clipboard), input, settings memory, the version gate and the
// automatic configuration, HDR, discovery and the automation's operations.
AppPorts makeAppPorts(ServiceSeams& seams);

}  // namespace tarnwick
