/*
 * Builds the functions through which the settings panes read and change the service. Those that
 * need the service hold it weakly and lock it on each call, so the panes do not keep it alive and
 * get fallback answers once it is gone; the update functions go to the shared updater instead. A
 * switch reads a published preference and changes it through the service's setter, except for the
 * menu bar icon, which is set directly. watchService is the way back: it runs one callback when
 * something it watches changes.
 */
#include "app/SettingsWindowWiring.hpp"

#include "app/TarnApp.hpp"
#include "app/TarnUpdater.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "ui/settings/SettingsPaneSource.hpp"

namespace tarnwick {

namespace {

using Weak = std::weak_ptr<DisplaySenderService>;

// A preference's value and setter; nothing once the service is gone.
SettingsSwitchSource switchOf(const Weak& weak, Published<bool> ServicePreferences::*field,
                              void (DisplaySenderService::*setter)(bool)) {
    // The two member pointers must name the same preference: a mismatched pair would still
    // compile, and would show one setting while changing another.
    SettingsSwitchSource s;
    s.isOn = [weak, field] {
        auto service = weak.lock();
        return service && (service->preferences.*field).get();
    };
    s.set = [weak, setter](bool on) {
        if (auto service = weak.lock()) (service.get()->*setter)(on);
    };
    return s;
}

// Every change of what the panes show: the preferences, the language, the
// sessions and each session's Halvane report (watched again when the list changes).
Subscription watchService(const Weak& weak, std::function<void()> changed) {
    auto service = weak.lock();
    if (!service) return {};
    auto watches = std::make_shared<SubscriptionSet>();
    // Kept apart from `watches` because these are replaced whenever the session list changes,
    // while the others last as long as the token.
    auto perSession = std::make_shared<SubscriptionSet>();
    auto signal = [changed](const auto&) { changed(); };
    ServicePreferences& p = service->preferences;
    for (Published<bool>* flag : {&p.openAtLogin, &p.showsMenuBarIcon, &p.autoConnectOnCable, &p.preventDisplaySleep,
                                  &p.autoRestartOnWake, &p.verboseDisplayLogging})
        watches->add(flag->subscribe(signal));
    watches->add(p.language.subscribe(signal));
    auto watchSessions = [perSession, changed](const DisplaySenderService::SessionList& sessions) {
        // Clearing first keeps the watches from piling up: going from two sessions to three leaves
        // six, two for each, not ten.
        perSession->clear();
        for (const auto& session : sessions) {
            perSession->add(session->receiver.receiverHasHalvane.subscribe([changed](const bool&) { changed(); }));
            perSession->add(session->receiver.receiverHalvaneVersion.subscribe(
                [changed](const std::optional<std::string>&) { changed(); }));
        }
    };
    watchSessions(service->sessions.get());
    watches->add(service->sessions.subscribe([watchSessions, changed](const DisplaySenderService::SessionList& sessions) {
        // The new list comes from the argument, and its sessions are watched before `changed`
        // runs.
        watchSessions(sessions);
        changed();
    }));
    // The token holds both sets, and ending it clears both, so the sessions' reports stop calling
    // `changed` too.
    return Subscription([watches, perSession] {
        watches->clear();
        perSession->clear();
    });
}

}  // namespace

SettingsPaneSource settingsPaneSource(const std::shared_ptr<DisplaySenderService>& service) {
    Weak weak = service;
    SettingsPaneSource source;
    source.language = [weak] {
        auto s = weak.lock();
        return s ? s->preferences.language.get() : DisplaySenderLanguage::english;
    };
    source.openAtLogin = switchOf(weak, &ServicePreferences::openAtLogin, &DisplaySenderService::setOpenAtLogin);
    // Not kept: the icon is back at every launch.
    source.showsMenuBarIcon.isOn = [weak] {
        auto s = weak.lock();
        // Unlike the other switches, this one reads as on when the service is gone.
        return !s || s->preferences.showsMenuBarIcon.get();
    };
    source.showsMenuBarIcon.set = [weak](bool on) {
        if (auto s = weak.lock()) s->preferences.showsMenuBarIcon.set(on);
    };
    source.autoConnectOnCable =
        switchOf(weak, &ServicePreferences::autoConnectOnCable, &DisplaySenderService::setAutoConnectOnCable);
    source.preventDisplaySleep =
        switchOf(weak, &ServicePreferences::preventDisplaySleep, &DisplaySenderService::setPreventDisplaySleep);
    source.autoRestartOnWake =
        switchOf(weak, &ServicePreferences::autoRestartOnWake, &DisplaySenderService::setAutoRestartOnWake);
    source.verboseDisplayLogging =
        switchOf(weak, &ServicePreferences::verboseDisplayLogging, &DisplaySenderService::setVerboseDisplayLogging);
    source.sessions = [weak] {
        std::vector<SettingsSessionAddOns> out;
        // Both reports are read out now, so the list is a snapshot; a gone service gives an empty
        // one.
        if (auto s = weak.lock())
            for (const auto& session : s->sessions.get())
                out.push_back({session->receiver.receiverHasHalvane.get(), session->receiver.receiverHalvaneVersion.get()});
        return out;
    };
    // The update wrapper: never available here, so no automatic checks and no last check.
    source.updatesAvailable = [] { return TarnUpdater::shared().isAvailable(); };
    source.canCheckForUpdates = [] { return TarnUpdater::shared().canCheckForUpdates.get(); };
    source.checkForUpdates = [] { TarnUpdater::shared().checkForUpdates(); };
    source.watch = [weak](std::function<void()> changed) { return watchService(weak, std::move(changed)); };
    return source;
}

void wireSettingsWindow(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service) {
    seams.settingsPanes = settingsPaneSource(service);
}

}  // namespace tarnwick
