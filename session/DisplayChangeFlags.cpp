/*
 * Compares two snapshots of the display arrangement and describes the difference as one set of
 * flags for each changed display, and can spell such a set out as text. Displays are matched by
 * id, so one that returns under a new id shows up as a removal and an addition. Mirroring is not
 * read from the displays but inferred from two of them covering the same rectangle.
 */
#include "session/DisplayChangeFlags.hpp"

#include <algorithm>

namespace tarnwick {

namespace {

struct FlagName {
    DisplayChangeFlag flag;
    const char* name;
};

// The order here is the order of the names in the text.
constexpr FlagName kFlagNames[] = {
    {DisplayChangeFlag::add, "add"},
    {DisplayChangeFlag::remove, "remove"},
    {DisplayChangeFlag::enabled, "enabled"},
    {DisplayChangeFlag::disabled, "disabled"},
    {DisplayChangeFlag::mirror, "mirror"},
    {DisplayChangeFlag::unMirror, "unMirror"},
    {DisplayChangeFlag::moved, "moved"},
    {DisplayChangeFlag::setMain, "setMain"},
    {DisplayChangeFlag::setMode, "setMode"},
    {DisplayChangeFlag::beginConfiguration, "beginConfiguration"},
    {DisplayChangeFlag::desktopShapeChanged, "desktopShapeChanged"},
};

// The pointer refers into the caller's vector and holds only while that vector is unchanged; null
// means the id is absent.
const ArrangedDisplay* find(const std::vector<ArrangedDisplay>& displays, uint32_t id) {
    auto it = std::find_if(displays.begin(), displays.end(), [id](const ArrangedDisplay& d) { return d.id == id; });
    return it == displays.end() ? nullptr : &*it;
}

bool sameRect(const ArrangedDisplay& a, const ArrangedDisplay& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The id test keeps a display from counting as its own mirror.
bool mirrored(const std::vector<ArrangedDisplay>& displays, const ArrangedDisplay& display) {
    return std::any_of(displays.begin(), displays.end(),
                       [&](const ArrangedDisplay& d) { return d.id != display.id && sameRect(d, display); });
}

}  // namespace

std::string displayChangeFlagNames(uint32_t flags) {
    std::string names;
    for (const auto& [flag, name] : kFlagNames) {
        const auto bits = static_cast<uint32_t>(flag);
        // Every bit of a flag must be set for its name to appear. Bits outside the table are
        // passed over, so a value made only of those reads as "none".
        if ((flags & bits) != bits) continue;
        if (!names.empty()) names += "|";
        names += name;
    }
    return names.empty() ? "none" : names;
}

std::vector<std::pair<uint32_t, uint32_t>> displayChanges(const std::vector<ArrangedDisplay>& before,
                                                          const std::vector<ArrangedDisplay>& after) {
    std::vector<std::pair<uint32_t, uint32_t>> changes;
    // Present displays are reported first, in their new order, and removed ones follow in their
    // old order.
    for (const auto& now : after) {
        const ArrangedDisplay* was = find(before, now.id);
        uint32_t flags = 0;
        if (!was) {
            flags = DisplayChangeFlag::add | DisplayChangeFlag::enabled;
            if (now.main) flags = flags | DisplayChangeFlag::setMain;
            if (mirrored(after, now)) flags = flags | DisplayChangeFlag::mirror;
        } else {
            if (was->x != now.x || was->y != now.y) flags = flags | DisplayChangeFlag::moved;
            if (was->width != now.width || was->height != now.height) flags = flags | DisplayChangeFlag::setMode;
            // Only the display that becomes main is flagged; the one that loses the role gets
            // nothing for it.
            if (now.main && !was->main) flags = flags | DisplayChangeFlag::setMain;
            // Each side is judged within its own snapshot, so a display that did not change itself
            // gets mirror when another moves onto its rectangle, and unMirror when that one
            // leaves.
            const bool mirroredBefore = mirrored(before, *was), mirroredNow = mirrored(after, now);
            if (mirroredNow && !mirroredBefore) flags = flags | DisplayChangeFlag::mirror;
            if (!mirroredNow && mirroredBefore) flags = flags | DisplayChangeFlag::unMirror;
        }
        // Becoming main is not a change of shape, so that alone reports just setMain. A move from
        // 0, 0 to 1920, 0 at the same size reports moved and desktopShapeChanged.
        const uint32_t shape = DisplayChangeFlag::add | DisplayChangeFlag::moved | DisplayChangeFlag::setMode |
                               DisplayChangeFlag::mirror | DisplayChangeFlag::unMirror;
        if (flags & shape) flags = flags | DisplayChangeFlag::desktopShapeChanged;
        if (flags != 0) changes.emplace_back(now.id, flags);
    }
    for (const auto& was : before) {
        if (!find(after, was.id))
            changes.emplace_back(was.id, DisplayChangeFlag::remove | DisplayChangeFlag::disabled |
                                             DisplayChangeFlag::desktopShapeChanged);
    }
    return changes;
}

}  // namespace tarnwick
