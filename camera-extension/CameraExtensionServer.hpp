#pragma once
// Serves the "iMac Camera" device over a Unix socket in a folder only this
// user may enter. Only peers of this user are served; only a peer whose
// executable is the app's may feed the sink (the others get the sink's start
// error); every peer may read the source stream. Where the desktop has a
// media server, the source stream is also its camera node, read by any
// program there. One thread: the socket, the clients, the node's loop and the
// 30 Hz consume timer are all waited for in one poll loop.
//
// The server outlives the app that started it, as the published camera that
// waits for the app's pictures; it ends when the app deactivates the camera
// or when its socket is no longer its own (the runtime folder goes with the
// end of the login). One server serves a socket folder at a time.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "camera-extension/CameraDesktopNode.hpp"

namespace tarnwick {

class CameraExtensionServer {
public:
    using DesktopNodeMaker = std::function<std::unique_ptr<CameraDesktopNode>(CameraDesktopNode::Events)>;

    // `appExecutable` is the absolute path of the app's executable;
    // `makeDesktopNode`, when given, makes the desktop's camera node.
    CameraExtensionServer(std::string socketPath, std::string appExecutable, DesktopNodeMaker makeDesktopNode = {});
    ~CameraExtensionServer();
    CameraExtensionServer(const CameraExtensionServer&) = delete;
    CameraExtensionServer& operator=(const CameraExtensionServer&) = delete;

    // Makes the folder (0700) and the socket. False, with the reason on
    // standard error, when it cannot; also false when another extension
    // already answers there or holds the folder's lock. A desktop without a
    // media server is said once on standard error; the socket serves all the same.
    bool open();
    // Serves until stop(), the app's quit request, or, checked every 5 s,
    // until the socket path no longer names the socket it bound.
    void run();
    void stop();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace tarnwick
