#pragma once
// The home window made from the app: its root reads the sessions through the
// seams and takes the request bus's requests; the setup walk and its window
// are reached through the routes the app's windows give (none: nothing opens,
// as for the automation's pictures). The back and forward items join a menu.

#include <functional>
#include <memory>

#include "DisplayShared/DisplaySenderLanguage.hpp"

class QMenu;

namespace tarnwick {

class HomeNavigator;
class HomeWindow;
class TarnApp;
class UserDefaults;

// Where the home window's set-up requests lead.
struct HomeSetupRoutes {
    // The first-run walk, as the walk entries decide it.
    std::function<void()> openFirstRun;
    // The guide at its stored step; true when it waits for a stream to end.
    std::function<bool()> openGuide;
    // The setup window on its screen step, for no iMac and with no plan.
    std::function<void()> openPermissions;
    std::function<void()> closeSetup;
};

HomeWindow* makeHomeWindow(TarnApp& app, UserDefaults& defaults, std::shared_ptr<HomeNavigator> navigator,
                           HomeSetupRoutes setup = {});
void addHistoryItems(QMenu& menu, HomeWindow& home, DisplaySenderLanguage language);

}  // namespace tarnwick
