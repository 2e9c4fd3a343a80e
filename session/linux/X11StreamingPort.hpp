#pragma once
// The streaming port of a session on X11: the receiver's virtual display from
// the display area, the X11 capture of its RandR monitor, and a video pipeline
// on the tile route whose sealed records go out through the session's secure
// transport on its current connection. The port is made before the session
// (the host's bindStreaming makes it), so it is attached to the session once
// that exists.

#include <functional>
#include <memory>
#include <string>

#include "display/CaptureBackend.hpp"
#include "display/ReceiverBackedVirtualDisplaySession.hpp"
#include "session/CaptureDisplayChoice.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick {

class DisplaySenderSession;
class DispatchQueue;
class DisplayConfiguration;
class DisplayStreamPlatform;
class StreamingActivity;
class StreamingPipeline;
struct StreamingPipelineSetup;

struct X11StreamingParts {
    VirtualDisplayServices displayServices;
    std::shared_ptr<CaptureBackend> captureBackend;
    // The display streams of the last resort (a display online but not
    // listed by the backend); none: that resort is not taken.
    std::shared_ptr<DisplayStreamPlatform> displayStreams;
    // The desktop's displays (main and online ones); none: the capture backend's list alone.
    std::shared_ptr<DisplayConfiguration> displays;
    // The retries of the capture display choice (tests shorten the pauses).
    CaptureDisplayWaits waits;
    // Left empty, each pipeline runs on threads of its own and the others get their own queue.
    std::shared_ptr<DispatchQueue> pipelineQueue;
    std::shared_ptr<DispatchQueue> tileQueue;
    std::shared_ptr<DispatchQueue> sampleQueue;
    std::shared_ptr<DispatchQueue> choiceQueue;  // where a late display is waited for
    // Keeps the machine awake while a session streams; empty: nothing is held.
    std::function<std::unique_ptr<StreamingActivity>()> makeStreamingActivity;
    // Whether the screen is locked; empty: never.
    std::function<bool()> screenLocked;
    // The X display whose windows the late-catch report names; empty: $DISPLAY.
    std::string xDisplay;
    // Makes the pipeline of one stream; empty: makeStreamingPipeline.
    std::function<std::shared_ptr<StreamingPipeline>(StreamingPipelineSetup)> makePipeline;
    // The watch-on-iMac switch, read when a watch pause begins; empty: TK_WATCH_ON_IMAC.
    std::function<bool()> watchOnIMac;
    // The process's own when empty.
    static X11StreamingParts system();
};

class X11StreamingBinding : public SessionStreamingBinding {
public:
    // attach(): the session the port serves, held weakly.
    // Stops the capture and the pipeline and removes the virtual display.
    virtual void stop() = 0;
};

// Fills host.neighbours.streaming and binds the link-up's streaming start to
// the attached session's startStreaming.
std::shared_ptr<X11StreamingBinding> installX11Streaming(DisplaySenderSessionHost& host, X11StreamingParts parts);

}  // namespace tarnwick
