#pragma once
// The home window's root: the selection in force, what the detail pane
// shows, the back and forward history, and the requests other parts of the
// app post for the window (through the navigator's pending selection and the
// request bus). One per home window; the navigator and the bus are the
// app's. The widgets call in and redraw on `changed`. Main queue only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/home/HomeHistory.hpp"
#include "ui/home/HomeNavigation.hpp"
#include "ui/panel/HomeRequests.hpp"

namespace tarnwick {

// One session of the service's list as the root reads it.
struct HomeRootSession {
    HomeSessionFacts facts;
    bool streaming = false;
    bool receiverMaster = false;  // its input control role is receiverMaster
    std::string key;              // the session's UUID text, as requests name it
};

struct HomeRootPorts {
    std::function<std::vector<HomeRootSession>()> sessions;
    std::function<bool()> firstRunDone;
    std::function<void()> setFirstRunDone;
    // The setup walk from the start (stand-in until the walk comes).
    std::function<void()> openFirstRun;
    // The guide at its stored step; true when it is held while a stream runs.
    std::function<bool()> openGuide;
    // "app.tarnwick.preferences.firstRunStep" to the screen step, then the setup window.
    std::function<void()> openPermissions;
    std::function<void()> openAbout;
    std::function<void()> closeSetup;
    // Help for bringing the pointer home (stand-in until it comes).
    std::function<void()> openPointerHomeHelp;
    // The ids of the set-up checks of a session that ask for attention.
    std::function<std::vector<std::string>(const std::string& key)> attentionChecks;
    // A privacy pane of this computer by the check that names it.
    std::function<void(const std::string& checkId)> openPrivacyPane;
};

class HomeRoot {
public:
    HomeRoot(std::shared_ptr<HomeNavigator> navigator, std::shared_ptr<HomeRequests> requests, HomeRootPorts ports);

    std::optional<HomeSelection> currentSelection() const;
    HomeDestination destination() const;
    const HomeHistory& history() const { return history_; }
    HomeNavigator& navigator() { return *navigator_; }
    HomeRequests& requests() { return *requests_; }
    // The service's sessions as the ports read them now.
    std::vector<HomeRootSession> sessions() const {
        return ports_.sessions ? ports_.sessions() : std::vector<HomeRootSession>{};
    }
    // The set-up checks of a session that ask for attention.
    std::vector<std::string> attentionChecks(const std::string& key) const {
        return ports_.attentionChecks ? ports_.attentionChecks(key) : std::vector<std::string>{};
    }

    // The window was shown: the first-run check, the first record, and what
    // was asked for before the window was there.
    void shown();
    // The person chose a row.
    void select(const std::optional<HomeSelection>& selection);
    // The service's sessions or their states changed.
    void sessionsChanged();
    // Carries out the navigator's pending selection and the bus's request, each once.
    void takePending();
    void takeRequest();
    // The sidebar's set-up check link.
    void openSetupCheck();

    void setSheetUp(bool up);
    bool sheetUp() const { return sheetUp_; }
    HomeHistoryActions historyActions();
    void go(HomeHistory::Direction direction);

    // Told after every change of what is shown.
    std::function<void()> changed;

private:
    HomeHistory::Resolver resolver(const std::vector<HomeRootSession>& sessions) const;
    void store(const std::optional<HomeSelection>& selection);
    void destinationMaybeChanged();
    std::optional<HomeRootSession> find(const std::string& key) const;
    void handle(const HomeRequests::Request& request);
    void notify();

    std::shared_ptr<HomeNavigator> navigator_;
    std::shared_ptr<HomeRequests> requests_;
    HomeRootPorts ports_;
    std::optional<HomeSelection> selection_;
    HomeHistory history_;
    bool sheetUp_ = false;
    std::optional<HomeDestination> lastDestination_;
    std::vector<std::pair<HomeSessionId, bool>> presences_;
};

}  // namespace tarnwick
