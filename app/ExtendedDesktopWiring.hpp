#pragma once
// Each session's place among this computer's displays: one desktop join
// (SenderExtendedDesktop) per session over the X screen's display
// configuration (its RandR monitors, a spare output where the server has
// one), behind the session's virtual-display, display-event, hand-off and
// pair-probe hooks, and the live switch between Extend and Mirror with its
// shared capture repoint.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class DisplayConfiguration;
class DisplayModeRepoint;
struct DisplaySenderSessionHost;

struct ExtendedDesktopParts {
    // The desktop's displays for a new session; none: that session's display
    // stays where the display area made it.
    std::function<std::shared_ptr<DisplayConfiguration>()> displays;
    // Where the capture restarts after a mode change queue up (one for the app).
    std::shared_ptr<DisplayModeRepoint> repoint;
    // Whether the server's outputs carry the session's virtual display, which
    // a display tool can then move; nothing when the display is unknown.
    std::function<std::optional<bool>(uint32_t display)> displayHasOutput;
    // The X server's configuration (read-only for a test copy of the app).
    static ExtendedDesktopParts onLinux();
};

// Wraps host.bindStreaming: every session made from the host gets its own join.
void wireExtendedDesktop(DisplaySenderSessionHost& host, ExtendedDesktopParts parts);

}  // namespace tarnwick
