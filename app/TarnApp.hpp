#pragma once
// The app object: made once after the launch steps, it owns the app-long
// objects in their start-up order (the update wrapper, the tray item with its
// controller, the notices), routes every URL the app receives, and offers the
// window actions others reach through it. The windows sit behind AppWindows.
//
// What the app needs of the sender service comes through `ServiceSeams` (the
// interface language, whether the tray item shows, the sessions' phases, the
// automation and the quit), which the composition root fills from the service
// it makes (Parts::connectService). Main thread only.

#include <filesystem>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "app/DockSunrise.hpp"
#include "app/StatusItemController.hpp"
#include "input/watch/WatchCommands.hpp"
#include "platform/NotificationCentre.hpp"
#include "platform/Published.hpp"
#include "service/AutomationReply.hpp"
#include "ui/home/DrivePageFeed.hpp"
#include "ui/home/HomeDisplayPage.hpp"
#include "ui/home/HomeKeyboardPage.hpp"
#include "ui/home/CameraPageContent.hpp"
#include "ui/home/HomeConnectionFeed.hpp"
#include "ui/home/HomeRoot.hpp"
#include "ui/home/HomeServiceActions.hpp"
#include "ui/home/HomeSessionLine.hpp"
#include "ui/home/HomeSoundPage.hpp"
#include "ui/panel/PanelModel.hpp"
#include "ui/settings/SettingsPaneSource.hpp"

