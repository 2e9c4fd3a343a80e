#pragma once
// A session's window layout keeper as the session drives it: it hears the
// streaming flag, the lid, the virtual display coming, settling and going, and
// the display changes. Made by the hand-off port's factory for the key of the
// receiver's display; main queue only.

#include <cstdint>

namespace tarnwick {

// Whether other apps' windows are put back on the virtual display (absent: off).
inline constexpr const char* kRestoreWindowsKey = "app.tarnwick.preferences.restoreWindows";

class SessionWindowLayout {
public:
    virtual ~SessionWindowLayout() = default;
    virtual void streamingChanged(bool streaming) = 0;
    virtual void lidChanged(bool closed) = 0;
    // Before the virtual display goes.
    virtual void displayLeaving() = 0;
    // Once the virtual display is gone.
    virtual void awaitDisplayReturn(bool retry) = 0;
    virtual void stopAll() = 0;
    virtual void reloadSnapshot() = 0;
    // The virtual display exists.
    virtual void displayAppeared(uint32_t display) = 0;
    // Its place among the displays is applied.
    virtual void arrangementApplied() = 0;
    virtual void displaysChanged() = 0;
    // Where the windows stand now (the computer is about to sleep).
    virtual void takeSnapshot() = 0;
};

}  // namespace tarnwick
