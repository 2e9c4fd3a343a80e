#pragma once
// A RandR monitor a client adds (a virtual display) has no output of its own,
// and the server keeps the pointer on its outputs' CRTCs: such a monitor is out
// of the pointer's reach. Where the server has a spare output (disconnected,
// with a CRTC that shows nothing), the monitor may take it: the output gets a
// mode of the monitor's pixel size and its CRTC shows it at the monitor's
// place. The functions here send requests the caller groups under the
// server's requestMutex() and a grab.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/x11/X11Server.hpp"

struct xcb_connection_t;

namespace tarnwick::x11 {

using Crtc = uint32_t;
using Mode = uint32_t;

// Makes a 60 Hz RandR mode of width × height named `name` on the screen of
// `root`; 0 when refused.
uint32_t makeRandrMode(xcb_connection_t* connection, uint32_t root, uint16_t width, uint16_t height,
                       const std::string& name);

// An output a monitor took, and what was done to it.
struct OutputLease {
    Output output = 0;
    Crtc crtc = 0;
    Mode mode = 0;           // 0 while a mode to be made is only planned
    bool modeAdded = false;  // the mode went onto the output's list for the monitor
    bool modeMade = false;   // the mode was made for the monitor
    std::string modeName;
    uint32_t width = 0;      // the mode's size
    uint32_t height = 0;
    bool outputWasDisconnected = false;  // when the monitor took it

    bool operator==(const OutputLease&) const = default;
};

// What the lease functions are about to change and have undone, for a record
// of the app's changes that must precede them (X11ScreenChangeRecord); any
// member may be empty.
struct LeaseNotes {
    // Before a mode is made or given to the output and before its CRTC shows it.
    std::function<void(const OutputLease&)> before;
    // After the lease's CRTC went dark and its mode was taken back.
    std::function<void(const OutputLease&)> undone;
    // An output a display of this app took before while it was disconnected:
    // spare again when dark, though a driver may call it connected since.
    std::function<bool(Output)> reusable;
};

// Puts `monitor` (of no output, already on the screen) on a spare output: the
// monitor is replaced by one of the same name and rectangle that lists the
// output, and the output's CRTC shows a mode of the monitor's size at its
// place. Nothing, with `why` told, when the server has no spare output or
// refuses a step (the monitor is then as before).
std::optional<OutputLease> showMonitorOnSpareOutput(Server& server, Monitor& monitor, std::string& why,
                                                    const LeaseNotes& notes = {});

// Shows a leased output at the monitor's new rectangle (a mode of the new
// size, the CRTC at the new place) and sets the monitor there; a mode made for
// the old size goes. False when refused (the lease is then as before).
bool moveLeasedMonitor(Server& server, OutputLease& lease, const Monitor& monitor, const LeaseNotes& notes = {});

// Turns the lease's CRTC off and takes back from the output the mode given to
// it; a mode made for the monitor goes.
void releaseOutputLease(Server& server, const OutputLease& lease, const LeaseNotes& notes = {});

// Single requests of putting a screen back; false when refused.
bool darkenCrtc(Server& server, Crtc crtc);
bool deleteOutputMode(Server& server, Output output, Mode mode);
bool destroyMode(Server& server, Mode mode);

}  // namespace tarnwick::x11
