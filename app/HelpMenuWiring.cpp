/*
 * Joins the Help menu model to the running service. wireHelpMenu puts two closures on the seams:
 * one builds the items from the sessions' current state, the other hands a chosen action to
 * runAction. That picks the session by the same rule as the menu and acts on it, on a port or on
 * the home window's requests. A test run can name an action in the environment, which then takes
 * the same path once a session streams.
 */
#include "app/HelpMenuWiring.hpp"

#include <QDesktopServices>
#include <QUrl>

#include "app/AppAlert.hpp"
#include "app/DiagnosticsWiring.hpp"
#include "app/HelpCommands.hpp"
#include "app/SetupCheckText.hpp"
#include "app/Pasteboard.hpp"
#include "app/TarnApp.hpp"
#include "app/qt/QtAppAlerts.hpp"
#include "app/qt/QtPasteboard.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "ui/panel/HomeRequests.hpp"

namespace tarnwick {

namespace {

// Keeps the order of service.sessions, one state for each session, because selectedSession uses an
// index into this list to pick from the service's own.
std::vector<HelpSessionState> sessionStates(const DisplaySenderService& service) {
    std::vector<HelpSessionState> states;
    for (const auto& session : service.sessions.get())
        states.push_back({session->link.isStreaming.get(), session->link.isCableTesting.get()});
    return states;
}

std::shared_ptr<DisplaySenderSession> selectedSession(const DisplaySenderService& service) {
    const auto& sessions = service.sessions.get();
    // The choice is left to HelpCommands so that an action reaches the session whose state enabled
    // its menu item.
    const auto index = HelpCommands::selectedSession(sessionStates(service));
    return index ? sessions[*index] : nullptr;
}

}  // namespace

// Copies the parts of the service's configuration snapshot that the set-up check text needs into a
// flat SetupCheckFacts. A fact added there has to be copied here too, or it keeps its default.
SetupCheckFacts setupCheckFacts(const DisplaySenderService& service, const std::shared_ptr<DisplaySenderSession>& session) {
    const auto snapshot = service.configurationSnapshot(session);
    SetupCheckFacts f;
    f.screenRecordingGranted = snapshot.screenRecordingGranted;
    f.pictureNeedsHEVC = snapshot.pictureNeedsHEVC;
    f.expectsThunderbolt = snapshot.path.expectsThunderbolt;
    f.interface = snapshot.path.interface;
    f.measuredRate = snapshot.path.measuredRate;
    f.refusedByPolicy = snapshot.path.refusedByPolicy;
    f.vpn = snapshot.path.vpn;
    f.receiverAddress = snapshot.receiver.address;
    f.profileKnown = snapshot.receiver.profileKnown;
    f.decodesHEVC = snapshot.receiver.decodesHEVC;
    f.openPaneVersion = snapshot.receiver.openPaneVersion;
    f.openedPanes = snapshot.receiver.openedPanes;
    // Generic so that one lambda serves each of the four permissions; it needs only the fields
    // needed and given.
    const auto grant = [](const auto& g) { return SetupCheckFacts::Grant{g.needed, g.given}; };
    f.senderInputMonitoring = grant(snapshot.senderInputMonitoring);
    f.senderAccessibility = grant(snapshot.senderAccessibility);
    f.receiverInputMonitoring = grant(snapshot.receiverInputMonitoring);
    f.receiverAccessibility = grant(snapshot.receiverAccessibility);
    return f;
}

namespace {

// Language and session are read when the action runs, not when the menu was built, so a session
// that ended in between is not used. Ports may be empty, and an action whose port is missing does
// nothing.
void runAction(DisplaySenderService& service, ServiceSeams& seams, HelpAction action, const HelpMenuPorts& ports) {
    const auto language = service.preferences.language.get();
    const auto session = selectedSession(service);
    switch (action) {
        case HelpAction::setupCheck:
            // The home window runs the check for the selected session (none
            // without one) and shows it; the app object brings the window forward.
            if (seams.homeRequests)
                seams.homeRequests->post(HomeRequests::SetupCheck{session ? std::optional(session->wiring.id) : std::nullopt});
            return;
        case HelpAction::cableTest:
            // Checked again although the menu disables the item without a session: the sessions
            // can change while the menu is open, and a test action doesn't pass through the menu.
            if (session) session->startCableTest();
            return;
        case HelpAction::restartCapture:
            if (session) session->requestCaptureRestart("manual restart", 0, false);
            return;
        case HelpAction::restartLoginHelp:
            if (ports.alerts) ports.alerts->runModal(makeRestartLoginAlert(language));
            return;
        case HelpAction::copyDiagnostics:
            // Nothing without a selected session.
            if (session && ports.pasteboard)
                ports.pasteboard->setPlainText(setupCheckText(setupCheckFacts(service, session), language));
            return;
        case HelpAction::showLogs:
            if (ports.openFolder) ports.openFolder(HomePaths::logs());
            return;
        case HelpAction::exportLogs:
            // The session may be null here; unlike the cable test, the export is still asked for
            // without one.
            if (ports.exportLogs) ports.exportLogs(knownIMacNames(service), language, session, service.mainQueue());
            return;
        case HelpAction::copyReport:
            if (ports.copyReport) ports.copyReport(service);
            return;
        case HelpAction::sendReport:
            if (ports.sendReport) ports.sendReport(service);
            return;
        case HelpAction::setupGuide:
        case HelpAction::openDiagnostics:
            return;  // the app object's own windows
    }
}

// A Help action a test's run of the app names in "TK_TEST_HELP_ACTION".
std::optional<HelpAction> testHelpAction() {
    const std::string name = Environment::value("TK_TEST_HELP_ACTION");
    if (name == "exportLogs") return HelpAction::exportLogs;
    if (name == "sendReport") return HelpAction::sendReport;
    if (name == "copyReport") return HelpAction::copyReport;
    // An unset variable or another name gives nothing, and wireHelpMenu then queues no looks at
    // all.
    return std::nullopt;
}

constexpr double kTestActionLook = 0.25;
// 240 looks, 0.25 seconds apart, make 60 seconds.
constexpr int kTestActionLooks = 240;  // a minute

// Takes the action once a session streams, looking four times a second for a minute.
void runWhenStreaming(std::weak_ptr<DisplaySenderService> weak, HelpAction action,
                      std::function<void(HelpAction)> run, int looksLeft) {
    auto service = weak.lock();
    // Ends the looking when the service is gone or the looks are used up; the action is then
    // dropped without a log line.
    if (!service || looksLeft <= 0) return;
    for (const auto& session : service->sessions.get())
        if (session->link.isStreaming.get()) {
            appLog().notice("[help] test action {} on the streaming session", Environment::value("TK_TEST_HELP_ACTION"));
            // Returning here makes the action run once, even when several sessions stream.
            return run(action);
        }
    // Holds the service only weakly between looks, so waiting doesn't keep it alive. The lambda is
    // mutable so that its captures can be moved into the next look.
    service->mainQueue()->asyncAfter(kTestActionLook, [weak, action, run = std::move(run), looksLeft]() mutable {
        runWhenStreaming(std::move(weak), action, std::move(run), looksLeft - 1);
    });
}

}  // namespace

void wireHelpMenu(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                  std::shared_ptr<UserDefaults> defaults, HelpMenuPorts ports) {
    // The seams' closures hold the service weakly: once it is gone the menu is empty and actions
    // do nothing.
    std::weak_ptr<DisplaySenderService> weak = service;
    seams.helpItems = [weak, defaults]() -> std::vector<HelpMenuItem> {
        auto service = weak.lock();
        if (!service) return {};
        return HelpCommands::body(sessionStates(*service), service->preferences.language.get(), *defaults);
    };
    // The seams are captured by reference, so they must outlive every copy of this closure,
    // including the one the test run takes below.
    seams.runHelpAction = [weak, &seams, ports = std::move(ports)](HelpAction action) {
        if (auto service = weak.lock()) runAction(*service, seams, action, ports);
    };
    // A test's run of the app takes the named item as the menu would, once it streams.
    if (const auto action = testHelpAction(); action && service->mainQueue())
        service->mainQueue()->async([weak, action = *action, run = seams.runHelpAction] {
            // The first look is queued rather than made during wiring. It uses a copy of the
            // closure as set above, so replacing seams.runHelpAction later doesn't affect it.
            runWhenStreaming(weak, action, run, kTestActionLooks);
        });
}

// Fills the pasteboard, alerts and folder ports only. exportLogs, copyReport and sendReport are
// not set here, and runAction skips those left empty.
HelpMenuPorts desktopHelpMenuPorts() {
    HelpMenuPorts ports;
    ports.pasteboard = makeQtPasteboard();
    ports.alerts = makeQtAppAlerts();
    ports.openFolder = [](const std::filesystem::path& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    };
    return ports;
}

}  // namespace tarnwick
