#include "app/HomeWindowWiring.hpp"

#include "app/AutoConnectWiring.hpp"
#include "app/DiscoveryWiring.hpp"
#include "app/TarnApp.hpp"
#include "autoconnect/AutoConnect.hpp"
#include "discovery/NudgeController.hpp"
#include "links/VPNMonitor.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "ui/home/HomeNavigation.hpp"
#include "ui/home/HomeSettingsLinks.hpp"
#include "ui/home/HomeSidebar.hpp"
#include "ui/panel/HomeRequests.hpp"
#include "ui/panel/SessionStatus.hpp"
#include "ui/settings/StatusTextSplit.hpp"

namespace tarnwick {

struct HomeWindowWiring::State {
    Parts parts;
    HomeSessionIds<DisplaySenderSession> ids;
    HomeSettingsLinks settingsLinks;

    struct Reading {
        HomeRootSession root;
        HomeSessionLine line;
    };

    std::vector<Reading> read() {
        std::vector<Reading> out;
        auto& service = *parts.service;
        auto controller = parts.autoConnect ? parts.autoConnect() : nullptr;
        auto nudges = parts.nudges ? parts.nudges() : nullptr;
        CableFacts cable;
        if (controller) cable.cable = controller->cableState();
        if (parts.vpn) cable.noVPNDetected = parts.vpn->noVPNDetected();
        const bool waiting = controller && controller->waitingForUser();
        const bool usable = !cableHasNoUsableAddress(cable.cable);
        const DisplaySenderLanguage language = service.preferences.language.get();
        ids.dropExpired();
        for (const auto& session : service.sessions.get()) {
            Reading r;
            const HomeSessionId id = ids.idFor(session);
            const PanelPhase phase = panelPhase(*session);
            const bool receiver = hasReceiver(*session);
            const bool ready = isReadyOnCable({phase == PanelPhase::idle, receiver, waiting, usable});
            const bool active = isConnectingByStatus(*session) || session->link.isConnected.get() ||
                                session->link.isStreaming.get();
            r.root = {{id, active, receiver, ready},
                      session->link.isStreaming.get(),
                      session->pointer.inputControlRole.get() == InputControlRole::receiverMaster,
                      session->wiring.id};

            HomeStatusFacts f;
            f.phase = phase;
            f.issue = cableIssue(service, *session, cable);
            if (parts.vpn) f.issueTexts.connectedVPN = parts.vpn->connectedVPN.get();
            f.issueTexts.receiverFamily = session->receiverModelFamily();
            f.hasReceiver = receiver;
            f.waitingForUser = waiting;
            f.transport = session->link.transportKind.get();
            f.cable = cable.cable;
            if (controller) f.health = controller->thunderboltHealth();
            if (nudges) {
                f.wake = nudges->wakeState();
                f.iMacBusy = nudges->iMacBusy();
            }
            f.receiverFamily = session->receiverModelFamily();
            f.problemHeadline = splitStatusText(session->link.statusText.get(), session->capture.language.get()).headline;
            std::optional<std::string> model;
            if (const auto& profile = session->receiver.activeProfile) {
                if (profile->capability) model = profile->capability->model;
                f.panelWidth = profile->panelWidth;
                f.panelHeight = profile->panelHeight;
            }
            f.model = model;
            f.connectingStep = connectingStep(*session);
            const std::string statusText = session->link.statusText.get();
            const DisplaySenderLanguage ownLanguage = session->capture.language.get();

            r.line.id = id;
            r.line.name = displayName(service, session);
            r.line.summary = sessionStatusSummary({f.issue, phase, receiver, ready}, language);
            r.line.statusLine = homeStatusLine(f, language);
            if (homeHeaderPhase(f) == HomeHeaderPhase::connecting) r.line.steps = homeStepLines(f.connectingStep, language);
            r.line.cable = tarnHomeCable(f.transport, model);
            r.line.cableLabel = LocalizationStore::shared().text(homeCableLabelKey(r.line.cable), language);
            r.line.phase = phase;
            r.line.readyOnCable = ready;
            r.line.liveOrProblem = homeLiveOrProblem(phase, isVirtualDisplayFailureStatus(statusText, ownLanguage));
            r.line.issue = f.issue;
            r.line.busy = active;
            r.line.hasReceiver = receiver;
            r.line.waitingForUser = waiting;
            r.line.button = homeHeaderButton(f);
            if (r.line.button == HomeHeaderButton::issueAction && f.issue)
                r.line.buttonTitle = CableGuide::actionTitle(*f.issue, language, f.issueTexts);
            if (r.line.button == HomeHeaderButton::setupCheck)
                r.line.buttonTitle = LocalizationStore::shared().text("sender.cable.action.setupCheck", language);
            if (homeHeaderPhase(f) == HomeHeaderPhase::problem && !f.issue)
                r.line.explanation = splitStatusText(statusText, ownLanguage).detail.value_or(std::string());
            out.push_back(std::move(r));
        }
        return out;
    }
};

HomeWindowWiring::HomeWindowWiring(ServiceSeams& seams, Parts parts)
    : seams_(seams), state_(std::make_shared<State>()) {
    state_->parts = std::move(parts);
    seams_.homeRequests = state_->parts.requests;
    std::weak_ptr<State> weak = state_;
    seams_.homeSessions = [weak] {
        std::vector<HomeRootSession> out;
        if (auto s = weak.lock())
            for (auto& r : s->read()) out.push_back(std::move(r.root));
        return out;
    };
    seams_.homeLines = [weak] {
        std::vector<HomeSessionLine> out;
        if (auto s = weak.lock())
            for (auto& r : s->read()) out.push_back(std::move(r.line));
        return out;
    };
    seams_.homeSession = [weak](HomeSessionId id) {
        auto s = weak.lock();
        return s ? s->ids.sessionFor(id) : nullptr;
    };
    seams_.homeOverallStatus = [weak] {
        auto s = weak.lock();
        return s ? s->parts.service->overallStatusText() : std::string();
    };
    seams_.homeActions = actions(weak);
}

HomeServiceActions HomeWindowWiring::actions(std::weak_ptr<State> weak) {
    HomeServiceActions a;
    a.sessionAction = [weak](HomeSessionId id, HomeCableAction action) {
        auto s = weak.lock();
        auto session = s ? s->ids.sessionFor(id) : nullptr;
        if (!session) return;
        if (action == HomeCableAction::connectAgain) s->parts.service->connectSession(session);
        if (action == HomeCableAction::openVPN && s->parts.vpn)
            s->parts.vpn->openSettings(s->parts.vpn->connectedVPN.get());
    };
    a.stop = [weak](HomeSessionId id) {
        auto s = weak.lock();
        if (auto session = s ? s->ids.sessionFor(id) : nullptr) session->stopByUser(true, {});
    };
    a.refreshForSetupCheck = [weak] {
        auto s = weak.lock();
        if (!s) return;
        if (auto controller = s->parts.autoConnect ? s->parts.autoConnect() : nullptr) controller->refresh();
        s->parts.service->refreshLinks();
    };
    a.openSettings = [weak](HomeSettingsPanel panel) {
        if (auto s = weak.lock()) s->settingsLinks.open(panel);
    };
    a.refreshLinks = [weak] {
        if (auto s = weak.lock()) s->parts.service->refreshLinks();
    };
    a.stopAll = [weak] {
        if (auto s = weak.lock()) s->parts.service->stopAllSessions({});
    };
    a.anyActive = [weak] {
        auto s = weak.lock();
        return s && s->parts.service->isAnySessionActive();
    };
    a.interfaces = [weak] {
        auto s = weak.lock();
        return s ? s->parts.service->localInterfaces.get() : std::vector<LocalLinkInterface>{};
    };
    a.watchInterfaces = [weak](std::function<void()> changed) {
        auto s = weak.lock();
        if (!s) return Subscription();
        return s->parts.service->localInterfaces.subscribe([changed](const auto&) { changed(); });
    };
    a.forget = [weak](HomeSessionId id) {
        auto s = weak.lock();
        if (auto session = s ? s->ids.sessionFor(id) : nullptr) s->parts.service->forgetIMac(session, true);
    };
    a.addSession = [weak]() -> std::optional<HomeAddedSession> {
        auto s = weak.lock();
        if (!s) return std::nullopt;
        s->parts.service->addSession(TransportKind::networkLink);
        const auto sessions = s->parts.service->sessions.get();
        if (sessions.empty()) return std::nullopt;
        return HomeAddedSession{s->ids.idFor(sessions.back()), sessions.back()->wiring.pairingRecordID};
    };
    return a;
}

HomeWindowWiring::~HomeWindowWiring() {
    seams_.homeSessions = nullptr;
    seams_.homeLines = nullptr;
    seams_.homeOverallStatus = nullptr;
    seams_.homeSession = nullptr;
    seams_.homeRequests = nullptr;
    seams_.homeActions = {};
}

std::shared_ptr<HomeWindowWiring> makeDesktopHomeWindowWiring(ServiceSeams& seams,
                                                              std::shared_ptr<DisplaySenderService> service,
                                                              std::shared_ptr<AutoConnectWiring> autoConnect,
                                                              std::shared_ptr<DiscoveryWiring> discovery,
                                                              VPNMonitor* vpn, std::shared_ptr<HomeRequests> requests) {
    HomeWindowWiring::Parts parts;
    parts.service = std::move(service);
    std::weak_ptr<AutoConnectWiring> weakAuto = autoConnect;
    parts.autoConnect = [weakAuto] {
        auto wiring = weakAuto.lock();
        return wiring ? wiring->autoConnect() : std::shared_ptr<AutoConnect>();
    };
    std::weak_ptr<DiscoveryWiring> weakDiscovery = discovery;
    parts.nudges = [weakDiscovery] {
        auto wiring = weakDiscovery.lock();
        return wiring ? wiring->nudges() : std::shared_ptr<NudgeController>();
    };
    parts.vpn = vpn;
    parts.requests = std::move(requests);
    return std::make_shared<HomeWindowWiring>(seams, std::move(parts));
}

}  // namespace tarnwick
