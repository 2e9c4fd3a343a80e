#pragma once
// What this process knows of the virtual displays it made on an X server that
// the server does not keep: their modes, current mode and own size (a mirrored
// display borrows the main display's rectangle and gets its own size back
// when it leaves the mirror).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "display/VirtualDisplayPlatform.hpp"
#include "platform/x11/X11ServerOutputs.hpp"

namespace tarnwick::x11 {

struct VirtualDisplayRecord {
    std::vector<DisplayModeInfo> modes;
    DisplayModeInfo current;
    std::function<void(DisplayID, uint32_t)> reconfigured;  // the registered callback, if any
    std::optional<OutputLease> output;  // the spare output the display took, if any
};

void rememberVirtualDisplay(const std::string& server, DisplayID display, VirtualDisplayRecord record);
void forgetVirtualDisplay(const std::string& server, DisplayID display);
std::optional<VirtualDisplayRecord> virtualDisplayRecord(const std::string& server, DisplayID display);
// Whether this process's virtual display `display` (on whichever server it
// was made) took a spare output, which other programs can move it by; nothing
// when this process made no such display.
std::optional<bool> virtualDisplayHasOutput(DisplayID display);
bool setVirtualDisplayCurrentMode(const std::string& server, DisplayID display, const DisplayModeInfo& mode);

// Sets a virtual display's monitor to `wanted`'s rectangle; one on a spare
// output takes its output along. The screen must already hold it; false when
// the server refuses. The caller holds the server's requestMutex().
bool placeVirtualDisplay(Server& server, const Monitor& wanted);

// The virtual displays this process made on that server.
std::vector<DisplayID> virtualDisplaysOn(const std::string& server);

// Once a display of this process went from `removed`: each of the server's
// outputs that the app moved, or that stood beside the display as the room
// made for it left it, goes back to the place noted for it, keeping only the
// room the process's other displays still need (they move along with the
// outputs). With the last display gone the notes go too. The caller holds
// the server's requestMutex() and a grab.
void giveBackRoom(Server& server, const Monitor& removed);

// The server's monitors, each virtual display on a spare output where its
// output shows it: another client that moved or resized the output alone (as
// `xrandr --output … --left-of …` does) left the monitor behind, and it is
// set to the output's place first. Takes the server's requestMutex().
std::vector<Monitor> monitorsFollowingOutputs(Server& server);

}  // namespace tarnwick::x11
