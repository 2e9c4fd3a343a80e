/*
 * Builds the table of callbacks through which the setup walk's window reaches the app. Most
 * entries are thin lambdas that forward to an optional hook on the app's service at the moment
 * they are called, so a hook set later is still picked up, and an unset one gives a neutral result
 * such as an empty struct or no action. The rest reach the language, notifications, the browser,
 * the date and the main queue directly. Many lambdas hold the app by reference, so it must outlive
 * the returned ports, while the settings store is shared by pointer.
 */
#include "app/qt/SetupWindowPorts.hpp"

#include <QDate>
#include <QDesktopServices>
#include <QUrl>

#include <QCoreApplication>

#include "app/TarnApp.hpp"
#include "app/TarnPermission.hpp"
#include "ui/panel/CableGuide.hpp"
#include "app/qt/TermsLineView.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "platform/MainQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "pairing/PairingCodePanel.hpp"

namespace tarnwick {
namespace {
const Log kSetupLog("setup");
constexpr const char* kAnalyticsEventNotification = "app.tarnwick.preferences.analytics.event";
}

SetupWindowController::Ports setupWindowPorts(TarnApp& app, std::shared_ptr<UserDefaults> defaults,
                                              std::function<MotionWindow::Sources()> motionSources) {
    SetupWindowController::Ports ports;
    ports.defaults = defaults;
    ports.motionSources = motionSources;
    // The language is read on each call, so texts fetched after a language change come out in the
    // new one.
    ports.text = [&app](const std::string& key, const LocalizationArguments& args) {
        return LocalizationStore::shared().text(key, app.language(), args);
    };
    // The sources are fetched afresh for each question. An unset reduceMotion member counts as
    // false, but motionSources itself is called unchecked and must not be empty.
    ports.reduceMotion = [motionSources] {
        const auto sources = motionSources();
        return sources.reduceMotion && sources.reduceMotion();
    };
    ports.walkHooks = [&app, defaults](const std::optional<std::string>& imacKey) {
        SetupAssistantHooks hooks;
        if (app.service.setupWalkHooks) hooks = app.service.setupWalkHooks(imacKey);
        // Set after the service's hooks, because that assignment replaces the whole struct and
        // would overwrite a store set earlier.
        hooks.defaults = defaults;
        return hooks;
    };
    // Once the walk is put away it stops looking for iMacs, and the pairing-code
    // windows come back to their own.
    ports.walkClosed = [&app] {
        if (app.service.setupWalkClosed) app.service.setupWalkClosed();
        auto& presenter = PairingCodePresenter::shared();
        // Lowered before the dismissal, so anything dismissAll sets off already finds the walk
        // closed.
        presenter.setupWalkOpen = false;
        presenter.dismissAll();
    };
    // The finished walk's analytics event.
    ports.walkFinished = [&app] {
        kSetupLog.info("[setup] SetupCompleted");
        app.notifications->post(kAnalyticsEventNotification, "SetupCompleted");
    };
    ports.walkDidComplete = [&app] { app.notifications->post(SetupAssistant::didComplete); };

    ports.extrasHooks = [&app](const std::optional<std::string>& imacKey) {
        return app.service.setupExtrasHooks ? app.service.setupExtrasHooks(imacKey) : SetupExtrasHooks{};
    };
    // Must be assigned before welcomeExtra, which copies it as it stands; copied while empty, it
    // would leave the terms links doing nothing.
    ports.openWeb = [](const std::string& url) {
        const QUrl address(QString::fromStdString(url));
        if (address.scheme() != "https") {
            kSetupLog.error("[setup] not opening a page that is not https");
            return;
        }
        kSetupLog.info("[setup] the walk opens {}", url);
        QDesktopServices::openUrl(address);
    };
    // The welcome page's terms line opens its pages as the walk's own links do.
    ports.welcomeExtra = [&app, open = ports.openWeb] { return TermsLineView::localized(app.language(), open); };
    ports.openVPNSettings = [&app] {
        if (app.service.setupOpenVPNSettings) app.service.setupOpenVPNSettings();
    };
    ports.relaunch = [&app] {
        if (app.service.setupRelaunch) app.service.setupRelaunch();
    };
    ports.cableActionTitle = [&app](SetupAssistant::CableStep step) {
        // Only vpnBlocked has its own title; every other step gets the local network one.
        const auto issue = step == SetupAssistant::CableStep::vpnBlocked ? CableGuide::Issue::vpnBlocked
                                                                         : CableGuide::Issue::localNetworkDenied;
        return CableGuide::actionTitle(issue, app.language(), {});
    };
    ports.chooseDisplayMode = [&app](const std::optional<std::string>& key, const std::string& arrangement) {
        if (app.service.setupDisplayModeChosen) app.service.setupDisplayModeChosen(key, arrangement);
    };
    // X11 grants screen recording to every process; a fresh copy still answers
    // for the walk's look after settings, off the main queue.
    auto probes = DispatchQueue::make("setup-permission-probe");
    ports.freshScreenRecording = [probes](std::function<void(std::optional<bool>)> answer) {
        // Read on the caller's thread and captured by value, so the queued block needs nothing
        // from the caller.
        const std::string executable = QCoreApplication::applicationFilePath().toStdString();
        probes->async([executable, answer = std::move(answer)] {
            const auto fresh = TarnPermissions::screenRecordingStateFromChild(executable, 3.0);
            // The answer hops back to the main queue, and an empty optional is passed on
            // unchanged.
            MainQueue::get()->async([answer, fresh] { answer(fresh); });
        });
    };
    // The pointer-home offer at the walk's end, for the walk's session.
    ports.pointerHomeDevice = [&app](const std::optional<std::string>& key) -> std::optional<PointerHomeNudge::Device> {
        if (!app.service.setupTrackpadSources) return std::nullopt;
        const auto sources = app.service.setupTrackpadSources(key);
        // No hook and no device source both give nullopt, so the caller can't tell them apart.
        return sources.device ? sources.device() : std::nullopt;
    };
    ports.pointerHomeMethod = [&app](const std::optional<std::string>& key) {
        if (!app.service.setupTrackpadSources) return PointerHomeNudge::ConnectionMethod::cable;
        const auto sources = app.service.setupTrackpadSources(key);
        // Cable is the answer both without the hook and without a helpMethod.
        return sources.helpMethod ? sources.helpMethod() : PointerHomeNudge::ConnectionMethod::cable;
    };
    ports.language = [&app] { return app.language(); };
    ports.trackpadSources = [&app](const std::optional<std::string>& key) {
        return app.service.setupTrackpadSources ? app.service.setupTrackpadSources(key) : SetupTrackpadLiveSources{};
    };
    ports.vpnTexts = [&app] { return app.service.setupVPNTexts ? app.service.setupVPNTexts() : SetupVPNTexts{}; };
    ports.watchCable = [&app](std::function<void()> changed) {
        // Without the hook the caller gets a default Subscription and `changed` is never called.
        return app.service.setupWatchCable ? app.service.setupWatchCable(std::move(changed)) : Subscription();
    };
    // The local calendar day, not UTC, as yyyy-MM-dd, so these strings sort in date order.
    ports.today = [] { return QDate::currentDate().toString(Qt::ISODate).toStdString(); };
    ports.after = [](double seconds, std::function<void()> block) {
        MainQueue::get()->asyncAfter(seconds, std::move(block));
    };
    return ports;
}

}  // namespace tarnwick
