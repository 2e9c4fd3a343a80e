#pragma once
// The shared X server's monitors in the display area's geometry. Only the X11
// backends' sources include this header.

#include "display/DisplayGeometry.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick::x11 {

inline DisplayRect monitorRect(const Monitor& m) {
    return {static_cast<double>(m.x), static_cast<double>(m.y), static_cast<double>(m.width),
            static_cast<double>(m.height)};
}

}  // namespace tarnwick::x11