namespace tarnwick {

class IMacSightingBrowser;

class DisplaySenderSession;
enum class HelpAction;
struct DiagnosticsPageFacts;
struct HealthSample;
struct HelpMenuItem;

// One line of the menu panel's list.
struct PanelRowLine {
    std::string title;
    std::string statusLine;
    std::string cableHelp;  // the cable guide's help, when the session has a cable issue
    bool operator==(const PanelRowLine&) const = default;
};

class MotionClock;
struct PanelWatchPort;
struct PointerHomeHelpPort;
struct SetupAssistantHooks;
struct SetupExtrasHooks;
struct SetupTrackpadLiveSources;
struct SetupVPNTexts;
class SetupWalkEntries;
class SetupWindowController;
class TarnNotices;
class UserDefaults;
class WickGarden;

// The app's windows: each call opens the window, or brings the open one forward.
class AppWindows {
public:
    virtual ~AppWindows() = default;
    virtual void showMain() = 0;
    virtual void showAbout() = 0;
    virtual void showDiagnostics() = 0;
    virtual void showSettings(const std::string& tab) = 0;
    virtual void showSetupAssistant() = 0;
    virtual void closeSetupAssistant() = 0;
    // Follow a change of the interface language.
    virtual void retitle() = 0;
};

struct ServiceSeams {
    // The interface language; the app's windows and the tray follow it.
    Published<DisplaySenderLanguage> language{DisplaySenderLanguage::english};
    // On at every launch; not kept.
    Published<bool> showsMenuBarIcon{true};
    // Every session's panel phase.
    Published<std::vector<PanelPhase>> sessionPhases;
    // The latest session status line ("192.0.2.1: Connection failed: …").
    Published<std::string> statusLine;
    // The display numbers of the virtual displays the sessions stream.
    Published<std::set<uint32_t>> streamedDisplays;
    // Counts the service's announced changes (an iMac added, forgotten or cleared).
    Published<uint64_t> serviceChanges{0};
    // The word of the garden's stage ("seed", "wick", …) that the about window names.
    Published<std::string> gardenStageWord{std::string("seed")};
    // The app's garden, which the about window's garden view shows.
    std::weak_ptr<WickGarden> garden;
    // Performs the automation a URL names, answering `reply` (when set) with
    // what it came to; false when nothing handled it (nothing is answered).
    std::function<bool(const std::string& url, AutomationReply reply)> handleURL;
    // Runs the launch arguments' automation.
    std::function<void(const std::vector<std::string>& arguments)> handleLaunchArguments;
    // Runs the command another copy handed over (its launch arguments) and answers what it came to.
    std::function<void(const std::vector<std::string>& arguments, AutomationReply reply)> handleHandedOverArguments;
    // Stops the sessions and ends the app within `limitSeconds`.
    std::function<void(double limitSeconds)> quitApp;
    // ---- the Help menu
    // Its items as they stand now (none: the items without sessions), and the
    // action of an item the windows do not run themselves.
    std::function<std::vector<HelpMenuItem>()> helpItems;
    std::function<void(HelpAction)> runHelpAction;
    // ---- the menu panel
    // Each session's row as the panel lists it: its title and status line.
    Published<std::vector<PanelRowLine>> panelRows;
    // Fills the panel's session actions, given the tray's "open the app".
    std::function<void(PanelActions&, std::function<void()> openApp)> panelSessionActions;
    // The tray read the phases again: the stream clock follows.
    std::function<void()> panelPhasesRefreshed;
    // The cable guide's help for a session's cable issue; empty without one.
    std::function<std::string(const DisplaySenderSession&)> panelCableHelp;
    // ---- the home window
    // The sessions as its navigation reads them and its words for each;
    // the service's overall status; the request bus the panel posts to.
    std::function<std::vector<HomeRootSession>()> homeSessions;
    std::function<std::vector<HomeSessionLine>()> homeLines;
    std::function<std::string()> homeOverallStatus;
    // The session a home number stands for (none: gone), and the drive page
    // of its iMac (none: no drive).
    std::function<std::shared_ptr<DisplaySenderSession>(HomeSessionId)> homeSession;
    std::function<std::optional<DrivePageFeed>(HomeSessionId)> homeDrivePage;
    // Opens the drive's folders setup window for an iMac key (the app's windows).
    std::function<void(const std::string& imacKey)> openDriveFoldersSetup;
    // The display page of its iMac (none: the session has gone).
    std::function<std::optional<HomeDisplayPageFeed>(HomeSessionId)> homeDisplayPage;
    // The camera page of its iMac (none: the session has gone).
    std::function<std::optional<HomeCameraPageFeed>(HomeSessionId)> homeCameraPage;
    // The sound page of its iMac (none: the session has gone).
    std::function<std::optional<HomeSoundPageFeed>(HomeSessionId)> homeSoundPage;
    // The empty state's cable help, and its looking for iMacs while shown.
    std::function<void()> homeOpenCableHelp;
    std::function<void(bool shown)> homeLookForIMacs;
    // The iMacs around, looked for by the setup walk and the empty state.
    std::shared_ptr<IMacSightingBrowser> iMacSightings;
    // The keyboard page of its iMac (none: the session has gone).
    std::function<std::optional<HomeKeyboardPageFeed>(HomeSessionId)> homeKeyboardPage;
    // The connection page of its iMac (none: the session is gone).
    std::function<std::optional<HomeConnectionFeed>(HomeSessionId)> homeConnectionPage;
    // The ids of the set-up checks that ask for attention, for the session with that key.
    std::function<std::vector<std::string>(const std::string& key)> homeAttentionChecks;
    std::shared_ptr<HomeRequests> homeRequests;
    HomeServiceActions homeActions;
    // ---- the setup walk: its hooks on the service for the iMac with that key
    // (none: the first session's; no function: a walk without a service)
    std::function<SetupAssistantHooks(const std::optional<std::string>& imacKey)> setupWalkHooks;
    // The VPN in use as the walk's cable page names it.
    std::function<SetupVPNTexts()> setupVPNTexts;
    // Calls back after each change of the cable the walk reads (none: never).
    std::function<Subscription(std::function<void()> changed)> setupWatchCable;
    // The extras' hooks for the iMac with that key (none: the first session's).
    std::function<SetupExtrasHooks(const std::optional<std::string>& imacKey)> setupExtrasHooks;
    // The walk window was put away: the walk stops looking for iMacs and the
    // pair-agains it asked for end.
    std::function<void()> setupWalkClosed;
    // Only the walk's looking for iMacs ends (a picture of the walk drawn
    // without a walk on screen).
    std::function<void()> setupWalkStopsLooking;
    // The walk page's display mode ("Extend", "Mirror", "iMac only") was chosen
    // for the iMac with that key (none: the first session's): remembered and
    // applied to that session; a relaunch with the same arguments.
    std::function<void(const std::optional<std::string>& key, const std::string& arrangement)> setupDisplayModeChosen;
    std::function<void()> setupRelaunch;
    // The cable page's VPN button: the VPN's own settings, else the network settings.
    std::function<void()> setupOpenVPNSettings;
    // What the walk's pointer-home offer and its trackpad page read for the
    // walk's session (none: no offer).
    std::function<SetupTrackpadLiveSources(const std::optional<std::string>& imacKey)> setupTrackpadSources;
    // Set by the windows: the entries' look on the notices' evaluation; the walk
    // shown (or brought forward) for a pairing code of the iMac with that key,
    // and whether it is on screen.
    std::function<void()> setupWalkTick;
    std::function<void(const std::string& imacKey)> showSetupWalk;
    std::function<bool()> setupWalkVisible;
    // Set by the windows: the key of the iMac the walk on screen acts for
    // (none: no walk on screen, or no iMac).
    std::function<std::optional<std::string>()> setupWalkShownFor;
    // The key of the iMac a walk opened for `imacKey` acts for (none given:
    // the first session's; none answered: no session).
    std::function<std::optional<std::string>(const std::optional<std::string>& imacKey)> setupWalkIMacOf;
    // Wires the walk entries' World to the service, opening through the windows.
    std::function<void(SetupWalkEntries&, std::weak_ptr<SetupWindowController>)> wireSetupWalkWorld;
    // Set by the windows: the key of an iMac whose setup is unfinished, its
    // name (empty when it has none), and the setup guide for a key (none: the
    // entries' own choice).
    std::function<std::optional<std::string>()> setupUnfinishedKey;
    std::function<std::optional<std::string>()> setupUnfinishedName;
    std::function<void(const std::optional<std::string>& key)> openSetupGuide;
    // Pair Again on an iMac's connection page: the walk opens at pairing for
    // that iMac (its pairing record id), whatever other iMacs stream.
    std::function<void(const std::string& key)> openSetupAtPairing;
    // The panel's rows as they stand now, every text in `language`.
    std::function<std::vector<PanelSession>(DisplaySenderLanguage language)> panelSessions;
    // The missing screen recording permission, worded for the panel; asked
    // when the panel appears and every fifth second.
    std::function<std::optional<PanelPermissionIssue>(DisplaySenderLanguage language)> panelPermissionIssue;
    // ---- the diagnostics window: the shown session's figures, the health log's latest samples
    std::function<std::optional<DiagnosticsPageFacts>()> diagnosticsFacts;
    std::function<void(std::function<void(std::vector<HealthSample>)> done)> healthSamples;
    // Set by the windows: draws the app's windows into the folder (the automation's snapshot).
    std::function<void(const std::filesystem::path& folder)> writeWindowSnapshots;
    // ---- watching on the iMac (none: nothing watches): what the panel reads,
    // and the watch commands by session id and action word.
    std::shared_ptr<PanelWatchPort> panelWatch;
    std::function<void(const std::string& sessionID, const std::string& action)> watchPerform;
    // A session's watch for the home window's toolbar (none: the feature is off), and its commands.
    std::function<std::optional<WatchViewModel>(const std::string& sessionID)> watchModel;
    std::function<void(const std::string& sessionID, WatchAction action)> watchAction;
    // ---- the settings window: the preferences its panes show and change
    SettingsPaneSource settingsPanes;
    // ---- the pointer-home nudge's help (none: no nudge), and the app's
    // main window brought forward (set by the app)
    std::shared_ptr<PointerHomeHelpPort> pointerHome;
    std::function<void()> showMainWindow;
};

class TarnApp {
public:
    struct Parts {
        std::shared_ptr<UserDefaults> defaults;
        // The interface language until the service tells another.
        DisplaySenderLanguage language = DisplaySenderLanguage::english;
        std::function<std::unique_ptr<AppWindows>(TarnApp&)> makeWindows;
        std::function<std::unique_ptr<StatusItemPort>(TarnApp&)> makeStatusItem;
        std::shared_ptr<MotionClock> clock;
        std::function<bool()> reduceMotion;
        // The notices' open-panel hook is set at start; absent in tests.
        std::shared_ptr<TarnNotices> notices;
        // The window icon's sunrise at the tray item's first activation;
        // nothing plays without `showFrame`.
        DockSunrise::Ports sunrise;
        // Ends the event loop (a quit with no service to stop).
        std::function<void()> quitNow;
        // Makes the sender service and fills the seams from it, after the
        // update wrapper and before the tray item; what it returns is kept
        // until the app object ends. Absent in tests and under a test host.
        std::function<std::shared_ptr<void>(ServiceSeams&)> connectService;
    };

