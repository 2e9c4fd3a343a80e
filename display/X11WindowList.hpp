#pragma once
// The on-screen windows of an X display, front to back, as window-list entries:
// the window manager's stacking list (_NET_CLIENT_LIST_STACKING) where there is
// one, else the root window's children; mapped windows only, with their root
// position, _NET_WM_PID and _NET_WM_WINDOW_OPACITY. Override-redirect windows
// (menus, tooltips) are put on a layer above normal windows.

#include <string>

#include "display/HDRScreenshotAnalysis.hpp"

namespace tarnwick {

// Reads the list of the X display `displayName` ("" for $DISPLAY) at every call;
// an unreachable display gives an empty list.
WindowListSource x11WindowListSource(std::string displayName);

}  // namespace tarnwick
