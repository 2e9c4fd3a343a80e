#pragma once
// Which of this computer's displays a window's screen is, in the display
// numbers the sessions' virtual displays carry: the online display whose
// desktop rectangle is the screen's own. A window on one of the sessions'
// virtual displays is a streamed window (it keeps still on the receiver).

#include <cstdint>
#include <optional>

#include "display/DisplayGeometry.hpp"

namespace tarnwick {

class DisplayConfiguration;

// The online display with exactly this rectangle (root pixels); none when no
// display (or more than one) has it.
std::optional<uint32_t> displayAtRect(const DisplayRect& screen, DisplayConfiguration& displays);

}  // namespace tarnwick
