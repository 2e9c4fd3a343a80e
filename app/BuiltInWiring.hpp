#pragma once
// The built-in panel, the lid and iMac-only mode in the app: one iMac-only
// controller and one lid state for the app's life, reached by every session
// through its built-in and hand-off ports, and the watchdog mode of the
// command line.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct DisplaySenderServiceSetup;

// Fills the sessions' built-in port and the iMac-only part of their hand-off
// port, and the service's refresh switch; outside a test harness it also puts
// back what an earlier run left on the panel.
void wireBuiltIn(DisplaySenderServiceSetup& setup);

// Gives this computer's main display its picture back (out of a mirror set,
// switched on again when it is online but off), for auto-connect when the
// cable goes.
std::function<void()> desktopPrimaryDisplayRestore();

// At start, outside a test harness: the lid tool's release run, whatever an
// earlier run left behind.
void releaseLidHoldAtLaunch();

// "--imac-only-watchdog <pid>": the watchdog over this desktop's display.
std::optional<int> runIMacOnlyWatchdog(const std::vector<std::string>& arguments);

}  // namespace tarnwick
