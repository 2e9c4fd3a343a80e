/*
 * Fills the panel's seams with functions that read the live service, the cable state, the VPN
 * monitor and the permission probes. The constructor builds the ports for PanelOperations, then
 * publishes the seams; the panel calls them later to draw rows, run actions, refresh phases and
 * fetch help text. Functions that use this object check an alive token, while the others hold what
 * they need weakly or by reference. The seams and the VPN monitor are not owned and must outlive
 * the wiring.
 */
#include "app/PanelWiring.hpp"

#include "app/AutoConnectWiring.hpp"
#include "app/TarnApp.hpp"
#include "DisplayShared/LocalizationStore.hpp"
#include "autoconnect/AutoConnect.hpp"
#include "links/VPNMonitor.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "relays/AudioCaptureDevice.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "ui/panel/HomeRequests.hpp"
#include "ui/panel/LiveSessions.hpp"
#include "ui/panel/PanelOperations.hpp"
#include "ui/panel/SessionStatus.hpp"
#include "ui/panel/StreamClock.hpp"

namespace tarnwick {
// Reports screen recording only when it is the first permission that blocks. If another one blocks
// first, the result is empty even when screen recording is off as well.
std::optional<PanelPermissionIssue> screenRecordingIssue(const DisplaySenderService& service,
                                                         const TarnPermissions::Probes& probes,
                                                         DisplaySenderLanguage language) {
    TarnPermissions::Features features;
    features.sound = service.preferences.audioEnabled.get();
    // One session with the iMac in control of input is enough to make that feature count, so the
    // flag is accumulated over the list.
    for (const auto& session : service.sessions.get())
        features.iMacInput = features.iMacInput || session->pointer.inputControlRole.get() == InputControlRole::receiverMaster;
    features.smoothScrolling = service.preferences.momentumPacing.get();
    const auto states = TarnPermissions::currentStates(
        {TarnPermissions::all().begin(), TarnPermissions::all().end()}, probes);
    // The local network's row is left out by the check itself: no version needed.
    const auto blocking = TarnPermissions::firstBlocking(states, features, 0);
    if (!blocking || blocking->first != TarnPermission::screenRecording) return std::nullopt;
    auto& store = LocalizationStore::shared();
    PanelPermissionIssue issue;
    issue.permission = TarnPermission::screenRecording;
    issue.title = store.text("sender.permission.health_off", language,
                             {{"permission", store.text(TarnPermissions::titleKey(issue.permission), language)}});
    issue.detail = store.text(TarnPermissions::detailKey(issue.permission), language,
                              {{"brand", store.text("common.app_name", language)}});
    issue.fix = store.text("sender.v4.open_system_settings", language);
    return issue;
}

PanelWiring::PanelWiring(ServiceSeams& seams, Parts parts)
    : seams_(seams), parts_(std::move(parts)), requests_(std::make_shared<HomeRequests>()),
      streamClock_(std::make_shared<StreamClock>()) {
    auto autoConnect = parts_.autoConnect;
    VPNMonitor* vpn = parts_.vpn;
    PanelOperationPorts ports;
    // Shared by the operations and the row builder, so both judge the cable from the same sources.
    // Without a controller or a VPN monitor the matching facts keep their defaults.
    auto cableFacts = [autoConnect, vpn] {
        CableFacts facts;
        if (auto controller = autoConnect()) {
            facts.cable = controller->cableState();
            facts.settled = controller->cableSettled();
        }
        if (vpn) facts.noVPNDetected = vpn->noVPNDetected();
        return facts;
    };
    ports.cableFacts = cableFacts;
    ports.refreshAutoConnect = [autoConnect] {
        if (auto controller = autoConnect()) controller->refresh();
    };
    // The flag is shared by pointer, so the port sees the answer of the sound check that arrives
    // after construction.
    ports.captureDevicePresent = [present = capturePresent_] { return *present; };
    // Without a monitor these two ports stay unset. The lambdas keep the raw pointer.
    if (vpn) {
        ports.openNetworkSettings = [vpn] {
            if (vpn->system().openNetworkSettings) vpn->system().openNetworkSettings();
        };
        ports.openVPN = [vpn] { vpn->openSettings(vpn->connectedVPN.get()); };
    }
    ports.openPermissionSettings = [](TarnPermission permission) { TarnPermissions::openSettings(permission); };
    // Copied now, so watchPerform must be set before the wiring is made. The setup walk's seams
    // below are looked up at each call instead and may be filled in later.
    if (seams_.watchPerform) ports.watch.perform = seams_.watchPerform;  // watching on the iMac
    ports.setupWalk.unfinishedSetup = [&seams = seams_]() -> std::optional<std::string> {
        return seams.setupUnfinishedKey ? seams.setupUnfinishedKey() : std::nullopt;
    };
    ports.setupWalk.openGuide = [&seams = seams_](const std::optional<std::string>& key) {
        if (seams.openSetupGuide) seams.openSetupGuide(key);
    };
    operations_ = PanelOperations::make(parts_.service, requests_, std::move(ports));

    // The seam holds the operations weakly, so the action functions left in the seams do not
    // prolong their life.
    std::weak_ptr<PanelOperations> operations = operations_;
    seams_.panelSessionActions = [operations](PanelActions& actions, std::function<void()> openApp) {
        if (auto o = operations.lock()) o->fill(actions, std::move(openApp));
    };
    // The raw pointer is used only after the token is checked, which covers a copy of this
    // function still held once the wiring is gone.
    seams_.panelPhasesRefreshed = [this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) phasesRefreshed();
    };
    seams_.panelCableHelp = [this, alive = std::weak_ptr<bool>(alive_)](const DisplaySenderSession& session) {
        return alive.expired() ? std::string() : cableHelp(session);
    };
    seams_.panelSessions = [this, cableFacts, alive = std::weak_ptr<bool>(alive_)](DisplaySenderLanguage language) {
        // After the wiring is gone the panel gets an empty list of rows.
        if (alive.expired()) return std::vector<PanelSession>();
        LiveRowFacts facts;
        facts.cable = cableFacts();
        facts.captureDevicePresent = *capturePresent_;
        facts.streamClock = streamClock_.get();
        return liveRows(*parts_.service, language, facts);
    };

