#pragma once
// The menus of the home window's menu bar, in their order: the keys of their
// titles. Each title carries its mnemonic ("&Help": Alt+H opens the menu), in
// every language's table, and no two titles of one language share one.

#include <array>

namespace tarnwick {

inline constexpr std::array<const char*, 2> kMenuBarTitleKeys{"sender.menu.app", "sender.menu.help"};

}  // namespace tarnwick
