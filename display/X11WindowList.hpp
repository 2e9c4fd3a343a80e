#pragma once
// The on-screen windows of an X display, front to back, as window-list entries:
// the window manager's stacking list (_NET_CLIENT_LIST_STACKING) where there is
// one, else the root window's children; mapped windows only, with their root
// position, _NET_WM_PID and _NET_WM_WINDOW_OPACITY. Override-redirect windows
// (menus, tooltips) are put on a layer above normal windows.

#include <optional>
#include <string>
#include <vector>

#include "display/HDRScreenshotAnalysis.hpp"

namespace tarnwick {

// Reads the list of the X display `displayName` ("" for $DISPLAY) at every call;
// an unreachable display gives an empty list.
WindowListSource x11WindowListSource(std::string displayName);

}  // namespace tarnwick

namespace tarnwick {

// A top-level client window as the window manager lists it (_NET_CLIENT_LIST),
// or, without a window manager, a mapped child of the root: its number, the
// owner's _NET_WM_PID (nothing when unset), WM_CLASS's class part as the app's
// name, the title (_NET_WM_NAME, else WM_NAME), the client area in root
// coordinates and what _NET_WM_STATE and _NET_WM_WINDOW_TYPE say of it.
struct ClientWindow {
    uint32_t number = 0;
    std::optional<int32_t> pid;
    std::string appClass;
    std::string title;
    DisplayRect frame;
    bool viewable = false;
    bool hidden = false;      // minimised
    bool fullScreen = false;
    bool normal = true;       // a normal or dialog window, not a dock, desktop, menu …
    bool skipTaskbar = false;  // a helper window of its app
};

// Nothing when the display cannot be reached.
std::optional<std::vector<ClientWindow>> x11ClientWindows(const std::string& displayName);
std::optional<ClientWindow> x11ClientWindow(const std::string& displayName, uint32_t window);
// Asks the window manager (_NET_MOVERESIZE_WINDOW, static gravity) to give the
// client area that rectangle, or configures the window itself without one;
// then waits up to `waitSeconds` for it to get there. True once it lies within
// `slack` of the rectangle.
bool x11MoveResizeClient(const std::string& displayName, uint32_t window, const DisplayRect& target, double slack,
                         double waitSeconds);

}  // namespace tarnwick