    // Needs nothing from this object: it holds the service weakly and its own copy of the probes,
    // so no alive token is required.
    seams_.panelPermissionIssue = [service = std::weak_ptr<DisplaySenderService>(parts_.service),
                                   probes = parts_.permissionProbes](DisplaySenderLanguage language) {
        auto s = service.lock();
        return s ? screenRecordingIssue(*s, probes, language) : std::nullopt;
    };

    if (parts_.findCaptureDevice) {
        // The sound server may keep a caller waiting: asked on a queue of its own.
        auto main = parts_.service->mainQueue();
        std::weak_ptr<bool> present = capturePresent_;
        soundQueue_ = DispatchQueue::make("app.tarnwick.panel.sound");
        // The probe runs off the main queue and only its result goes back there, so the flag is
        // written on the queue where the panel reads it. The weak pointer lets a late answer fall
        // away when nobody holds the flag any more.
        soundQueue_->async([find = parts_.findCaptureDevice, main, present] {
            const bool found = find();
            main->async([present, found] {
                if (auto p = present.lock()) *p = found;
            });
        });
    }
}

// The stream clock follows the sessions; each change of a session's phase is
// logged with the date its stream started.
void PanelWiring::phasesRefreshed() {
    const auto sessions = parts_.service->sessions.get();
    // The clock is updated before the loop, since the log line below asks it for the start date
    // belonging to the new phase.
    streamClock_->update(sessions, parts_.now());
    std::map<std::string, PanelPhase> phases;
    for (const auto& session : sessions) {
        const auto& id = session->wiring.id;
        const PanelPhase phase = panelPhase(*session);
        phases.emplace(id, phase);
        const auto last = loggedPhases_.find(id);
        // An unchanged phase is not logged again. A session refreshed three times as connecting,
        // connecting, streaming would give two lines, one for each distinct phase.
        if (last != loggedPhases_.end() && last->second == phase) continue;
        const auto started = streamClock_->startedAt(id);
        appLog().info("[panel] session {} is {}{}", id, toString(phase),
                      started ? fmt::format(", streaming since {:.3f}", *started) : std::string());
    }
    // Replacing the whole map forgets sessions no longer listed; one that comes back under the
    // same id is logged afresh.
    loggedPhases_ = std::move(phases);
}

// The cable guide's help sentence for the session's cable issue.
std::string PanelWiring::cableHelp(const DisplaySenderSession& session) const {
    const auto issue = operations_->cableIssueOf(session);
    // A session without a cable issue gets an empty sentence.
    if (!issue) return {};
    CableGuide::TextFacts facts;
    // The VPN and the repair time are optional facts: each is filled in only when its source
    // exists, and the guide's text is made from what is there.
    if (parts_.vpn) facts.connectedVPN = parts_.vpn->connectedVPN.get();
    facts.receiverFamily = session.receiverModelFamily();
    if (auto controller = parts_.autoConnect()) facts.cableRepairSeconds = controller->cableRepairSeconds();
    return CableGuide::text(*issue, session.capture.language.get(), facts);
}

PanelWiring::~PanelWiring() {
    // The token goes first, so a seam function copied elsewhere already finds it expired. Clearing
    // the seams then lets the panel see that they are no longer provided.
    alive_.reset();
    seams_.panelCableHelp = nullptr;
    seams_.panelPermissionIssue = nullptr;
    seams_.panelSessions = nullptr;
    seams_.panelSessionActions = nullptr;
    seams_.panelPhasesRefreshed = nullptr;
}

std::shared_ptr<PanelWiring> makeDesktopPanelWiring(ServiceSeams& seams, std::shared_ptr<DisplaySenderService> service,
                                                    std::shared_ptr<AutoConnectWiring> autoConnect, VPNMonitor* vpn) {
    PanelWiring::Parts parts;
    parts.service = std::move(service);
    // Held weakly, so the panel does not keep auto-connect alive. Once it is gone the getter
    // returns null, which the callers above test for.
    std::weak_ptr<AutoConnectWiring> weak = autoConnect;
    parts.autoConnect = [weak] {
        auto wiring = weak.lock();
        return wiring ? wiring->autoConnect() : std::shared_ptr<AutoConnect>();
    };
    parts.vpn = vpn;
    // The device object is made inside the function, so making it and asking it both happen on the
    // sound queue.
    parts.findCaptureDevice = [] { return makePulseAudioCaptureDevice()->present(); };
    parts.now = [] { return wallClockSeconds(); };
    parts.permissionProbes = TarnPermissions::Probes::linux();
    return std::make_shared<PanelWiring>(seams, std::move(parts));
}

}  // namespace tarnwick
