#pragma once
// This computer's pointer and keys on the streamed display, at each capture
// start: the desktop's scroll source (every wheel or touchpad scroll over the
// display into the scroll records the picture's prediction reads), the
// momentum pacer (its scroll tap and refresh ticks from the desktop; on X11
// no client may hold another's scrolls, so its tap is refused), the
// brightness keys held while the pointer is over the streamed display, and
// once the pipeline runs gesture motion and trackpad home. The receiver's
// own brightness keys step through the running tap too; with the pointer
// elsewhere (or no tap running) they are pressed on this desktop. The desktop visit's
// swipe tap and snapshot stay the session's do-nothing defaults until a
// desktop visit is wired.

#include <functional>
#include <memory>
#include <string>

namespace tarnwick {

class BrightnessKeyBackend;
enum class BrightnessKey;
class DesktopScrollSource;
class DisplayConfiguration;
class PointerGestureWatch;
class DisplayTimeAnchor;
class InjectedMotionCount;
class InputDebugLog;
class LatestScrollSample;
class MomentumDisplayLink;
class MomentumScrollTap;
class ScrollEventRing;
struct DisplaySenderSessionHost;

struct PointerRelaysParts {
    std::function<std::shared_ptr<MomentumScrollTap>()> scrollTap;
    // The desktop's wheel and touchpad scrolls; none: only the pacer records scrolls.
    std::function<std::shared_ptr<DesktopScrollSource>()> scrollSource;
    // The streamed display's refresh ticks; none: held events leave by the fail-safes.
    std::function<std::shared_ptr<MomentumDisplayLink>()> displayLink = [] {
        return std::shared_ptr<MomentumDisplayLink>();
    };
    std::function<std::shared_ptr<BrightnessKeyBackend>()> brightnessKeys;
    // Presses a brightness key on this desktop; none under a test host.
    std::function<void(BrightnessKey key)> postBrightnessKey;
    // This computer's pointer and trackpad gestures, for gesture motion and trackpad home.
    std::function<std::shared_ptr<PointerGestureWatch>()> gestureWatch;
    // The desktop's displays, for the pointer's fallback home; none: unknown.
    std::function<std::shared_ptr<DisplayConfiguration>()> displays;
    // The input relay's debug log: a tap turned on again after a time-out
    // says so there (on the main queue); none: only the system log hears it.
    std::shared_ptr<InputDebugLog> log;
    // Whether a word of the motion flag file is on; none: the file is read.
    std::function<bool(const std::string& word)> switchOn;
    // The X server of $DISPLAY (or `displayName`); the gesture watch tells the
    // relay's own XTest motions by `ownMotions`, the count the injection keeps
    // (none: every XTest motion is another client's).
    static PointerRelaysParts x11(const std::string& displayName = {},
                                  std::shared_ptr<InjectedMotionCount> ownMotions = nullptr);
};

// The records input and picture timing share, one of each per app.
struct ScrollTimingShared {
    std::shared_ptr<ScrollEventRing> ring;
    std::shared_ptr<LatestScrollSample> latest;
    std::shared_ptr<DisplayTimeAnchor> displayTime;
    static ScrollTimingShared make();
};

// Fills host.neighbours.pointerRelays and the input relay's brightness step,
// and binds each session's gesture motion to that session's pipeline (through
// host.bindStreaming); reads host.neighbours.cursor.displayBounds, so
// wireInput comes first.
void wirePointerRelays(DisplaySenderSessionHost& host, PointerRelaysParts parts = PointerRelaysParts::x11(),
                       ScrollTimingShared shared = ScrollTimingShared::make());

}  // namespace tarnwick
