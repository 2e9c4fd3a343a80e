#pragma once
// The session's input neighbours on this desktop: the pointer read from the X
// server (raw motion through the input extension, the pointer query as
// fallback), the cursor's picture and shape code (its theme name, else its
// size and hot spot) through XFixes, the followed display's rectangle from
// the RandR monitors, and
// the cursor poll with its lane (sequence, "TKC1"/"TKC3" datagrams sealed
// for the secure session's phase, DSCP EF) from the input area, and the
// button-up through XTest for the buttons injection holds.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

class CursorMoveTapBackend;
class InjectedMotionCount;
class DisplayConfiguration;
class MonitorBoundsWatch;
class PointerSource;
struct DisplaySenderSessionHost;

struct InputWiringParts {
    // A new pointer source for each capture (its motion watch runs once).
    std::function<std::shared_ptr<PointerSource>()> pointerSource;
    // The desktop's displays, for the followed display's rectangle; none: unknown.
    std::function<std::shared_ptr<DisplayConfiguration>()> displays;
    // The monitors' rectangles kept between changes, asked first; none: the displays above.
    std::function<std::shared_ptr<MonitorBoundsWatch>()> monitorBounds;
    // The idle slow-down of the cursor poll and lane: "TK_CURSOR_IDLE", else
    // the stored setting; none when neither says (the slow-down is then on
    // while the pointer's raw motion is heard, which wakes both at once).
    std::function<std::optional<bool>()> idleSetting;
    // The cursor lane's move tap for each capture (null: none).
    std::function<std::shared_ptr<CursorMoveTapBackend>()> moveTapBackend;
    // Lets a mouse button go on this computer (0 left, 1 right, 2 other).
    std::function<void(int button)> releaseButton;
    // The X server of $DISPLAY (or `displayName`); the move tap tells the
    // relay's own XTest motions by `ownMotions`, the count the injection keeps
    // (none: every XTest motion is another client's).
    static InputWiringParts x11(const std::string& displayName = {},
                                std::shared_ptr<InjectedMotionCount> ownMotions = nullptr);
};

// Fills host.neighbours.cursor and the input relay's button release.
void wireInput(DisplaySenderSessionHost& host, InputWiringParts parts = InputWiringParts::x11());

}  // namespace tarnwick
