// The camera extension's entry point, loaded by the app's own executable in
// its camera-extension mode: serves the "iMac Camera" device until told to
// stop, on its socket and, outside a test host, as the desktop's PipeWire camera.
#include "camera-extension/CameraExtensionServer.hpp"
#include "camera-extension/TarnCameraExtension.h"
#include "platform/Environment.hpp"

extern "C" __attribute__((visibility("default"))) int TarnCameraExtensionMain(const char* socketPath,
                                                                              const char* appExecutable) {
    if (!socketPath || !appExecutable) return 2;
    tarnwick::CameraExtensionServer::DesktopNodeMaker desktop;
    if (!tarnwick::isRunningUnderTestHost()) desktop = tarnwick::makePipeWireCameraNode;
    tarnwick::CameraExtensionServer server(socketPath, appExecutable, std::move(desktop));
    if (!server.open()) return 1;
    server.run();
    return 0;
}
