#pragma once
// This process's virtual displays laid out on an X server (DisplayLayout):
// the server's screens (its lit outputs) at their own places, less the room
// made for the app's displays (ScreenChangeRecord), the displays in the order
// they came at the places they are asked for, and what changes carried out
// at once. A display someone else moved since the app last placed it (the
// person, with xrandr or the desktop's display settings) is asked for that
// place from then on. Another program's monitor stays where it is.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <utility>

#include "display/DisplayLayout.hpp"
#include "platform/x11/ScreenChanges.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick::x11 {

// What one pass changes besides laying the displays out anew.
struct LayoutAsk {
    std::map<DisplayID, AskedPlace> asked;  // displays of this process given a new place
    std::map<DisplayID, std::pair<uint32_t, uint32_t>> sizes;  // own sizes that change (a new mode)
    // Screens given a place of their own, as an offset from the main display's.
    std::map<DisplayID, ScreenPoint> screenOffsets;
    // The displays the caller places: where one of them is slid aside, the log says what stood there.
    std::set<DisplayID> placing;
};

// One pass; false when the server refused a step, and then nothing changed.
// The caller holds the server's requestMutex() and a grab.
bool layOutVirtualDisplays(Server& server, const LayoutAsk& ask = {});

// Where the screens and this process's displays of their own (not mirrors)
// stand now. The caller holds the server's requestMutex().
std::vector<Monitor> deskPlaces(Server& server);

// The person's windows stay on the screen or display they were on: each
// client window whose middle lay on one that moved between `before` and
// `after` moves by as much. Called without a grab (the window manager moves
// them); it waits for none of them.
void carryWindowsAlong(const std::string& displayName, const std::vector<Monitor>& before,
                       const std::vector<Monitor>& after);

// Where a new display stands: on the main display's rectangle when it
// mirrors it, else its place beside the main display, clear of the screens
// and of the displays of this process. The caller holds the requestMutex().
void placeNewDisplay(Server& server, Monitor& monitor, bool mirrorsMainDisplay);

}  // namespace tarnwick::x11
