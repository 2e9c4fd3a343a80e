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

// Moves a monitor to `wanted`'s place as its kind moves: a virtual display of
// this process with its output (if any), a monitor of the server's own
// outputs by its CRTC, another client's monitor as it stands. The screen must
// already hold it; false when the server refuses. The caller holds the
// server's requestMutex().
bool moveMonitor(Server& server, const Monitor& wanted);

// An X screen begins at its top left: when no monitor is left at the left
// (or top) edge, as after a display placed left of (or above) the others went
// away, every monitor moves back left (or up) by as much, keeping its place
// to the others. The caller holds the server's requestMutex() and a grab.
void returnMonitorsToTopLeft(Server& server);

// The server's monitors, each virtual display on a spare output where its
// output shows it: another client that moved or resized the output alone (as
// `xrandr --output … --left-of …` does) left the monitor behind, and it is
// set to the output's place first. Takes the server's requestMutex().
std::vector<Monitor> monitorsFollowingOutputs(Server& server);

}  // namespace tarnwick::x11
