#pragma once
// Releases a mouse button on this computer's display, as if the person let it
// go: the button-up that ends a press injected for the iMac's pointer.

#include <string>

namespace tarnwick {

// 0 the left (primary) button, 1 the right (secondary) one, 2 the middle one;
// `displayName` as for xcb (empty: $DISPLAY). False when the button is not
// one of those or the display cannot be reached.
bool releaseMouseButton(const std::string& displayName, int button);

}  // namespace tarnwick
