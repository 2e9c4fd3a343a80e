#include "app/SetupWiring.hpp"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/AppBundle.hpp"
#include "app/CameraWiring.hpp"
#include "app/DesktopMediaServer.hpp"
#include "app/MoveToApplications.hpp"
#include "app/SetupWalkCable.hpp"
#include "app/SetupWalkHooks.hpp"
#include "app/TarnApp.hpp"
#include "app/qt/QtAppAlerts.hpp"
#include "discovery/AvahiDnsSd.hpp"
#include "discovery/IMacSighting.hpp"
#include "discovery/ReceiverIdentity.hpp"
#include "drive/IMacDrive.hpp"
#include "links/ConnectionPaths.hpp"
#include "links/VPNMonitor.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/MainQueue.hpp"
#include "platform/SecretBytes.hpp"
#include "protocol/SharedChoices.hpp"
#include "relays/AudioDriverStatus.hpp"
#include "ui/setup/SetupExtras.hpp"
#include "ui/setup/SetupPageModel.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "platform/Clock.hpp"
#include "pairing/PairingCodePanel.hpp"
#include "ui/setup/SetupAssistant.hpp"
#include "ui/setup/SetupWalkEntries.hpp"
#include "ui/setup/qt/SetupWindowController.hpp"

namespace tarnwick {
namespace {

using SessionPtr = std::shared_ptr<DisplaySenderSession>;

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool onCable(const DiscoveredReceiver& r) { return !r.thunderboltIP.empty() || !r.usbIP.empty(); }

bool hasAddress(const DiscoveredReceiver& r, const std::string& address) {
    return !address.empty() &&
           (r.preferredIP == address || r.thunderboltIP == address || r.usbIP == address || r.networkIP == address);
}

// The session's receiver among the discovered ones: by its selection, else by its address.
const DiscoveredReceiver* matching(const DisplaySenderSession& s, const std::vector<DiscoveredReceiver>& receivers) {
    const std::string selected = s.link.selectedReceiverID.get();
    for (const auto& r : receivers) {
        if (!selected.empty() && r.matchesIdentifier(selected)) return &r;
    }
    const std::string address = trimmed(s.link.receiverIP.get());
    for (const auto& r : receivers) {
        if (hasAddress(r, address)) return &r;
    }
    return nullptr;
}

// Whether another session than `own` has `r` as its receiver: a walk never
// takes an iMac that is already another session's.
bool anotherSessionHas(const DisplaySenderService& service, const DisplaySenderSession* own,
                       const DiscoveredReceiver& r, const std::vector<DiscoveredReceiver>& receivers) {
    for (const auto& s : service.sessions.get())
        if (s && s.get() != own && matching(*s, receivers) == &r) return true;
    return false;
}

bool setupHasReceiver(const DisplaySenderSession& s) {
    return s.link.isConnected.get() || s.link.isStreaming.get() || !trimmed(s.link.receiverIP.get()).empty();
}

std::vector<SetupResume::IMac> imacsOf(const DisplaySenderService& service) {
    std::vector<SetupResume::IMac> imacs;
    const auto receivers = service.discoveredReceivers.get();
    std::set<const DiscoveredReceiver*> claimed;
    for (const auto& s : service.sessions.get())
        if (const DiscoveredReceiver* r = s ? matching(*s, receivers) : nullptr) claimed.insert(r);
    // A session's iMac app is found when its own receiver is, or one that no session has yet.
    const bool unclaimed = claimed.size() < receivers.size();
    for (const auto& s : service.sessions.get()) {
        if (!s) continue;
        const DiscoveredReceiver* r = matching(*s, receivers);
        const auto block = s->pairing.pairingBlock.get();
        imacs.push_back({s->wiring.pairingRecordID, s->receiverDisplayName(), setupHasReceiver(*s), r || unclaimed,
                         r && onCable(*r), s->link.isStreaming.get(),
                         block && block->kind == PairingBlock::Case::needsPairing});
    }
    for (const auto& r : receivers) {
        if (!onCable(r) || claimed.count(&r)) continue;
        imacs.push_back({"receiver:" + r.id(), r.displayName().value_or(""), false, true, true, false, false});
    }
    return imacs;
}

SessionPtr sessionWithKey(const DisplaySenderService& service, const std::string& key) {
    for (const auto& s : service.sessions.get()) {
        if (s && s->wiring.pairingRecordID == key) return s;
    }
    return nullptr;
}

SetupResume::Facts factsOf(const DisplaySenderService& service, const SetupResume::IMac& imac,
                           const UserDefaults& defaults) {
    SetupResume::Facts facts;
    facts.screenRecording = true;  // X11 grants every permission
    facts.keyboardAndMouse = true;
    facts.imacApp = imac.setUp || imac.discovered;
    facts.cable = imac.setUp || imac.onCable;
    SessionPtr session = sessionWithKey(service, imac.key);
    if (session) {
        facts.policy = session->pairing.pairingPolicy;
        // A keyring that cannot tell plans no pairing for an iMac that may hold one.
        facts.holdsPin = session->pinKnowledge() != DisplaySenderSession::PinKnowledge::notPinned;
    } else {
        const auto sessions = service.sessions.get();
        facts.policy = !sessions.empty() && sessions.front() ? sessions.front()->pairing.pairingPolicy
                                                             : PairingPolicy::mandatory;
    }
    const auto chosen = defaults.stringArrayForKey(SetupResume::kDisplayModeChosenKey).value_or(std::vector<std::string>{});
    facts.displayModeChosen = std::find(chosen.begin(), chosen.end(), imac.key) != chosen.end();
    return facts;
}

// The session a walk opens for: the iMac's own; for a cable receiver the first
// idle session, else a new one.
SessionPtr sessionForWalk(DisplaySenderService& service, const std::optional<SetupResume::IMac>& imac) {
    if (!imac) return nullptr;
    if (SessionPtr own = sessionWithKey(service, imac->key)) return own;
    if (imac->key.rfind("receiver:", 0) != 0) return nullptr;
    for (const auto& s : service.sessions.get()) {
        if (s && !s->link.isConnected.get() && !s->link.isStreaming.get() && trimmed(s->link.receiverIP.get()).empty())
            return s;
    }
    service.addSession(TransportKind::thunderboltBridge);
    const auto sessions = service.sessions.get();
    return sessions.empty() ? nullptr : sessions.back();
}

// The discovered receivers with the session's selected one first, without
// those other sessions have.
std::vector<WalkReceiver> receiversFor(const DisplaySenderService& service, const SessionPtr& session) {
    auto discovered = service.discoveredReceivers.get();
    const auto all = discovered;
    discovered.clear();
    for (const auto& r : all)
        if (!anotherSessionHas(service, session.get(), r, all)) discovered.push_back(r);
    const std::string selected = session ? session->link.selectedReceiverID.get() : std::string();
    const DiscoveredReceiver* first = nullptr;
    if (!selected.empty()) {
        for (const auto& r : discovered)
            if (r.matchesIdentifier(selected)) {
                first = &r;
                break;
            }
    }
    std::vector<WalkReceiver> list;
    if (first) list.push_back({first->id(), first->displayName(), first->model});
    for (const auto& r : discovered)
        if (!first || r.id() != first->id()) list.push_back({r.id(), r.displayName(), r.model});
    return list;
}

// The session's own address that reaches its receiver, when it has none yet:
// the route's source address, if it is one the session may dial from (a
// receiver on this machine is dialled from loopback only where the app allows it).
void takeReachingAddress(DisplaySenderSession& session) {
    const std::string receiver = trimmed(session.link.receiverIP.get());
    if (receiver.empty() || !session.link.localInterfaceIP.get().empty()) return;
    const auto source = ConnectionDiagnostics::sourceAddressToward(receiver);
    if (!source) return;
    const auto interfaces = session.host().interfaces ? session.host().interfaces()
                                                      : std::vector<ConnectionDiagnostics::LocalInterface>{};
    if (std::any_of(interfaces.begin(), interfaces.end(), [&](const auto& i) { return i.ip == *source; }))
        session.link.localInterfaceIP.set(*source);
}

// The picture of the walk: the chosen receiver becomes the session's when it
// has none and no other session has it, the service matches an idle cable
// session, and the session dials from an address that reaches its receiver.
void startWalkPicture(DisplaySenderService& service, const SessionPtr& session, const std::optional<std::string>& id) {
    if (session->link.selectedReceiverID.get().empty() && id) {
        const auto discovered = service.discoveredReceivers.get();
        const auto found = std::find_if(discovered.begin(), discovered.end(), [&](const DiscoveredReceiver& r) {
            return r.id() == *id && !anotherSessionHas(service, session.get(), r, discovered);
        });
        if (found != discovered.end()) {
            // The store runs the session's own did-set (hints, colour profile).
            session->link.selectedReceiverID.set(found->id());
            // Settings saved for the receiver under an older key come under its identity.
            (void)migrateLegacyReceiverKeys(found->serviceName, found->receiverUUID, *service.defaults());
            // Its address for the session's link and whether it decodes HEVC.
            service.applyDiscoveredAddress(*found, session);
            service.ensureLocalInterface(session);
            service.announceChange();
        }
    }
    service.selectMatchingReceiver(session);
    takeReachingAddress(*session);
    session->connect();
}

DisplayMode displayModeOf(const std::string& arrangement) {
    if (arrangement == "Mirror") return DisplayMode::mirror;
    if (arrangement == "iMac only") return DisplayMode::imacOnly;
    return DisplayMode::extend;
}

std::filesystem::path ownExecutable() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

// The iMac's sound device here is the sound server's own null sink, made
// while a session relays sound: nothing is installed, and the sound is ready
// while the sound server answers.
bool soundServerAnswers(AudioDriverStatus& status) { return status.refresh() == AudioDriverInstallState::current; }

// The sound step's set-up: the sound server asked again; the completion (on
// the main queue) says whether it answered.
void askSoundServerAgain(const std::shared_ptr<AudioDriverStatus>& status, std::function<void(bool)> completion) {
    if (!status) return completion(false);
    status->refresh([completion = std::move(completion)](AudioDriverInstallState state) {
        completion(state == AudioDriverInstallState::current);
    });
}

// The iMac as the extras name it: its display name, else a name the app
// knows from elsewhere (its stored pairing, the receiver's own profile),
// else its place in the sidebar ("iMac 2"); never a bare address.
std::string extrasIMacName(const DisplaySenderService& service, const SessionPtr& s) {
    std::optional<std::string> profileName;
    if (s->receiver.activeProfile) profileName = s->receiver.activeProfile->receiverName;
    for (const auto& candidate : {std::optional<std::string>(s->receiverDisplayName()), s->pairedReceiverName(), profileName}) {
        const std::string name = friendlyReceiverName(candidate, "");
        if (!name.empty()) return name;
    }
    return service.sessionTitle(s);
}

// The app folder carries the camera extension (never under a test host).
bool carriesSystemExtensions() {
    if (isRunningUnderTestHost()) return false;
    std::error_code error;
    return std::filesystem::exists(ownExecutable().parent_path() / "libTarnCameraExtension.so", error);
}

// What every extras' hooks share: the queue of their blocking steps and the alerts of the move offer.
struct ExtrasShared {
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::make("app.tarnwick.setup.extras");
    std::shared_ptr<AppAlerts> alerts = makeQtAppAlerts();
};

SetupExtrasHooks liveExtrasHooks(const std::weak_ptr<DisplaySenderService>& weak, const SetupExtrasParts& parts,
                                 const std::shared_ptr<UserDefaults>& defaults, const std::shared_ptr<ExtrasShared>& shared,
                                 const std::optional<std::string>& key) {
    auto service = weak.lock();
    SessionPtr session;
    if (service) {
        session = key ? sessionWithKey(*service, *key) : nullptr;
        const auto sessions = service->sessions.get();
        if (!session && !key && !sessions.empty()) session = sessions.front();
    }
    std::weak_ptr<DisplaySenderSession> weakSession = session;
    const std::optional<std::string> driveKey =
        session ? std::optional<std::string>(session->wiring.pairingRecordID) : std::nullopt;
    SetupExtrasHooks h;
    // The hooks keep the drive, the camera and the driver status for as long as they live.
    h.owner = std::make_shared<SetupExtrasParts>(parts);
    h.camera = parts.camera ? &parts.camera->controller() : nullptr;
    // Apps choose "iMac Camera" on the desktop's media server; without one it is served on its socket only.
    h.cameraReachesApps = [] { return desktopMediaServerAnswers(); };
    h.drive = parts.drive.get();
    h.driveKey = driveKey;
    if (session) {
        const std::string host = trimmed(session->link.receiverIP.get());
        const std::string local = session->link.localInterfaceIP.get();
        if (!host.empty()) h.host = host;
        if (!local.empty()) h.localAddress = local;
    }
    auto audio = parts.audioDriver;
    auto camera = h.camera;
    auto drive = parts.drive;
    h.soundInstalled = [audio] { return !audio || soundServerAnswers(*audio); };
    h.facts = [audio, camera, drive, driveKey, hasIMac = session != nullptr] {
        SetupExtrasFacts facts;
        facts.soundOn = !audio || soundServerAnswers(*audio);
        const auto state = camera ? camera->activation.get().state.state : CameraActivationState::Case::unavailable;
        facts.cameraAvailable = state != CameraActivationState::Case::unavailable;
        facts.cameraOn = state == CameraActivationState::Case::on;
        facts.hasIMac = hasIMac;
        if (drive && driveKey) {
            const auto settings = drive->store().loadSettings(*driveKey);
            facts.foldersOn = settings.enabled && !settings.shares.empty();
        }
        return facts;
    };
    h.imacName = [weak, weakSession] {
        auto service = weak.lock();
        auto s = weakSession.lock();
        return service && s ? extrasIMacName(*service, s) : std::string();
    };
    // The iMac's system version as its capability record gives it.
    h.imacOS = [weakSession]() -> std::optional<std::string> {
        auto s = weakSession.lock();
        if (!s || !s->receiver.activeProfile || !s->receiver.activeProfile->capability) return std::nullopt;
        return s->receiver.activeProfile->capability->os;
    };
    // No installer runs here (installerRunning stays unset): the set-up asks the sound server again.
    h.startSoundInstall = [audio](std::function<void(bool)> completion) {
        askSoundServerAgain(audio, std::move(completion));
    };
    h.moveToApplications = [weak, defaults, shared] {
        auto s = weak.lock();
        const auto language = s ? s->preferences.language.get() : DisplaySenderLanguage::english;
        const auto executable = ownExecutable();
        const auto bundle = AppBundle::enclosingBundle(executable);
        if (!bundle) return;  // a packaged install stays where it is
        MoveToApplications::offer(language, true, carriesSystemExtensions(), *defaults, *bundle,
                                  MoveToApplications::applicationsFolder(), MoveToApplications::Ports::linux(*shared->alerts));
    };
    h.stepAsideOnIMac = [weakSession](bool on) {
        if (auto s = weakSession.lock()) s->setStepAsideReason(StepAsideControl::Reason::fileSharing, on);
    };
    h.canShowOnIMac = [weakSession] {
        auto s = weakSession.lock();
        return s && s->canShowOnIMac();
    };
    h.showOnIMac = [weakSession] {
        auto s = weakSession.lock();
        return s && s->sendShowOnIMac(ShowOnIMacWire::Target::fileSharing);
    };
    h.runOffMain = [shared](std::function<bool()> work, std::function<void(bool)> answer) {
        shared->queue->async([work = std::move(work), answer = std::move(answer)] {
            const bool answered = work();
            MainQueue::get()->async([answer, answered] { answer(answered); });
        });
    };
    h.chooseFolders = [drive](const std::string& key, const std::string& host, const std::string& local,
                              const std::string& name, const SecretBytes& password) {
        if (!drive) return;
        IMacDriveSettings settings = drive->store().loadSettings(key);
        const auto earlier = settings.account;
        settings.enabled = true;
        settings.account = name;
        drive->store().saveSettings(settings, key);
        drive->keepPageSignIn(key, nullptr, earlier);
        drive->keepPageSignIn(key, &password, std::nullopt);
        drive->startAttempt(key, host, local);
    };
    h.pollSeconds = 1.0;
    h.schedule = [](double seconds, std::function<void()> action) {
        MainQueue::get()->asyncAfter(seconds, std::move(action));
    };
    return h;
}

}  // namespace

void wireSetupWalk(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                   std::shared_ptr<UserDefaults> defaults, SetupExtrasParts extras) {
    std::weak_ptr<DisplaySenderService> weak = service;
    // iMacs around that run the receiver app, looked for while a walk is open.
    auto sightings = IMacSightingBrowser::make(BonjourSightingSource::make(systemDnsSd(MainQueue::get())));
    seams.iMacSightings = sightings;  // the home window's empty state looks too
    // A walk put away (finished, dismissed or its window closed) ends every
    // pair-again it asked for: no later dial expects a new key any more.
    seams.setupWalkClosed = [sightings, weak] {
        if (auto s = weak.lock())
            for (const auto& session : s->sessions.get())
                if (session) session->pairing.pairAgainExpectedKey.reset();
        sightings->removeLooker(IMacSightingBrowser::Looker::walk);
    };
    seams.setupWalkStopsLooking = [sightings] { sightings->removeLooker(IMacSightingBrowser::Looker::walk); };
    seams.setupWalkIMacOf = [weak](const std::optional<std::string>& key) -> std::optional<std::string> {
        auto session = walkSessionOf(weak, key)();
        return session ? std::optional<std::string>(session->wiring.pairingRecordID) : std::nullopt;
    };
    auto shared = std::make_shared<ExtrasShared>();
    seams.setupExtrasHooks = [weak, extras, defaults, shared](const std::optional<std::string>& key) {
        return liveExtrasHooks(weak, extras, defaults, shared, key);
    };
    // The walk's session remembers the choice and applies it; without any session nothing happens.
    seams.setupDisplayModeChosen = [weak, defaults](const std::optional<std::string>& key, const std::string& arrangement) {
        auto service = weak.lock();
        SessionPtr session = walkSessionOf(weak, key)();
        if (!service || !session) return;
        SetupResume::rememberDisplayModeChosen(session->wiring.pairingRecordID, *defaults);
        service->ports().chooseDisplayMode(*session, displayModeOf(arrangement));
    };
    // The walk's cable page reads the cable anew when it changes.
    seams.setupWatchCable = extras.watchCable;
    // The VPN in use as the walk's cable page names it.
    seams.setupVPNTexts = [weak, vpn = extras.vpn] {
        auto service = weak.lock();
        const auto language = service ? service->preferences.language.get() : DisplaySenderLanguage::english;
        auto& store = LocalizationStore::shared();
        const auto detected = vpn ? vpn->connectedVPN.get() : std::nullopt;
        SetupVPNTexts texts;
        texts.name = detected && !detected->name.empty() ? detected->name
                                                         : store.text("sender.setup.v2.vpn_unknown_name", language);
        texts.text = DetectedVPN::settingText(detected, language, store);
        if (language == DisplaySenderLanguage::english && detected)
            texts.sentence = DetectedVPN::settingsPathText(texts.text, detected->name);
        return texts;
    };
    // The settings of the VPN in use, or the desktop's network settings.
    seams.setupOpenVPNSettings = [vpn = extras.vpn] {
        if (vpn) vpn->openSettings(vpn->connectedVPN.get());
    };
    seams.setupRelaunch = [weak] {
        auto service = weak.lock();
        if (!service) return;
        std::vector<std::string> arguments;
        const QStringList all = QCoreApplication::arguments();
        for (qsizetype i = 1; i < all.size(); ++i) arguments.push_back(all[i].toStdString());
        service->relaunchApp(arguments);
    };
    seams.setupWalkHooks = [weak, defaults, sightings, cableFacts = extras.cableFacts](const std::optional<std::string>& key) {
        auto current = walkSessionOf(weak, key);
        // A confirmed code is a change of the session: its observers hear of it through the service.
        SetupAssistantHooks hooks = setupWalkSessionHooks(current, [weak] {
            if (auto service = weak.lock()) service->announceChange();
        });
        hooks.defaults = defaults;
        // Asked for sightings, the walk becomes a looker (the browser starts then).
        hooks.sightings = [sightings] {
            sightings->start(IMacSightingBrowser::Looker::walk);
            std::vector<WalkReceiver> list;
            for (const auto& seen : sightings->sightings()) list.push_back({seen.name, seen.name, seen.model});
            return list;
        };
        hooks.receivers = [weak, current]() -> std::vector<WalkReceiver> {
            auto service = weak.lock();
            return service ? receiversFor(*service, current()) : std::vector<WalkReceiver>{};
        };
        hooks.cable = setupWalkCableHook(weak, current, cableFacts);
        hooks.startPicture = [weak, current](std::optional<std::string> id) {
            auto service = weak.lock();
            auto session = current();
            if (service && session) startWalkPicture(*service, session, id);
        };
        // The walk's own iMac streams or not (its session's hook): another
        // iMac's stream neither stands for this one's picture nor keeps this
        // one from dialling.
        return onMainQueueOnly(std::move(hooks), MainQueue::get());
    };
    auto forgottenWatch = std::make_shared<Subscription>();
    seams.wireSetupWalkWorld = [weak, defaults, forgottenWatch](SetupWalkEntries& entries,
                                                                std::weak_ptr<SetupWindowController> windows) {
        // A walk whose iMac is forgotten ends with it.
        if (auto service = weak.lock())
            *forgottenWatch = service->sessions.subscribe([windows](const DisplaySenderService::SessionList& list) {
                auto w = windows.lock();
                const auto key = w ? w->walkIMacKey() : std::nullopt;
                if (!key) return;
                for (const auto& s : list)
                    if (s && s->wiring.pairingRecordID == *key) return;
                MainQueue::get()->async([windows, key] {
                    if (auto w = windows.lock()) w->walkIMacForgotten(*key);
                });
            });
        SetupWalkEntries::World world;
        world.defaults = defaults;
        world.now = [] { return uptimeSeconds(); };
        world.imacs = [weak] {
            auto service = weak.lock();
            return service ? imacsOf(*service) : std::vector<SetupResume::IMac>{};
        };
        world.facts = [weak, defaults](const SetupResume::IMac& imac) {
            auto service = weak.lock();
            return service ? factsOf(*service, imac, *defaults) : SetupResume::Facts{};
        };
        world.liveStream = [weak] {
            auto service = weak.lock();
            if (!service) return false;
            for (const auto& s : service->sessions.get()) {
                if (s && (s->link.isStreaming.get() || s->link.isConnected.get() || s->link.isReconnecting.get()))
                    return true;
            }
            return false;
        };
        world.walkVisible = [windows] {
            auto w = windows.lock();
            return w && w->isVisible(SetupWindowController::macSetup);
        };
        world.open = [weak, windows](const std::optional<SetupResume::IMac>& imac,
                                     const std::optional<SetupResume::Plan>& plan) -> std::optional<std::string> {
            auto service = weak.lock();
            SessionPtr session = service ? sessionForWalk(*service, imac) : nullptr;
            std::optional<std::string> key;
            if (session) key = session->wiring.pairingRecordID;
            if (auto w = windows.lock()) w->showMacSetup(plan, key);
            return key;
        };
        world.bringForward = [windows] {
            if (auto w = windows.lock(); w && w->window(SetupWindowController::macSetup))
                w->bringForward(SetupWindowController::macSetup);
        };
        entries.wire(std::move(world));
    };
}

}  // namespace tarnwick
