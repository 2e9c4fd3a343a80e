#pragma once
// The six states of the tray icon. The three calm ones (ready, connecting,
// live) show the mascot; the others show a state image, a picture of the
// iMac screen with a mark. Every state has its image, by name from the icon
// folder, else drawn (app/qt/MenuBarIconImage).

#include <optional>
#include <string>

namespace tarnwick {

enum class MenuBarIconState { ready = 1, connecting = 2, live = 3, attention = 4, halvane = 5, halvaneCare = 6 };
inline constexpr MenuBarIconState kMenuBarIconStates[] = {
    MenuBarIconState::ready,     MenuBarIconState::connecting, MenuBarIconState::live,
    MenuBarIconState::attention, MenuBarIconState::halvane,    MenuBarIconState::halvaneCare};

// None outside 1 to 6.
std::optional<MenuBarIconState> menuBarIconStateFromRaw(int raw);
bool drawsWick(MenuBarIconState state);
// The state image's name: "menubar-ready", "menubar-connecting-1" to "-3"
// (the frame held to 1 to 3), "menubar-live", "menubar-attention",
// "menubar-halvane", "menubar-halvane-care".
std::string menuBarIconImageName(MenuBarIconState state, int frame);

}  // namespace tarnwick