    TarnApp(std::vector<std::string> arguments, Parts parts);
    ~TarnApp();
    TarnApp(const TarnApp&) = delete;
    TarnApp& operator=(const TarnApp&) = delete;

    // The main window's start task: the tray item learns how to bring the
    // main window forward and is activated (once).
    void start();

    // Every URL the app receives (launch arguments and other copies' hand-over);
    // `reply`, when set, hears once what it came to.
    void handleOpenURL(const std::string& url, AutomationReply reply = {});
    // A connect or disconnect given to another copy, which waits for `reply`.
    void handleHandedOverCommand(const std::vector<std::string>& arguments, AutomationReply reply = {});

    void showMainWindow();
    void openAbout();
    void openDiagnostics();
    void openSettings(const std::string& tab = {});
    // Asks the service to quit, with a limit of 2 seconds.
    void quit();

    DisplaySenderLanguage language() const { return service.language.get(); }
    bool reduceMotion() const { return parts_.reduceMotion && parts_.reduceMotion(); }
    // A localised text in the interface language.
    std::string text(const std::string& key) const;

    ServiceSeams service;
    // The app's notification centre (the walk's completion goes out there).
    std::shared_ptr<NotificationCentre> notifications = NotificationCentre::make();
    StatusItemController& statusController() { return *statusController_; }
    AppWindows& windows() { return *windows_; }
    DockSunrise& sunrise() { return *sunrise_; }
    const std::vector<std::string>& arguments() const { return arguments_; }

    static constexpr const char* kFirstRunStepKey = "app.tarnwick.preferences.firstRunStep";

private:
    std::vector<std::string> arguments_;
    Parts parts_;
    std::shared_ptr<void> serviceLink_;  // ends before `service`
    std::unique_ptr<AppWindows> windows_;
    std::unique_ptr<StatusItemController> statusController_;
    std::unique_ptr<DockSunrise> sunrise_;
    Subscription languageWatch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The text of `key` in `language` from the shared localisation store.
std::string localizedText(const std::string& key, DisplaySenderLanguage language);

}  // namespace tarnwick
