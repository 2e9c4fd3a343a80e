#pragma once
// The late-catch report's desktop on Linux: the X display's window list (front
// to back), each window named after the process that owns it.

#include <cstdint>
#include <optional>
#include <string>

#include "pipeline/LateCatchReport.hpp"

namespace tarnwick {

// The short name of a running process (its /proc comm), none when it is gone.
std::optional<std::string> processName(int32_t pid);

// Windows of the X display `displayName` ("" for $DISPLAY); the display bounds
// come from the caller (the session's display configuration).
LateCatchDesktop x11LateCatchDesktop(std::string displayName,
                                     std::function<std::optional<DisplayRect>(uint32_t)> displayBounds);

}  // namespace tarnwick
