// The service's construction and its app-level operations: the streaming
// predicates, connecting and adding a session, refreshing the links,
// stopping every session, quitting and relaunching.
#include "service/DisplaySenderService.hpp"

#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "service/AutomationTaskSlot.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick {

namespace {

// A session streams, or (with watch on the iMac switched on) stays connected
// while a watch episode holds its capture: pausing, paused, rebuilding or
// awaiting the fresh picture.
bool countsAsStreaming(const DisplaySenderSession& s) {
    if (s.link.isStreaming.get()) return true;
    // The environment switch is tested first, so with it off only the streaming flag counts. The
    // host is asked about its watch capture only for a session that is still connected.
    return Environment::isOne("TK_WATCH_ON_IMAC") && s.link.isConnected.get() &&
           s.host().neighbours.watchCapture.capturePaused();
}

}  // namespace

// The count must be at least 1: a barrier made with 0 never runs its action, because complete()
// looks for exactly 1 before it subtracts.
CompletionBarrier::CompletionBarrier(int64_t remaining, std::function<void()> action)
    : remaining_(remaining), action_(std::move(action)) {}

// With a count of 2, the first call finds 2 and leaves 1, the second finds 1 and runs the action,
// and a third finds 0 and returns.
void CompletionBarrier::complete() {
    const bool last = remaining_ == 1;
    remaining_ -= 1;
    if (!last || !action_) return;
    // The action leaves the member before it runs, so what it captured is released when this call
    // ends, even if someone still holds the barrier.
    auto action = std::exchange(action_, nullptr);
    action();
}

std::shared_ptr<DisplaySenderService> DisplaySenderService::make(DisplaySenderServiceSetup setup) {
    // Read before the next line moves the setup away.
    const bool restore = setup.restore;
    auto service = std::shared_ptr<DisplaySenderService>(new DisplaySenderService(std::move(setup)));
    // start() takes a weak pointer to the service, which works only once a shared pointer owns it,
    // so this cannot happen in the constructor. It also fills the interface list before any saved
    // session is restored.
    service->start();
    if (restore) service->restoreSessions(TransportKind::networkLink);
    return service;
}

// Members are initialised in the order the class declares them, so defaults_ is already filled
// when standardDefaults_ falls back to it.
DisplaySenderService::DisplaySenderService(DisplaySenderServiceSetup setup)
    : defaults_(std::move(setup.defaults)),
      standardDefaults_(setup.standardDefaults ? std::move(setup.standardDefaults) : defaults_),
      sessionHost_(std::move(setup.sessionHost)),
      links_(std::move(setup.links)),
      ports_(std::move(setup.ports)),
      nudgeKeys_(setup.nudgeKeys),
      preferredLanguages_(std::move(setup.preferredLanguages)),
      automationSlot_(std::make_shared<AutomationTaskSlot>()) {
    transportSwitchNow = [queue = sessionHost_.mainQueue] { return queue ? queue->now() : 0.0; };
    forgetDriveSignIn = [](const std::string& recordID) {
        Log("drive").info("[drive] {}: the iMac was forgotten: a sign-in the app kept for it is forgotten too",
                          recordID.substr(0, 8));
    };
    removeRetiredLinkPreferences(*defaults_);
    // The link manager's probe captures its own copies of the store and the interface system
    // instead of the service, and enumerates afresh on each call.
    auto defaults = defaults_;
    auto system = links_;
    linkManager_ = std::make_unique<LinkManager>(
        [defaults, system] {
            for (const auto& e : enumerateLocalLinkInterfaces(*defaults, system))
                if (e.transportKind == TransportKind::thunderboltBridge) return true;
            return false;
        },
        [] { return USBLinkDetector::isSuperSpeedLinkPresent(); });
    appLinks.entries = [standard = standardDefaults_](const std::string& key) { return standard->stringForKey(key); };
    loadPreferences();
}

DisplaySenderService::~DisplaySenderService() = default;

void DisplaySenderService::start() {
    std::weak_ptr<DisplaySenderService> weak = weak_from_this();
    // A connectionInterfaces override, when set, wins over the published list. The provider is
    // installed before refreshLinks() below asks the link manager to refresh.
    linkManager_->localInterfacesProvider = [weak] {
        auto self = weak.lock();
        if (!self) return std::vector<LocalLinkInterface>{};
        if (self->connectionInterfaces) return (*self->connectionInterfaces)();
        return self->localInterfaces.get();
    };
    linkManager_->setPreferUSBSuperSpeed(preferences.preferUSBSuperSpeed.get());
    linkManager_->setRequestedMode(preferences.usbLinkMode.get());
    migrateDisplaySleepPreference();
    refreshLinks();
}

std::filesystem::path DisplaySenderService::reconnectMarkerPath() {
    return HomePaths::inHome("Library/Application Support/Tarnwick/Sender/enabled");
}

bool DisplaySenderService::isAnySessionStreaming() const {
    for (const auto& s : sessions.get())
        if (countsAsStreaming(*s)) return true;
    return false;
}

// Not the opposite of isAnyUSBSessionStreaming(): with one session on the cable and one on another
// link both are true, and with nothing streaming both are false.
bool DisplaySenderService::isAnyNonUSBSessionStreaming() const {
    for (const auto& s : sessions.get())
        if (countsAsStreaming(*s) && s->link.transportKind.get() != TransportKind::usbCable) return true;
    return false;
}

bool DisplaySenderService::isAnyUSBSessionStreaming() const {
    for (const auto& s : sessions.get())
        if (countsAsStreaming(*s) && s->link.transportKind.get() == TransportKind::usbCable) return true;
    return false;
}

