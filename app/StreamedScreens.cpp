#include "app/StreamedScreens.hpp"

#include "display/DisplayConfiguration.hpp"

namespace tarnwick {

std::optional<uint32_t> displayAtRect(const DisplayRect& screen, DisplayConfiguration& displays) {
    std::optional<uint32_t> found;
    for (DisplayID id : displays.onlineDisplayIDs()) {
        if (displays.bounds(id) != screen) continue;
        if (found) return std::nullopt;  // mirrored displays share the rectangle: neither is named
        found = id;
    }
    return found;
}

}  // namespace tarnwick
