#pragma once
// The display reads of the window layout keeper over the desktop's display
// configuration: a usable display's bounds, and the reference display.

#include <cstdint>
#include <optional>
#include <string>

#include "builtin/TarnWindowLayout.hpp"

namespace tarnwick {

class DisplayConfiguration;

// Nothing for 0, a display that is offline, inactive or mirrored, or one whose
// frame is not usable.
std::optional<TarnWindowLayout::Frame> windowLayoutDisplayBounds(DisplayConfiguration& displays, uint32_t display);
// The first active display other than `excluded` with an identity, built-in
// ones first (list order kept within each group); with `uuid`, only that one.
std::optional<TarnWindowLayout::Anchor> windowLayoutAnchor(DisplayConfiguration& displays, uint32_t excluded,
                                                           const std::optional<std::string>& uuid);

}  // namespace tarnwick