bool DisplaySenderService::isAnySessionCableLinkDeniedByPolicy() const {
    for (const auto& s : sessions.get())
        if (s->link.isCableLinkDeniedByPolicy.get()) return true;
    return false;
}

void DisplaySenderService::sayMacState(bool asleep, bool locked, bool cableIn) {
    ports_.nudgeMacState(asleep, locked, cableIn);
}

// The index holds only until the list next changes. forgetIMac() calls this again after the stop
// completes, since the session may have left the list meanwhile.
std::optional<int64_t> DisplaySenderService::indexOf(const std::string& sessionID) const {
    const auto list = sessions.get();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] && list[i]->wiring.id == sessionID) return static_cast<int64_t>(i);
    return std::nullopt;
}

void DisplaySenderService::announceChange() { changeCount.set(changeCount.get() + 1); }

void DisplaySenderService::connectSession(const SessionPtr& session) {
    // Runs before the list and the transport kind are read, so the choice below rests on the
    // session as it stands after matching.
    selectMatchingReceiver(session);
    const auto list = sessions.get();
    // Auto-connect's lookup finds iMacs on the cables only: an iMac reached
    // over the network is dialled on its own link, as any later session is.
    const bool overCable = session->link.transportKind.get() != TransportKind::networkLink;
    if (!list.empty() && list.front() == session && overCable) {
        ports_.autoConnectLookup(*session);
        return;
    }
    session->connect();
}

void DisplaySenderService::addSession(TransportKind kind) {
    auto session = makeSession(kind);
    const auto list = sessions.get();
    if (!list.empty()) {
        // The new session takes its settings from the last one in the list, including its
        // transport kind, so the kind passed in stays in force only when the list is empty.
        const auto& last = *list.back();
        ProfileManager::apply(ProfileManager::capture(last), *session);
        session->link.transportKind.set(last.link.transportKind.get());
        session->sound.audioEnabled.set(last.sound.audioEnabled.get());
        session->pointer.inputGestureMode.set(last.pointer.inputGestureMode.get());
        // A session added beside others is another iMac: the receiver address
        // it read from the settings is the one the last session wrote there.
        session->link.receiverIP.set("");
    }
    // Looked up after the copy above, so the search uses the transport kind the session ends up
    // with. With no free interface the address is left blank.
    auto free = freeLocalInterface(session->link.transportKind.get());
    session->link.localInterfaceIP.set(free ? free->ip : std::string());
    // The session is wired before the new list is published, so whoever watches the list never
    // sees it unwired.
    wireSession(session);
    auto updated = list;
    updated.push_back(session);
    sessions.set(std::move(updated));
    scheduleSave();
    announceChange();
}

void DisplaySenderService::refreshLinks() {
    auto interfaces = enumerateLocalLinkInterfaces(*defaults_, links_);
    // The speeds are worked out before the next line moves the interfaces into the published list.
    // That list must be set before the link manager refreshes, because its provider reads it.
    superSpeedUSBInterfaces = usbInterfaceSpeeds(interfaces, links_);
    localInterfaces.set(std::move(interfaces));
    linkManager_->refresh();
    ports_.restartDiscovery();
    reconcileSessionLinks();
    announceChange();
}

void DisplaySenderService::stopAllSessions(std::function<void()> completion) {
    suspendAutoReconnect(*automationSlot_, "the user stopped the session", reconnectMarkerPath());
    const auto list = sessions.get();
    // Answered here because a barrier of 0 would never run the completion. Automatic reconnecting
    // has been suspended by now even with no session to stop.
    if (list.empty()) {
        if (completion) completion();
        return;
    }
    // The completion runs once, after the last session finished stopping.
    auto barrier = std::make_shared<CompletionBarrier>(static_cast<int64_t>(list.size()), std::move(completion));
    for (const auto& s : list) s->stopByUser(true, [barrier] { barrier->complete(); });
}

void DisplaySenderService::quitApp(double seconds) {
    if (isQuitPending_) return;
    isQuitPending_ = true;
    std::weak_ptr<DisplaySenderService> weak = weak_from_this();
    // A count of 1 makes this a race: the timer or the finished stop, whichever comes first,
    // terminates the app, and the other finds 0. A stop that hangs therefore delays quitting by no
    // more than the given seconds.
    auto barrier = std::make_shared<CompletionBarrier>(1, [weak] {
        if (auto self = weak.lock()) self->ports_.terminate();
    });
    sessionHost_.mainQueue->asyncAfter(seconds, [barrier] { barrier->complete(); });
    stopAllSessions([barrier] { barrier->complete(); });
}

void DisplaySenderService::relaunchApp(const std::vector<std::string>& launchArguments) {
    // A child that cannot start is dropped: the app quits all the same.
    (void)ports_.relaunch(relaunchArguments(launchArguments));
    quitApp(2.0);
}

// The first matching rule decides. A Thunderbolt preference refuses USB whatever else is set;
// labUSB allows it even when labThunderbolt is set too; the SuperSpeed preference alone allows it
// only without labThunderbolt.
bool DisplaySenderService::usbLinkAllowed() const {
    if (preferences.preferredLinkType.get() == PreferredLinkType::thunderbolt) return false;
    if (defaults_->boolForKey("app.tarnwick.preferences.usbLink")) return true;
    if (defaults_->boolForKey("preferUSB") || linkManager_->labUSB) return true;
    if (linkManager_->preferUSBSuperSpeedEnabled) return !linkManager_->labThunderbolt;
    return false;
}

void DisplaySenderService::onAppBecameActive() { privacyPermissionsRevision.set(privacyPermissionsRevision.get() + 1); }

}  // namespace tarnwick
