#pragma once
// The machine's events that a streaming session follows: the system going to
// sleep and waking, the screens sleeping and waking (the screen saver), the
// screen lock, and changes of the display arrangement. On Linux they come from
// logind's PrepareForSleep signal and its session's Lock and Unlock signals on
// the system bus, the X screen saver extension and
// RandR's screen-change notifications; tests use a scripted watch. Handlers
// may run on any thread: the receiver hops to its own queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarnwick {

// Any handler may be left unset: its events are not reported.
struct SystemEventHandlers {
    std::function<void()> systemWillSleep;
    // The system woke, the screens woke or the screen saver ended.
    std::function<void()> screensDidWake;
    std::function<void()> screensDidSleep;
    // The system itself woke from sleep (also reported as screensDidWake).
    std::function<void()> systemDidWake;
    // The login session's screen was locked (true) or unlocked (false).
    std::function<void(bool locked)> screenLockChanged;
    // One display of the arrangement changed (its id and DisplayChangeFlag bits).
    std::function<void(uint32_t display, uint32_t flags)> displayReconfigured;
};

// A running watch; dropping it ends the watch (no handler runs after that).
class SystemEventWatch {
public:
    virtual ~SystemEventWatch() = default;
};

struct LinuxSystemEventSources {
    std::string xDisplay;                                // $DISPLAY when empty; no X events without an X server
    std::string busAddress;                              // the system bus when empty
    std::string sleepSender = "org.freedesktop.login1";  // only this bus name's signals count
};

// Null when neither logind nor the X server can be watched (logged once).
std::unique_ptr<SystemEventWatch> watchSystemEventsOnLinux(SystemEventHandlers handlers,
                                                           LinuxSystemEventSources sources = {});

}  // namespace tarnwick
