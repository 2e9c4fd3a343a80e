#pragma once
// The Help menu on Qt: the Help commands' items as menu actions, rebuilt each
// time the menu opens so that titles follow the language, enabled states
// follow the sessions and the send-report item follows its setting; a
// separator item becomes a menu separator. An action runs through `run`.

#include <functional>
#include <vector>

#include "app/HelpCommands.hpp"

class QMenu;

namespace tarnwick {

struct HelpMenuSource {
    std::function<std::vector<HelpMenuItem>()> content;
    std::function<void(HelpAction)> run;
};

// Fills `menu` now and again whenever it is about to show.
void attachHelpMenu(QMenu& menu, HelpMenuSource source);
// Replaces the menu's actions with `items` (exposed for the window's refresh).
void fillHelpMenu(QMenu& menu, const std::vector<HelpMenuItem>& items, const std::function<void(HelpAction)>& run);

}  // namespace tarnwick
