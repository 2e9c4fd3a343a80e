/*
 * Converts a tray icon state from a stored number, with a range check, and into the name of the
 * image to show for it.
 */
#include "app/MenuBarIconState.hpp"

#include <algorithm>

namespace tarnwick {

std::optional<MenuBarIconState> menuBarIconStateFromRaw(int raw) {
    // The cast below accepts any int, so this check keeps out values that are no enumerator, such
    // as 0 or 7.
    if (raw < 1 || raw > 6) return std::nullopt;
    return static_cast<MenuBarIconState>(raw);
}

bool drawsWick(MenuBarIconState state) {
    return state == MenuBarIconState::ready || state == MenuBarIconState::connecting || state == MenuBarIconState::live;
}

std::string menuBarIconImageName(MenuBarIconState state, int frame) {
    switch (state) {
        case MenuBarIconState::ready: return "menubar-ready";
        // A frame of 0 gives "-1" and a frame of 9 gives "-3".
        case MenuBarIconState::connecting: return "menubar-connecting-" + std::to_string(std::clamp(frame, 1, 3));
        case MenuBarIconState::live: return "menubar-live";
        case MenuBarIconState::attention: return "menubar-attention";
        case MenuBarIconState::halvane: return "menubar-halvane";
        case MenuBarIconState::halvaneCare: return "menubar-halvane-care";
    }
    return "menubar-ready";
}

}  // namespace tarnwick
