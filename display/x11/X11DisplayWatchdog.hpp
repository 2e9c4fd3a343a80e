#pragma once
// The watcher copy of the app ("--display-watchdog <pid>"), which the app
// starts before its first change of the X screen. It sleeps while the app
// lives; once the app has ended, it puts back what the app's virtual
// displays left on the screen (after a crash or SIGKILL; a clean quit leaves
// nothing) and exits. A watcher killed first does nothing: it never touches
// the displays of a running app, and the app's next start puts back what it
// did not. The terminal's interrupt and hang-up, which end the app too, do
// not end it. One thread, asleep on the app's pidfd until the app ends (where
// the kernel gives no pidfd, it looks five times a second).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct DisplayWatchdogParts {
    std::function<bool(int32_t pid)> parentAlive;                    // default: still our parent and not gone
    std::function<void(uint32_t microseconds)> sleep;                // default: a plain sleep
    std::function<std::vector<std::string>(int32_t parent)> putBack;  // default: the X screen of $DISPLAY
    std::function<void(const std::string&)> log;                     // default: the app's log
    // What else the app's end leaves to put back (the input its relay held
    // down), each step with its lines; run before the screen.
    std::vector<std::function<std::vector<std::string>(int32_t parent)>> alsoPutBack;
};

// The app's pid when the arguments ask for the watcher (see processIDAfter).
std::optional<int32_t> displayWatchdogParent(const std::vector<std::string>& arguments);

// None when this is not a watcher invocation; else the exit status, 0.
std::optional<int> displayWatchdogRun(const std::vector<std::string>& arguments, DisplayWatchdogParts parts = {});

// The log line of one thing put back; `after` says after what ("after
// Tarnwick (pid 812) ended", "after an earlier run ended").
std::string putBackLine(const std::string& after, const std::string& what);
// The log line of a record of screen changes that could not be read (any
// client of the X server can write one): `done` says what became of it.
std::string unreadableScreenRecordLine(const std::string& name, const std::string& done);

}  // namespace tarnwick
