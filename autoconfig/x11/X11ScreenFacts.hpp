#pragma once
// The active screens of an X server through RandR: each output that drives a
// CRTC, in the server's order, with its highest mode refresh. RandR has no
// built-in flag: an output named eDP…, LVDS… or DSI… is the built-in panel.

#include <optional>
#include <string>
#include <vector>

#include "autoconfig/MacCapability.hpp"

namespace tarnwick {

// Nothing when the server cannot be reached (no $DISPLAY, no RandR).
std::vector<ScreenFact> x11ScreenFacts(const std::optional<std::string>& displayName = std::nullopt);
bool isBuiltInOutputName(const std::string& outputName);

}  // namespace tarnwick
