#pragma once
// The home window made from the app: its root reads the sessions through the
// seams and takes the request bus's requests; the setup walk, the setup
// window, the pointer-home help and the set-up check list answer "nothing"
// until their own work comes. The back and forward items join a menu.

#include <memory>

#include "DisplayShared/DisplaySenderLanguage.hpp"

class QMenu;

namespace tarnwick {

class HomeNavigator;
class HomeWindow;
class TarnApp;
class UserDefaults;

HomeWindow* makeHomeWindow(TarnApp& app, UserDefaults& defaults, std::shared_ptr<HomeNavigator> navigator);
void addHistoryItems(QMenu& menu, HomeWindow& home, DisplaySenderLanguage language);

}  // namespace tarnwick
