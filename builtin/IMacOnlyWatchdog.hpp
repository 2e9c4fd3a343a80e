#pragma once
// The watchdog copy of the app ("--imac-only-watchdog <pid>"): it waits while
// the app lives, and when the app has ended with the recovery marker still on
// disk it puts the built-in panel back (the panel setting the display server
// kept first, then the switched-off panel or its backlight), removes the
// marker once the panel is seen back, and exits. One thread; every wait is a
// plain sleep.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "builtin/IMacOnlyMarkerFile.hpp"
#include "builtin/IMacOnlySystemDisplay.hpp"

namespace tarnwick {

struct IMacOnlyWatchdogParts {
    IMacOnlySystemDisplay display;
    IMacOnlyMarkerFile marker = IMacOnlyMarkerFile::standard();
    std::function<bool()> lidClosed = [] { return false; };
    std::function<bool(int32_t pid)> parentAlive;  // default: still our parent and not gone
    std::function<void(uint32_t microseconds)> sleep;  // default: a plain sleep
    std::function<void(const std::string&)> log;       // default: the app's log
};

// The parent's pid when the arguments ask for the watchdog: the argument after
// the first "--imac-only-watchdog", a decimal 32-bit integer with an optional sign.
std::optional<int32_t> watchdogParent(const std::vector<std::string>& arguments);

// None when this is not a watchdog invocation; else the exit status (0: panel
// back or nothing owed, 1: not confirmed, marker kept).
std::optional<int> imacOnlyWatchdogRun(const std::vector<std::string>& arguments, IMacOnlyWatchdogParts parts);

}  // namespace tarnwick
