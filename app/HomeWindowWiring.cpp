/*
 * Turns the service's sessions into the rows the home window draws, and turns what the window asks
 * for into calls on the service, a session or the auto-connect controller. The constructor puts
 * closures into the seams that hold the shared state weakly, so they give an empty result or do
 * nothing once the wiring has gone. The window mostly names a session by a number: reading the
 * rows or adding a session hands the number out, and the actions look it up again. The destructor
 * empties the seams, so they must still exist then.
 */
#include "app/HomeWindowWiring.hpp"

#include "app/AutoConnectWiring.hpp"
#include "app/DiscoveryWiring.hpp"
#include "app/HelpMenuWiring.hpp"
#include "app/SetupCheckText.hpp"
#include "app/TarnApp.hpp"
#include "discovery/LastConnected.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "autoconfig/ConfigurationCheck.hpp"
#include "autoconnect/AutoConnect.hpp"
#include "discovery/NudgeController.hpp"
#include "links/VPNMonitor.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "app/TarnPermission.hpp"
#include "pairing/SecureSession.hpp"
#include "ui/home/HomeConnectionPage.hpp"
#include "ui/home/HomeNavigation.hpp"
#include "ui/panel/StreamClock.hpp"
#include "ui/home/HomeSettingsLinks.hpp"
#include "ui/home/HomeSidebar.hpp"
#include "ui/panel/HomeRequests.hpp"
#include "ui/panel/SessionStatus.hpp"
#include "ui/settings/StatusTextSplit.hpp"

namespace tarnwick {

using SessionPtr = std::shared_ptr<DisplaySenderSession>;

// What the closures share. The wiring owns it and the closures lock it for the length of a call,
// so destroying the wiring ends it for later calls, even from closures the window still holds.
struct HomeWindowWiring::State {
    Parts parts;
    ServiceSeams* seams = nullptr;
    std::shared_ptr<StreamClock> streamClock;
    // Entries are not removed when a page closes, so a page opened again for the same session
    // still shows its list.
    std::map<std::string, bool> checkRan;  // by session id: the connection page ran the set-up check
    HomeSessionIds<DisplaySenderSession> ids;
    HomeSettingsLinks settingsLinks;

    // Both halves come from one pass, so the root and the line of a session agree on whether it is
    // active and ready. The two seams that use them still make a pass of their own and drop the
    // other half.
    struct Reading {
        HomeRootSession root;
        HomeSessionLine line;
    };

