// The camera extension's entry point, loaded by the app's own executable in
// its camera-extension mode: serves the "iMac Camera" device until told to stop.
#include "camera-extension/CameraExtensionServer.hpp"
#include "camera-extension/TarnCameraExtension.h"

extern "C" __attribute__((visibility("default"))) int TarnCameraExtensionMain(const char* socketPath,
                                                                              const char* appExecutable) {
    if (!socketPath || !appExecutable) return 2;
    tarnwick::CameraExtensionServer server(socketPath, appExecutable);
    if (!server.open()) return 1;
    server.run();
    return 0;
}
