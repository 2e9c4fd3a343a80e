#pragma once
// Which application windows the tiles caught late fell in: the text of the
// ten-second missed-change report. The desktop is seen through two closures
// (display bounds, window list), so tests pass their own.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "display/DisplayGeometry.hpp"

namespace tarnwick {

// One on-screen window: its bounds in points and the name of the application
// that owns it (empty when the window server names none).
struct OwnedWindow {
    DisplayRect bounds;
    std::optional<std::string> owner;
};

struct LateCatchDesktop {
    // The display's bounds in points; none when the display has gone.
    std::function<std::optional<DisplayRect>(uint32_t displayID)> displayBounds;
    // On-screen windows without desktop elements, front to back.
    std::function<std::vector<OwnedWindow>()> windows;
};

// "Owner total (at x,y)" for the five owners with the most late catches, or
// "display gone". `lateAt` maps tile index to catches.
std::string describeLateCatches(const std::map<int, int>& lateAt, int cols, int tile, int width, uint32_t displayID,
                                const LateCatchDesktop& desktop);

}  // namespace tarnwick