    // Gives one reading per session, in the service's order. What holds for the whole window
    // (controller, nudges, cable, VPN, language) is taken once before the loop, so the rows of one
    // pass are judged against the same cable state. The service must be set; the controller, the
    // nudges and the VPN monitor may be missing.
    std::vector<Reading> read() {
        std::vector<Reading> out;
        auto& service = *parts.service;
        auto controller = parts.autoConnect ? parts.autoConnect() : nullptr;
        auto nudges = parts.nudges ? parts.nudges() : nullptr;
        CableFacts cable;
        // Without a controller the cable keeps the default state of CableFacts, and whether it is
        // usable is judged from that.
        if (controller) cable.cable = controller->cableState();
        if (parts.vpn) cable.noVPNDetected = parts.vpn->noVPNDetected();
        const bool waiting = controller && controller->waitingForUser();
        const bool usable = !cableHasNoUsableAddress(cable.cable);
        const DisplaySenderLanguage language = service.preferences.language.get();
        // Runs before the loop asks for numbers, so entries of sessions that have gone do not pile
        // up.
        ids.dropExpired();
        for (const auto& session : service.sessions.get()) {
            Reading r;
            const HomeSessionId id = ids.idFor(session);
            const PanelPhase phase = panelPhase(*session);
            const bool receiver = hasReceiver(*session);
            // Worked out once and used for the root, the line and the summary, so these cannot
            // disagree.
            const bool ready = isReadyOnCable({phase == PanelPhase::idle, receiver, waiting, usable});
            // Also covers the time before the link is up: a session that is connecting by its
            // status is active though isConnected and isStreaming are both false. The same value
            // becomes the line's busy flag.
            const bool active = isConnectingByStatus(*session) || session->link.isConnected.get() ||
                                session->link.isStreaming.get();
            r.root = {{id, active, receiver, ready},
                      session->link.isStreaming.get(),
                      session->pointer.inputControlRole.get() == InputControlRole::receiverMaster,
                      session->wiring.id};

            HomeStatusFacts f;
            f.phase = phase;
            // The VPN's name and the receiver's family below are kept beside the issue because the
            // title of its action button is made from them later.
            f.issue = cableIssue(service, *session, cable);
            if (parts.vpn) f.issueTexts.connectedVPN = parts.vpn->connectedVPN.get();
            f.issueTexts.receiverFamily = session->receiverModelFamily();
            f.hasReceiver = receiver;
            f.waitingForUser = waiting;
            f.transport = session->link.transportKind.get();
            f.cable = cable.cable;
            // The controller's facts win, and the nudges are asked only when there is no
            // controller. They give no Thunderbolt health, so that field then keeps its default.
            if (controller) {
                f.health = controller->thunderboltHealth();
                f.wake = controller->cableWakeState.get();
                f.iMacBusy = controller->iMacBusy.get();
                f.iMacAdvisesReplug = controller->iMacAdvisesReplug.get();
            } else if (nudges) {
                f.wake = nudges->wakeState();
                f.iMacBusy = nudges->iMacBusy();
                f.iMacAdvisesReplug = nudges->replugAdvised();
            }
            f.receiverFamily = session->receiverModelFamily();
            // The status text is read in the session's own language, while the window's words use
            // the service's. The two can differ, so they must not be swapped.
            f.problemHeadline = splitStatusText(session->link.statusText.get(), session->capture.language.get()).headline;
            std::optional<std::string> model;
            // The model needs a profile with a capability, but the panel's size needs only the
            // profile. A row can therefore have a size and no model.
            if (const auto& profile = session->receiver.activeProfile) {
                if (profile->capability) model = profile->capability->model;
                f.panelWidth = profile->panelWidth;
                f.panelHeight = profile->panelHeight;
            }
            f.model = model;
            f.connectingStep = connectingStep(*session);
            f.waitingForKeyring = isWaitingForKeyring(*session);
            const std::string statusText = session->link.statusText.get();
            const DisplaySenderLanguage ownLanguage = session->capture.language.get();

            r.line.id = id;
            r.line.name = displayName(service, session);
            r.line.summary = sessionStatusSummary({f.issue, phase, receiver, ready, f.waitingForKeyring}, language);
            // From here on f is only read. The status line, the header's phase and the button are
            // worked out from it, so a new fact has to be filled in above this line.
            r.line.statusLine = homeStatusLine(f, language);
            // Steps are given only while the header shows connecting; in the other phases the list
            // stays empty.
            if (homeHeaderPhase(f) == HomeHeaderPhase::connecting) r.line.steps = homeStepLines(f.connectingStep, language);
            r.line.cable = tarnHomeCable(f.transport, model);
            r.line.cableLabel = LocalizationStore::shared().text(homeCableLabelKey(r.line.cable), language);
            r.line.phase = phase;
            r.line.readyOnCable = ready;
            // A virtual display failure is recognised by the words of the status text, which is
            // why the session's own language goes along with it.
            r.line.liveOrProblem = homeLiveOrProblem(phase, isVirtualDisplayFailureStatus(statusText, ownLanguage));
            r.line.issue = f.issue;
            r.line.busy = active;
            // A pairing block reaches the line only under the mandatory policy; under another
            // policy it is left out even if the session has one.
            if (session->pairing.pairingPolicy == PairingPolicy::mandatory)
                r.line.pairingBlock = session->pairing.pairingBlock.get();
            // The record is kept under the pairing record's id, not the session's wiring id. With
            // no store or no record, both fields stay empty.
            if (const auto& store = session->host().defaults) {
                r.line.lastConnected = LastConnected::load(session->wiring.pairingRecordID, *store);
                if (r.line.lastConnected)
                    r.line.lastConnectedText = LastConnected::summaryText(*r.line.lastConnected, wallClockSeconds(), "", language);
            }
            // With the controller watching session A, A's line gets false and B's gets true. When
            // it watches none, the field keeps its default.
            if (controller)
                if (const auto watched = controller->watchedSessionID())
                    r.line.autoConnectWatchesAnother = *watched != session->wiring.id;
            r.line.hasReceiver = receiver;
            r.line.waitingForUser = waiting;
            if (const auto permission = service.missingIMacPermission(session))
                r.line.iMacPermissionMissing = permission->permission;
            // Only the issue's action and the set-up check get a title here. For another button
            // buttonTitle stays as it was, and an issue action needs an issue to name it.
            r.line.button = homeHeaderButton(f);
            if (r.line.button == HomeHeaderButton::issueAction && f.issue)
                r.line.buttonTitle = CableGuide::actionTitle(*f.issue, language, f.issueTexts);
            if (r.line.button == HomeHeaderButton::setupCheck)
                r.line.buttonTitle = LocalizationStore::shared().text("sender.cable.action.setupCheck", language);
            // The longer explanation is for problems without a cable issue, as an issue already
            // travels in the line. A status text with no detail part gives an empty string.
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
    state_->seams = &seams_;
    // The request bus is shared with the seams, not handed over: the connection page's
    // takeCheckRequest reads the same object through the state.
    seams_.homeRequests = state_->parts.requests;
    std::weak_ptr<State> weak = state_;
    // Makes a fresh pass on every call and caches nothing, so the caller gets the state as it is
    // now.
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
    // The sound page's factory uses this lookup too. It gives null for a session that has gone as
    // well as for a wiring that has.
    seams_.homeSession = [weak](HomeSessionId id) {
        auto s = weak.lock();
        return s ? s->ids.sessionFor(id) : nullptr;
    };
    seams_.homeOverallStatus = [weak] {
        auto s = weak.lock();
        return s ? s->parts.service->overallStatusText() : std::string();
    };
    seams_.homeActions = actions(weak);
    seams_.homeConnectionPage = [weak](HomeSessionId id) { return connectionFeed(weak, id); };
    // Takes the session's wiring id as text, not the window's number. An unknown key gives an
    // empty list, just as a session with nothing to attend to does.
    seams_.homeAttentionChecks = [weak](const std::string& key) {
        std::vector<std::string> out;
        auto s = weak.lock();
        if (!s) return out;
        for (const auto& session : s->parts.service->sessions.get()) {
            if (session->wiring.id != key) continue;
            for (const auto& check : setupCheckList(setupCheckFacts(*s->parts.service, session)))
                if (check.state == ConfigurationCheckState::attention) out.push_back(check.id);
        }
        return out;
    };
}

namespace {

// The struggling picture's banner reads the session's live figures.
void addPictureWatch(HomeConnectionFeed& feed, const std::weak_ptr<DisplaySenderSession>& weakSession) {
    // Follows the choice of pictureQualityKey instead of setting limits of its own. No key,
    // another key, no live figures or no stream all mean that the banner stays away.
    feed.pictureStruggling = [weakSession] {
        auto session = weakSession.lock();
        if (!session || !session->link.isStreaming.get() || !session->live.liveMetrics) return false;
        const SessionLiveMetrics& m = *session->live.liveMetrics;
        const auto key = SessionLiveMetrics::pictureQualityKey(m.cadencePercent.get(), m.shownFPS.get(), m.refreshHz.get());
        return key == std::optional<std::string_view>("sender.home.picture_struggling");
    };
    // Subscribes to the figures that exist at the time of the call. Without them the handle is
    // still valid but brings no changes.
    feed.watchPicture = [weakSession](std::function<void()> changed) -> std::shared_ptr<void> {
        auto set = std::make_shared<SubscriptionSet>();
        auto session = weakSession.lock();
        if (session && session->live.liveMetrics) {
            auto tell = [changed](const auto&) { changed(); };
            auto& m = *session->live.liveMetrics;
            set->add(m.cadencePercent.subscribe(tell));
            set->add(m.shownFPS.subscribe(tell));
            set->add(m.refreshHz.subscribe(tell));
            set->add(session->link.isStreaming.subscribe(tell));
        }
        // The set lives in the handle's deleter, so the page stops watching by letting go of the
        // handle.
        return std::shared_ptr<void>(set.get(), [set](void*) { set->clear(); });
    };
}

}  // namespace

// Static and given the weak state, so a feed the page keeps does not hold the wiring's state
// alive. A number without a session gives no feed.
std::optional<HomeConnectionFeed> HomeWindowWiring::connectionFeed(std::weak_ptr<State> weak, HomeSessionId id) {
    auto s = weak.lock();
    auto found = s ? s->ids.sessionFor(id) : nullptr;
    if (!found) return std::nullopt;
    std::weak_ptr<DisplaySenderSession> weakSession = found;
    // Runs `f` with the state and the session while both are there.
    auto with = [weak, weakSession](auto f) {
        // The two locked pointers stay in scope while f runs, so neither the state nor the session
        // can be destroyed in the middle of a call, even one that tears the session down.
        return [weak, weakSession, f](auto&&... args) {
            auto s = weak.lock();
            auto session = weakSession.lock();
            if (s && session) f(*s, session, std::forward<decltype(args)>(args)...);
        };
    };
    HomeConnectionFeed feed;
    feed.facts = [weak, weakSession] {
        HomeConnectionFacts f;
        auto s = weak.lock();
        auto session = weakSession.lock();
        if (!s || !session) return f;
        auto& service = *s->parts.service;
        f.language = service.preferences.language.get();
        f.name = displayName(service, session);
        f.live = isStreamingOrRestarting(*session);  // a capture restart keeps the link's rows
        std::optional<std::string> model;
        if (const auto& profile = session->receiver.activeProfile)
            if (profile->capability) model = profile->capability->model;
        f.cable = tarnHomeCable(session->link.transportKind.get(), model);
        f.paired = session->isPairedForDisplay();
        // The phase alone is not enough: a secure session still held after the link has gone down
        // must not show as encrypted.
        f.encrypted = (session->link.isConnected.get() || session->link.isStreaming.get()) &&
                      session->pairing.secureSession &&
                      session->pairing.secureSession->transport().phase() == SecureSessionPhase::encrypted;
        // A stream started at 1000 seconds with the clock now at 1090 gives 90. Both must be on
        // the wall clock. Without a stream clock or a start time the field keeps its default.
        if (s->streamClock)
            if (const auto started = s->streamClock->startedAt(session->wiring.id))
                f.connectedSeconds = wallClockSeconds() - *started;
        f.cableTestResult = session->link.cableTestResult.get();
        f.cableTesting = session->link.isCableTesting.get();
        f.sleepWithMac = service.preferences.sleepWithMac.get();
        // The lookup adds a false entry for a session not seen before, which reads as not yet run.
        f.checkRan = s->checkRan[session->wiring.id];
        // The list is built anew on each reading, so after the check has run once it follows the
        // current state and not the moment of the press.
        if (f.checkRan) f.checks = setupCheckList(setupCheckFacts(service, session));
        return f;
    };
    feed.startCableTest = with([](State&, const SessionPtr& session) { session->startCableTest(); });
    feed.setSleepWithMac = with([](State& s, const SessionPtr&, bool on) { s.parts.service->setSleepWithMac(on); });
    // Asks the controller and the service for fresh facts, then only marks the check as run; the
    // list itself is made by the next call of facts.
    feed.runCheck = with([](State& s, const SessionPtr& session) {
        if (auto controller = s.parts.autoConnect ? s.parts.autoConnect() : nullptr) controller->refresh();
        s.parts.service->refreshLinks();
        s.checkRan[session->wiring.id] = true;
    });
    // Takes the request once: the first matching call clears it and returns true, the next returns
    // false. A request for another session is left in place for that session's page.
    feed.takeCheckRequest = [weak, weakSession] {
        auto s = weak.lock();
        auto session = weakSession.lock();
        if (!s || !session || !s->parts.requests) return false;
        if (s->parts.requests->setupCheckFor != session->wiring.id) return false;
        s->parts.requests->setupCheckFor.reset();
        return true;
    };
    // Opens the settings on this desktop, while openOnIMac below asks the iMac to open its own
    // pane.
    feed.openSettings = [](TarnPermission permission) { TarnPermissions::openSettings(permission); };
    feed.permissionDetailKey = [](TarnPermission permission) { return TarnPermissions::detailKey(permission); };
    feed.openOnIMac = with([](State&, const SessionPtr& session, TarnPermission permission) {
        session->requestIMacOpenPane(toString(permission));
    });
    // Gives pairAgain what it needs as ports and leaves the choice and order of steps to it. The
    // ports hold the session strongly, so it stays there while they are in use.
    feed.pairAgain = with([](State& s, const SessionPtr& session) {
        PairAgainPorts ports;
        ports.currentPairedKey = [session] { return session->pinnedPublicKey(); };
        // A connection object is enough: with one present and no stream running yet, this is
        // already true.
        ports.holdsConnectionOrStreams = [session] {
            return session->link.connection != nullptr || session->link.isStreaming.get();
        };
        ports.teardown = [session] { session->teardown(std::nullopt, false, "pair_again", false, {}); };
        ports.storeExpectedKey = [session](std::optional<Bytes> key) { session->pairing.pairAgainExpectedKey = std::move(key); };
        auto standard = s.parts.service->standardDefaults();
        ports.writeFirstRunStep = [standard](int64_t step) {
            if (standard) standard->set(kFirstRunStepKey, step);
        };
        // The key is copied now, but the seam is looked up only when the port is called, and
        // nothing opens if it is not set.
        ports.openSetupAtPairing = [seams = s.seams, key = session->wiring.pairingRecordID] {
            if (seams && seams->openSetupAtPairing) seams->openSetupAtPairing(key);
        };
        pairAgain(ports);
        // Pairing again is the person acting on the pairing: auto-connect hears it.
        if (auto controller = s.parts.autoConnect ? s.parts.autoConnect() : nullptr)
            controller->userActedOnPairing(session->wiring.id, false);
    });
    feed.restartPicture = with([](State&, const SessionPtr& session) {
        session->requestCaptureRestart("manual restart", 0, false);
    });
    addPictureWatch(feed, weakSession);
    return feed;
}

// Feeds read the clock through the state on each call, so those handed out before this one pick it
// up too.
void HomeWindowWiring::setStreamClock(std::shared_ptr<StreamClock> clock) { state_->streamClock = std::move(clock); }

// An action given a number whose session has gone does nothing. The closures hold only the weak
// state, so the window may keep them longer than the wiring.
HomeServiceActions HomeWindowWiring::actions(std::weak_ptr<State> weak) {
    HomeServiceActions a;
    // Handles connecting again and opening the VPN's settings; another cable action passes through
    // without effect.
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
    // The callback is handed on only when the session is found; otherwise it is dropped uncalled,
    // so the caller must not depend on an answer.
    a.forgetPairing = [weak](HomeSessionId id, std::function<void(bool)> done) {
        auto s = weak.lock();
        if (auto session = s ? s->ids.sessionFor(id) : nullptr) s->parts.service->forgetIMac(session, true, std::move(done));
    };
    // The receiver is selected before connecting, so the attempt starts with that choice made.
    a.connectFromStatus = [weak](HomeSessionId id) {
        auto s = weak.lock();
        auto session = s ? s->ids.sessionFor(id) : nullptr;
        if (!session) return;
        s->parts.service->selectMatchingReceiver(session);
        session->connect();
    };
    a.autoConnectOnCable = [weak] {
        auto s = weak.lock();
        return s && s->parts.service->preferences.autoConnectOnCable.get();
    };
    a.setAutoConnectOnCable = [weak](bool on) {
        if (auto s = weak.lock()) s->parts.service->setAutoConnectOnCable(on);
    };
    // Tells the controller, with true where pairing again passes false, then clears the block and
    // the run of stream faults so that old failures do not count against the next try. It makes no
    // connect call of its own.
    a.tryPairingAgain = [weak](HomeSessionId id) {
        auto s = weak.lock();
        auto session = s ? s->ids.sessionFor(id) : nullptr;
        if (!session) return;
        if (auto controller = s->parts.autoConnect ? s->parts.autoConnect() : nullptr)
            controller->userActedOnPairing(session->wiring.id, true);
        if (session->pairing.pairingBlock.get()) session->pairing.pairingBlock.set(std::nullopt);
        session->link.streamFaultsInARow = 0;
    };
    a.openIMacPermission = [weak](HomeSessionId id) {
        auto s = weak.lock();
        auto session = s ? s->ids.sessionFor(id) : nullptr;
        if (!session) return;
        // Asked again: the iMac may have been granted it, or lost the pane, meanwhile.
        const auto issue = s->parts.service->missingIMacPermission(session);
        // Nothing is sent when the permission is no longer missing or its pane cannot be opened on
        // the iMac.
        if (issue && issue->canOpenOnIMac) session->requestIMacOpenPane(toString(issue->permission));
    };
    // Needs both the callback from setOpenPairing and a block on the session; without either,
    // nothing opens.
    a.openPairing = [weak](HomeSessionId id) {
        auto s = weak.lock();
        auto session = s ? s->ids.sessionFor(id) : nullptr;
        if (!session || !s->parts.openPairing) return;
        if (const auto block = session->pairing.pairingBlock.get()) s->parts.openPairing(session, *block);
    };
    // The same two refreshes as the page's runCheck, but no session is marked as checked.
    a.refreshForSetupCheck = [weak] {
        auto s = weak.lock();
        if (!s) return;
        if (auto controller = s->parts.autoConnect ? s->parts.autoConnect() : nullptr) controller->refresh();
        s->parts.service->refreshLinks();
    };
    a.openSettings = [weak](HomeSettingsPanel panel) {
        if (auto s = weak.lock()) s->settingsLinks.open(panel);
    };
    // The settings links answer on their own queue; the home window hears on the main one.
    const auto onMainQueue = [weak](std::function<void(bool opened)> done) -> std::function<void(bool)> {
        // The queue is taken now, while the state is there, and held weakly. An answer that comes
        // after the wiring has gone still reaches the caller if the queue lives; if the state or
        // the queue has gone, done is not called.
        auto s = weak.lock();
        std::weak_ptr<DispatchQueue> main = s ? s->parts.service->mainQueue() : nullptr;
        return [main, done = std::move(done)](bool opened) {
            if (auto queue = main.lock(); queue && done) queue->async([done, opened] { done(opened); });
        };
    };
    a.openDisplaySettings = [weak, onMainQueue](std::function<void(bool opened)> done) {
        if (auto s = weak.lock()) s->settingsLinks.openDisplays(onMainQueue(std::move(done)));
    };
    a.openNetworkSettings = [weak, onMainQueue](std::function<void(bool opened)> done) {
        if (auto s = weak.lock()) s->settingsLinks.openNetwork(onMainQueue(std::move(done)));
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
    // Watches the controller there is at the time of the call. Without one the caller gets an
    // empty subscription, so it has to ask again once a controller exists.
    a.watchAutoConnect = [weak](std::function<void()> changed) {
        auto s = weak.lock();
        auto controller = s && s->parts.autoConnect ? s->parts.autoConnect() : nullptr;
        if (!controller) return Subscription();
        return controller->watchPublished(std::move(changed));
    };
    a.forget = [weak](HomeSessionId id) {
        auto s = weak.lock();
        if (auto session = s ? s->ids.sessionFor(id) : nullptr) s->parts.service->forgetIMac(session, true);
    };
    // The new session is taken to be the last in the service's list, so this depends on the
    // service adding at the end. It gets its number here, before the next reading, so the window
    // can go to it at once.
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

// Read at the moment of use, so it also works for actions already handed to the window.
void HomeWindowWiring::setOpenPairing(OpenPairing open) { state_->parts.openPairing = std::move(open); }

// Empties what the constructor filled, so code that tests a seam before calling it, as the sound
// page's factory does with homeSession, finds nothing there.
HomeWindowWiring::~HomeWindowWiring() {
    seams_.homeSessions = nullptr;
    seams_.homeLines = nullptr;
    seams_.homeOverallStatus = nullptr;
    seams_.homeSession = nullptr;
    seams_.homeRequests = nullptr;
    seams_.homeActions = {};
    seams_.homeConnectionPage = nullptr;
    seams_.homeAttentionChecks = nullptr;
}

// The service and the requests are owned by the wiring, while auto-connect and discovery are held
// weakly. The VPN monitor is a plain pointer that may be null and must outlive the wiring's use of
// it. The pairing callback is left empty for setOpenPairing.
std::shared_ptr<HomeWindowWiring> makeDesktopHomeWindowWiring(ServiceSeams& seams,
                                                              std::shared_ptr<DisplaySenderService> service,
                                                              std::shared_ptr<AutoConnectWiring> autoConnect,
                                                              std::shared_ptr<DiscoveryWiring> discovery,
                                                              VPNMonitor* vpn, std::shared_ptr<HomeRequests> requests) {
    HomeWindowWiring::Parts parts;
    parts.service = std::move(service);
    std::weak_ptr<AutoConnectWiring> weakAuto = autoConnect;
    // Asks the wiring anew on each call, so a controller made later is found. A wiring that has
    // gone reads the same as no controller.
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
