#pragma once
// What the virtual displays change on the X screen (RandR monitors, modes,
// spare outputs, the screen's outputs and size) outlives the app only until
// it is put back. At the start, before any display of this run is made, what
// an earlier run left without its clean-up (a crash, SIGKILL, the kernel's
// out-of-memory killer) is put back, one log line for each thing; before
// this run first changes the screen it starts the watcher copy of itself
// ("--display-watchdog <pid>"), which puts back what the run leaves within a
// second of its end. A test copy of the app does neither.

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

void guardTheScreen();

// The watcher mode: "--display-watchdog" followed by the app's pid; anything
// else gives nothing and the launch goes on.
std::optional<int> displayWatchdogMain(const std::vector<std::string>& arguments);

}  // namespace tarnwick
