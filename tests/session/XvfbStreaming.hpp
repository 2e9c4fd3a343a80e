#pragma once
// The app's X11 streaming for a session on a private X server: real virtual
// displays on its RandR monitors and the X11 capture, with the display area's
// clock reading uptime and never scheduling (no mode retries).

#include <memory>
#include <string>

#include "display/x11/X11CaptureBackend.hpp"
#include "platform/Clock.hpp"
#include "platform/UserDefaults.hpp"
#include "session/linux/X11StreamingPort.hpp"

namespace tarnwick::testing {

inline void bindXvfbStreaming(DisplaySenderSessionHost& host, std::shared_ptr<VirtualDisplayPlatform> platform,
                              const std::string& display) {
    X11StreamingParts parts;
    parts.displayServices.platform = std::move(platform);
    parts.displayServices.clock = {[] { return uptimeSeconds(); }, [](double, std::function<void()>) {}};
    parts.displayServices.defaults = UserDefaults::ephemeral();
    parts.captureBackend = std::make_shared<X11CaptureBackend>(display);
    host.bindStreaming = [parts](DisplaySenderSessionHost& sessionHost) -> std::shared_ptr<SessionStreamingBinding> {
        return installX11Streaming(sessionHost, parts);
    };
}

}  // namespace tarnwick::testing
