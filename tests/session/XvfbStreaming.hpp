#pragma once
// The app's X11 streaming for a session on a private X server: real virtual
// displays on its RandR monitors and the X11 capture, with the display area's
// clock reading uptime and never scheduling (no mode retries).

#include <memory>
#include <optional>
#include <string>

#include "display/x11/X11CaptureBackend.hpp"
#include "platform/Clock.hpp"
#include "platform/UserDefaults.hpp"
#include "session/linux/X11StreamingPort.hpp"

namespace tarnwick::testing {

class XScreenSize;
class XvfbServer;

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

// The desktop the streaming tests draw on: a private Xvfb of 8192 × 4096 whose
// screen's own output is held at the size asked (the rest is room for the
// virtual display beside it), the X11 virtual-display platform connected to
// it, and, while the object lives, the real displays and capture instead of
// the test host's stand-ins (the host's marker is unset, then put back).
//
//     XvfbDesktop desktop(2560, 1440);
//     if (!desktop.available()) GTEST_SKIP() << desktop.missing();
//     ASSERT_TRUE(desktop.ready()) << desktop.failure();
class XvfbDesktop {
public:
    XvfbDesktop(int screenWidth, int screenHeight);
    ~XvfbDesktop();
    XvfbDesktop(const XvfbDesktop&) = delete;
    XvfbDesktop& operator=(const XvfbDesktop&) = delete;

    // False where the machine lacks Xvfb or the server lacks RandR 1.5; missing() says which.
    bool available() const { return missing_.empty(); }
    const std::string& missing() const { return missing_; }
    // Available, and the server shows the screen's root and output at the size asked.
    bool ready() const { return available() && failure_.empty(); }
    const std::string& failure() const { return failure_; }

    const std::string& display() const;
    const std::shared_ptr<VirtualDisplayPlatform>& platform() const { return platform_; }
    // The host's streaming on this desktop (bindXvfbStreaming).
    void bindStreaming(DisplaySenderSessionHost& host) const;

private:
    std::unique_ptr<XvfbServer> xvfb_;
    std::unique_ptr<XScreenSize> screen_;
    std::shared_ptr<VirtualDisplayPlatform> platform_;
    std::optional<std::string> testHostMarker_;
    std::string missing_;
    std::string failure_;
};

}  // namespace tarnwick::testing
