#pragma once
// "iMac Camera" as the desktop's own camera: a video source node on the
// desktop's media server, which the camera portal and every program that
// reads the server's cameras list. It lives on the extension's one thread:
// `open` once, then the thread polls `descriptor` and calls `dispatch` when it
// is readable; `publish` hands over a picture while a reader is there. The
// events arrive from inside `open` and `dispatch`, on that thread. A node
// never blocks, never starts a thread of its own that calls back, and never
// ends the process: a server that is missing or goes away is an event.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "relays/CameraDeviceWire.hpp"

namespace tarnwick {

class CameraDesktopNode {
public:
    struct Events {
        // Some program reads the node (true), or the last one stopped (false).
        std::function<void(bool reading)> readingChanged;
        // The media server is gone (or never answered), with the reason.
        std::function<void(const std::string& reason)> lost;
    };

    virtual ~CameraDesktopNode() = default;

    // Connects to the media server and publishes the node. False, with the
    // reason through `lost`, when there is no server to publish on. A node
    // that was lost may be opened again.
    virtual bool open() = 0;
    // What the thread polls for readability; -1 while closed.
    virtual int descriptor() const = 0;
    virtual void dispatch() = 0;
    virtual bool reading() const = 0;
    // One NV12 picture for the readers, at the host time it left the sink.
    virtual void publish(const CameraDeviceWire::PictureBody& picture) = 0;
};

// The node on PipeWire (media class "Video/Source", role "Camera"), named
// "iMac Camera", offering 1280 x 720 NV12, I420 and YUY2 at 30 pictures a second.
std::unique_ptr<CameraDesktopNode> makePipeWireCameraNode(CameraDesktopNode::Events events);

}  // namespace tarnwick
