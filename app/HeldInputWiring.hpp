#pragma once
// Keys and buttons the relay held down through XTest outlive the app on the X
// server (which repeats a held key): at the start, what an earlier run's
// relay left without its clean-up (a crash, SIGKILL) is let go, one log line
// for each run's; before a session's link first lets this run's relay inject,
// the display watcher ("--display-watchdog <pid>") is started, which lets go
// of what the run leaves within a second of its end. Only what the relay
// pressed is let go. A test copy of the app does neither.

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

struct InputRelayParts;

// At the start, before the relay is wired with `relay`.
void guardHeldInput(InputRelayParts& relay);

// The watcher's step once the app `parent` has ended: its lines.
std::vector<std::string> letGoOfHeldInputAfter(int32_t parent);

}  // namespace tarnwick
