#pragma once
// What this process knows of the virtual displays it made on an X server that
// the server does not keep: their modes, current mode and own size (a mirrored
// display borrows the main display's rectangle and gets its own size back
// when it leaves the mirror).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "display/DisplayLayout.hpp"
#include "display/VirtualDisplayPlatform.hpp"
#include "platform/x11/X11ServerOutputs.hpp"

namespace tarnwick::x11 {

struct VirtualDisplayRecord {
    std::vector<DisplayModeInfo> modes;
    DisplayModeInfo current;
    std::function<void(DisplayID, uint32_t)> reconfigured;  // the registered callback, if any
    std::optional<OutputLease> output;  // the spare output the display took, if any
    // Its place among the screens: the place it is asked for, the rectangle
    // the app last gave it (one it stands at otherwise was given by someone
    // else, the person above all), and whether that rectangle is off the
    // asked-for place (slid aside or closed up: a place nobody chose).
    AskedPlace asked;
    std::optional<Monitor> placedAt;
    bool aside = false;
    uint64_t sequence = 0;  // the order the displays came in
};

// A display already known keeps its place in the order and the place it is
// asked for (unless `record` is made anew for a mirror); a new one comes last.
void rememberVirtualDisplay(const std::string& server, DisplayID display, VirtualDisplayRecord record);
// Changes a known display's record; false when it is not known.
bool updateVirtualDisplay(const std::string& server, DisplayID display,
                          const std::function<void(VirtualDisplayRecord&)>& change);
void forgetVirtualDisplay(const std::string& server, DisplayID display);
std::optional<VirtualDisplayRecord> virtualDisplayRecord(const std::string& server, DisplayID display);
// Whether this process's virtual display `display` (on whichever server it
// was made) took a spare output, which other programs can move it by; nothing
// when this process made no such display.
std::optional<bool> virtualDisplayHasOutput(DisplayID display);
bool setVirtualDisplayCurrentMode(const std::string& server, DisplayID display, const DisplayModeInfo& mode);

// Sets a virtual display's monitor to `wanted`'s rectangle; one on a spare
// output takes its output along. The screen must already hold it; false when
// the server refuses. The rectangle is the one the app gave it. The caller
// holds the server's requestMutex().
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
// The same for a caller that holds the server's requestMutex().
std::vector<Monitor> monitorsFollowingOutputsLocked(Server& server);

}  // namespace tarnwick::x11
