#pragma once
// Whether this computer's screen is locked, read afresh at each call (rarely:
// only while a picture from before a sleep waits to be sent again). logind's
// LockedHint of the login session this process belongs to answers first; where
// logind or the session cannot be asked, the X screen saver's state does (on
// counts as locked, as lockers run it). Neither answering: not locked.
// Thread-safe; each call opens and closes its own connections.

#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

struct ScreenLockSources {
    // The system bus's address; empty: the system bus itself.
    std::string systemBusAddress;
    // The login session to ask; none: this process's own (by its pid, else $XDG_SESSION_ID).
    std::optional<std::string> sessionID;
    // The X display of the screen saver; empty: $DISPLAY.
    std::string xDisplay;
};

std::function<bool()> makeScreenLockReader(ScreenLockSources sources);

// The two readings alone; none when that source could not answer.
std::optional<bool> logindSessionLocked(const ScreenLockSources& sources);
std::optional<bool> xScreenSaverOn(const std::string& xDisplay);

}  // namespace tarnwick
