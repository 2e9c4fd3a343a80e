/*
 * Turns the display configuration into the two answers the layout code needs: the frame of a
 * display fit for use, and a reference display with an identity that can be asked for again later.
 */
#include "builtin/WindowLayoutDisplays.hpp"

#include <algorithm>
#include <vector>

#include "display/DisplayConfiguration.hpp"

namespace tarnwick {

namespace {

TarnWindowLayout::Frame frameOf(const DisplayRect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

std::optional<TarnWindowLayout::Frame> windowLayoutDisplayBounds(DisplayConfiguration& displays, uint32_t display) {
    if (display == 0 || !displays.isOnline(display) || !displays.isActive(display) || displays.isInMirrorSet(display))
        return std::nullopt;
    const auto frame = frameOf(displays.bounds(display));
    if (!frame.isUsable()) return std::nullopt;
    return frame;
}

std::optional<TarnWindowLayout::Anchor> windowLayoutAnchor(DisplayConfiguration& displays, uint32_t excluded,
                                                           const std::optional<std::string>& uuid) {
    std::vector<DisplayID> candidates;
    for (DisplayID id : displays.onlineDisplayIDs())
        if (id != excluded && displays.isActive(id)) candidates.push_back(id);
    // Stable, so the list order survives within each group: 5, 2, 7 with 2 built in becomes 2, 5,
    // 7.
    std::stable_partition(candidates.begin(), candidates.end(), [&](DisplayID id) { return displays.isBuiltin(id); });
    for (DisplayID id : candidates) {
        auto text = displays.uuidString(id);
        // A display without an identity is passed over, because a later call could not ask for it
        // by uuid.
        if (!text) continue;
        if (uuid && *text != *uuid) continue;
        return TarnWindowLayout::Anchor{*text, frameOf(displays.bounds(id))};
    }
    return std::nullopt;
}

}  // namespace tarnwick
