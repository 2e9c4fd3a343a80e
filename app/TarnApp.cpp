#include "app/TarnApp.hpp"

#include "DisplayShared/LocalizationStore.hpp"
#include "app/FeatureFlags.hpp"
#include "app/TarnNotices.hpp"
#include "app/TarnUpdater.hpp"
#include "app/WindowRoute.hpp"
#include "ui/home/qt/PointerHomeHelpPort.hpp"
#include "ui/panel/HomeRequests.hpp"
#include "kit/MotionClock.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "platform/MainQueue.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {
std::string localizedText(const std::string& key, DisplaySenderLanguage language) {
    return LocalizationStore::shared().text(key, language);
}

// The order matters: the update wrapper runs from launch, the tray item and
// the notices come after the service, the launch automation and the feature
// flags' argument last. The design flag and the watch hot key come with their
// subsystems; the iMac drive lives with the service binding (app/DriveWiring).
TarnApp::TarnApp(std::vector<std::string> arguments, Parts parts)
    : arguments_(std::move(arguments)), parts_(std::move(parts)) {
    (void)TarnUpdater::shared();
    service.language.set(parts_.language);
    service.showMainWindow = [this] { showMainWindow(); };
    if (parts_.connectService) serviceLink_ = parts_.connectService(service);
    windows_ = parts_.makeWindows(*this);
    StatusItemController::Sources sources;
    sources.showsMenuBarIcon = &service.showsMenuBarIcon;
    sources.sessionPhases = &service.sessionPhases;
    sources.statusLine = &service.statusLine;
    sources.language = [this] { return language(); };
    sources.reduceMotion = parts_.reduceMotion ? parts_.reduceMotion : [] { return false; };
    sources.clock = parts_.clock;
    sources.text = [](const std::string& key, DisplaySenderLanguage lang) { return localizedText(key, lang); };
    sources.sessionActions = [this](PanelActions& actions, std::function<void()> openApp) {
        if (service.panelSessionActions) service.panelSessionActions(actions, std::move(openApp));
    };
    sources.phasesRefreshed = [this] {
        if (service.panelPhasesRefreshed) service.panelPhasesRefreshed();
    };
    statusController_ = std::make_unique<StatusItemController>(parts_.makeStatusItem(*this), std::move(sources));
    if (!parts_.sunrise.clock) parts_.sunrise.clock = parts_.clock;
    if (!parts_.sunrise.reduceMotion) parts_.sunrise.reduceMotion = parts_.reduceMotion;
    // No frame to draw: on this desktop there is then no app icon to animate.
    if (!parts_.sunrise.showFrame) parts_.sunrise.hasIcon = [] { return false; };
    sunrise_ = std::make_unique<DockSunrise>(parts_.sunrise);
    statusController_->activated = [this] { sunrise_->play(); };
    // A protected-video notice's Watch action starts watching on that session's iMac.
    if (parts_.notices)
        parts_.notices->start([this] { statusController_->showPanel(); },
                              [this](const std::string& session) {
                                  if (service.watchAction) service.watchAction(session, WatchAction::watch);
                              });
    if (service.handleLaunchArguments) service.handleLaunchArguments(arguments_);
    FeatureFlags::shared().applyLaunchArguments(arguments_);
    // Published tells before it stores: the windows and the tray redraw once
    // the new language is in place, on the next turn of the main queue.
    languageWatch_ = service.language.subscribe([this](const DisplaySenderLanguage&) {
        MainQueue::get()->async([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.expired()) return;
            windows_->retitle();
            statusController_->refresh();
        });
    });
}

TarnApp::~TarnApp() = default;

std::string TarnApp::text(const std::string& key) const { return localizedText(key, language()); }

void TarnApp::start() {
    statusController_->showMainWindow = [this] { showMainWindow(); };
    statusController_->showSettings = [this] { openSettings(""); };
    statusController_->quit = [this] { quit(); };
    statusController_->activate();
}

void TarnApp::showMainWindow() { windows_->showMain(); }
void TarnApp::openAbout() { windows_->showAbout(); }
void TarnApp::openDiagnostics() { windows_->showDiagnostics(); }
void TarnApp::openSettings(const std::string& tab) { windows_->showSettings(tab); }

void TarnApp::quit() {
    if (service.quitApp) {
        service.quitApp(2.0);
    } else {
        appLog().notice("quit asked with no service to stop: the app ends now");
        if (parts_.quitNow) parts_.quitNow();
    }
}

void TarnApp::handleHandedOverCommand(const std::vector<std::string>& arguments, AutomationReply reply) {
    if (service.handleHandedOverArguments) return service.handleHandedOverArguments(arguments, std::move(reply));
    if (reply) reply({true, "this copy carries out no commands yet"});
}

void TarnApp::handleOpenURL(const std::string& url, AutomationReply reply) {
    const auto answer = std::make_shared<AutomationAnswer>(std::move(reply));
    // The pointer-home help: the home window opens on the help for the
    // session the last pointer-home notice was about.
    if (url == kPointerHomeURL) {
        showMainWindow();
        const auto id = service.pointerHome ? service.pointerHome->notificationSessionID() : std::nullopt;
        if (service.homeRequests) service.homeRequests->post(HomeRequests::PointerHome{id});
        return answer->done("the pointer-home help opens");
    }
    const auto route = windowRouteFor(url);
    if (!route) {
        if (service.handleURL && service.handleURL(url, [answer](const AutomationOutcome& o) {
                o.refused ? answer->refused(o.line) : answer->done(o.line);
            }))
            return;
        appLog().notice("[url] nothing handles {}", url);
        return answer->refused("nothing handles " + url);
    }
    switch (route->kind) {
        case WindowRoute::Kind::main: showMainWindow(); return answer->done("the home window opens");
        case WindowRoute::Kind::panel: statusController_->showPanel(); return answer->done("the panel opens");
        case WindowRoute::Kind::about: openAbout(); return answer->done("the about window opens");
        case WindowRoute::Kind::settings: openSettings(route->settingsTab); return answer->done("the settings open");
        case WindowRoute::Kind::setup:
            if (route->closeSetup) {
                windows_->closeSetupAssistant();
                return answer->done("the setup walk closes");
            }
            if (route->setupStep && parts_.defaults) {
                parts_.defaults->set(kFirstRunStepKey, clampedSetupStep(*route->setupStep));
            }
            windows_->showSetupAssistant();
            return answer->done("the setup walk opens");
    }
}

}  // namespace tarnwick
