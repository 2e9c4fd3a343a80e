/*
 * Connects each sender session to watching on the iMac, the desktop visit and the prompt relay,
 * and connects those to the panel, the hot key and the card window. WatchWiring::make wraps the
 * host's bindStreaming, so a new session host gets a number and its neighbours' hooks first, and
 * its entry in sessions_ once the session itself is attached. The hooks carry that number or weak
 * pointers and look things up on each call, so a call before the attach or after the session is
 * gone gets a neutral answer. The coordinator reaches a session through the port built by portFor,
 * while the panel names sessions by their text id, which sessionNamed and uuidOf translate.
 */
#include "app/WatchWiring.hpp"

#include <QApplication>
#include <QScreen>

#include "app/ProtectedVideoWiring.hpp"
#include "app/TarnApp.hpp"
#include "DisplayShared/LocalizationStore.hpp"
#include "builtin/x11/X11HotKey.hpp"
#include "display/x11/X11DisplayConfiguration.hpp"
#include "input/watch/ActiveWindowWatch.hpp"
#include "input/watch/DesktopVisitController.hpp"
#include "input/watch/DesktopVisitTap.hpp"
#include "input/watch/HotKeyLetGo.hpp"
#include "input/watch/PromptRelayController.hpp"
#include "input/watch/PromptRelayMessage.hpp"
#include "input/watch/WatchCardModel.hpp"
#include "input/watch/WatchInputTap.hpp"
#include "input/watch/WatchSessionController.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "pairing/SecureSession.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "ui/home/qt/WatchCardWindow.hpp"
#include "ui/panel/PanelWatchPort.hpp"

namespace tarnwick {

namespace {

// The X11 keysym of the lowercase letter w, equal to its ASCII code. The grab and the key-down
// probe in onLinux both use it, so the key that is grabbed is also the one whose release is
// awaited.
constexpr uint32_t kKeysymW = 0x77;

// The word the panel's actions carry for a watch action.
std::string watchActionName(WatchAction action) {
    // The switch has no default, so a compiler that warns about unhandled cases points here when
    // an action is added. The word comes back through seams.watchPerform and is read by
    // WatchCommands::actionNamed, so a spelling changed here has to be one that function knows.
    switch (action) {
        case WatchAction::watch: return "watch";
        case WatchAction::comeBack: return "comeBack";
        case WatchAction::updateReceiver: return "updateReceiver";
        case WatchAction::allowPermission: return "allowPermission";
        case WatchAction::retry: return "retry";
        case WatchAction::openLid: return "openLid";
        case WatchAction::takeDisplay: return "takeDisplay";
    }
    return {};
}

// Key-ups and button-ups for what the receiver still holds.
void sendReleases(DisplaySenderSession& session, const std::set<uint16_t>& keys, const std::set<uint32_t>& buttons) {
    // Keys go up before buttons, one event each. Empty sets send nothing, so a relay that ends
    // with nothing held can call this too.
    for (uint16_t key : keys) {
        MonitorInputEvent up;
        up.kind = "keyUp";
        up.keyCode = key;
        session.sendInputEvent(up);
    }
    for (uint32_t button : buttons) {
        MonitorInputEvent up;
        // Button 0 gives leftUp, 1 gives rightUp, and a higher number such as 3 gives otherUp.
        up.kind = button == 0 ? "leftUp" : button == 1 ? "rightUp" : "otherUp";
        session.sendInputEvent(up);
    }
}

// A relay's input goes to its session while the session lives: the receiver's
// own synthetic input let go, relayed events, and the releases at its end.
template <class Hooks>
void bindRelayInput(Hooks& hooks, const std::weak_ptr<DisplaySenderSession>& weak) {
    // The hooks hold the session weakly: the session's entry owns the controllers that own these
    // hooks, and a call that comes after the session is gone does nothing. This is a template
    // because the visit's and the prompt relay's Hooks are separate types that share these three
    // member names.
    hooks.releaseMacSyntheticInput = [weak] {
        if (auto s = weak.lock()) s->releaseHeldButtons();
    };
    hooks.sendInputEvent = [weak](const MonitorInputEvent& event) {
        if (auto s = weak.lock()) s->sendInputEvent(event);
    };
    hooks.sendRelease = [weak](const std::set<uint16_t>& keys, const std::set<uint32_t>& buttons) {
        if (auto s = weak.lock()) sendReleases(*s, keys, buttons);
    };
}

}  // namespace

// Fills each session's watch neighbours and learns the session once it exists.
class WatchWiring::Binding final : public SessionStreamingBinding {
public:
    // Keeps the number given to the session host in bindStreaming, so that attach files the
    // session under the same key that the hooks from WatchWiring::bind look up.
    Binding(std::weak_ptr<WatchWiring> wiring, uint64_t id, std::shared_ptr<SessionStreamingBinding> inner)
        : wiring_(std::move(wiring)), id_(id), inner_(std::move(inner)) {}
    void attach(const std::shared_ptr<DisplaySenderSession>& session) override {
        // The binding that was there before runs first and runs even when the wiring is gone; the
        // watch part is an addition to it, not a replacement.
        if (inner_) inner_->attach(session);
        if (auto wiring = wiring_.lock()) wiring->attach(id_, session);
    }

private:
    std::weak_ptr<WatchWiring> wiring_;
    uint64_t id_;
    std::shared_ptr<SessionStreamingBinding> inner_;
};

// Builds the X11 set of parts. make copies registerHotKey into the command ports, so the grab sits
// behind a shared pointer: every copy of the function refers to the same held hot key.
WatchWiring::Parts WatchWiring::onLinux(std::shared_ptr<DispatchQueue> mainQueue) {
    Parts parts;
    parts.makeTap = [](std::shared_ptr<WatchInputPolicy> policy) { return makeX11WatchInputTap(std::move(policy), true); };
    parts.makePromptTap = [](std::shared_ptr<WatchInputPolicy> policy) {
        return makeX11WatchInputTap(std::move(policy), false);
    };
    parts.watchFocus = [](std::function<void()> changed) { return watchActiveWindowX11(std::move(changed)); };
    // The grab is held as long as the commands that registered it. A press
    // counts once W is up: until then the grab holds the keyboard, which the
    // relay needs.
    parts.registerHotKey = [mainQueue, held = std::make_shared<IMacOnlyHotKey>()](std::function<void()> pressed) {
        // Checked before X11 is touched, so a test run neither grabs a key nor opens a probe, and
        // the caller is told that no hot key was registered.
        if (isRunningUnderTestHost()) return false;
        *held = x11HotKey(mainQueue, {}, kKeysymW);
        // letGo is captured by the grab's callback and so lives as long as the callback does. It
        // gets the action on each press and a probe for the state of W, with its timing on the
        // main queue's clock.
        auto letGo = HotKeyLetGo::make(x11KeyDown({}, kKeysymW), Clock::on(mainQueue));
        held->grab([letGo, pressed = std::move(pressed)] { letGo->pressed(pressed); });
        return true;
    };
    return parts;
}

WatchWiring::WatchWiring(std::shared_ptr<DispatchQueue> mainQueue, Parts parts)
    : mainQueue_(std::move(mainQueue)), parts_(std::move(parts)) {}

// Hooks made here hold the wiring weakly, so the caller has to keep the returned pointer: once it
// is dropped they answer with nothing. The seams are kept by address for the interface language,
// so they have to outlive the wiring. The set-up is done here and not in the constructor because
// weak pointers need an object that a shared pointer already owns.
std::shared_ptr<WatchWiring> WatchWiring::make(DisplaySenderSessionHost& host, ServiceSeams& seams, Parts parts) {
    auto wiring = std::shared_ptr<WatchWiring>(new WatchWiring(host.mainQueue, std::move(parts)));
    std::weak_ptr<WatchWiring> weak = wiring;
    WatchOnIMacCoordinator::Parts coordinator;
    coordinator.mainQueue = host.mainQueue;
    coordinator.ports = [weak](uint64_t id) {
        auto w = weak.lock();
        return w ? w->portFor(id) : nullptr;
    };
    wiring->coordinator_ = WatchOnIMacCoordinator::make(std::move(coordinator));
    wiring->seams_ = &seams;
    // A card presenter handed in through the parts wins; the Qt card is the fallback. This has to
    // be settled before the first port is made, since portFor copies the function into each port.
    if (!wiring->parts_.presentCard)
        wiring->parts_.presentCard = [weak](WatchViewPhase phase, const std::string& name, bool visible) {
            if (auto w = weak.lock()) w->presentQtCard(phase, name, visible);
        };
    WatchCommands::Ports ports;
    ports.selectedSession = [weak] {
        auto w = weak.lock();
        return w ? w->selectedSession() : std::nullopt;
    };
    ports.state = [weak](uint64_t id) {
        auto w = weak.lock();
        return w ? w->stateOf(id) : std::nullopt;
    };
    ports.registerHotKey = wiring->parts_.registerHotKey;
    wiring->commands_ =
        std::make_unique<WatchCommands>(WatchCommands::coordinatorPorts(std::move(ports), wiring->coordinator_));
    // Registered only once commands_ is in place, since the object that handles the press has to
    // exist first.
    wiring->commands_->installHotKey();

    // The earlier bindStreaming is copied into the capture before the member is overwritten, so
    // the two are chained and the new function does not call itself. With the wiring gone, the
    // earlier binding is returned as it was.
    host.bindStreaming = [weak, bind = host.bindStreaming](DisplaySenderSessionHost& sessionHost)
        -> std::shared_ptr<SessionStreamingBinding> {
        auto inner = bind ? bind(sessionHost) : nullptr;
        auto w = weak.lock();
        if (!w) return inner;
        // The number is raised before use, so each session host gets one that no earlier host had.
        // The hooks are bound now, before the session exists; until Binding::attach runs, lookups
        // by this number find no entry.
        const uint64_t id = ++w->nextID_;
        w->bind(sessionHost, id);
        return std::make_shared<Binding>(weak, id, std::move(inner));
    };

    auto port = std::make_shared<PanelWatchPort>();
    port->featureSwitch = [] { return isWatchOnIMacEnabledNow(); };
    // The session that owns the running episode comes before the one that would be selected for a
    // new episode. The panel therefore stays with the watched session even when selectedSession
    // would pass it over, for example because it has no picture at that moment.
    auto target = [weak]() -> std::optional<uint64_t> {
        auto w = weak.lock();
        if (!w) return std::nullopt;
        if (auto owner = w->coordinator_->ownerSession()) return owner;
        return w->selectedSession();
    };
    port->target = [weak, target]() -> std::optional<PanelSessionID> {
        auto w = weak.lock();
        auto id = target();
        return w && id ? w->uuidOf(*id) : std::nullopt;
    };
    port->watch = [weak, target]() -> std::optional<PanelWatch> {
        auto w = weak.lock();
        auto id = target();
        if (!w || !id) return std::nullopt;
        auto model = w->commands_->model(*id);
        if (!model) return std::nullopt;
        // The language is read on each call, so a change in the settings shows the next time the
        // panel asks.
        return panelWatch(*model, w->seams_ ? w->seams_->language.get() : DisplaySenderLanguage::english);
    };
    seams.panelWatch = port;
    ProtectedVideoSources video;
    video.streams = [weak] {
        auto w = weak.lock();
        return w ? w->protectedVideoStreams() : std::vector<ProtectedVideoNotice::Stream>();
    };
    // The feature switch is asked as well as the phase, so with the switch off the answer is no
    // even if the coordinator is still in its watching phase.
    video.isWatching = [weak] {
        auto w = weak.lock();
        return w && isWatchOnIMacEnabledNow() && w->coordinator_->phase() == WatchOnIMacCoordinator::Phase::watching;
    };
    video.sessionUUID = [weak](uint64_t id) {
        auto w = weak.lock();
        return w ? w->uuidOf(id) : std::nullopt;
    };
    wiring->protectedVideo_ = startProtectedVideoNotice(host.mainQueue, std::move(video));
    seams.watchPerform = [weak](const std::string& uuid, const std::string& word) {
        auto w = weak.lock();
        const auto action = WatchCommands::actionNamed(word);
        const auto id = w ? w->sessionNamed(uuid) : std::nullopt;
        // An id is found only through a live wiring, so testing id also covers w. An unknown word,
        // or a text id whose session has gone, does nothing.
        if (action && id) w->commands_->perform(*action, *id);
    };
    seams.watchModel = [weak](const std::string& uuid) -> std::optional<WatchViewModel> {
        auto w = weak.lock();
        const auto id = w ? w->sessionNamed(uuid) : std::nullopt;
        return id ? w->commands_->model(*id) : std::nullopt;
    };
    seams.watchAction = [weak](const std::string& uuid, WatchAction action) {
        auto w = weak.lock();
        if (const auto id = w ? w->sessionNamed(uuid) : std::nullopt) w->commands_->perform(action, *id);
    };
    return wiring;
}

// Fills the neighbour hooks of one session host. Nothing here may rely on the session being there:
// the lambdas keep the number and find the entry in sessions_ when called, which also makes them
// harmless after the entry has been erased.
void WatchWiring::bind(DisplaySenderSessionHost& sessionHost, uint64_t id) {
    std::weak_ptr<WatchWiring> weak = weak_from_this();
    std::weak_ptr<WatchOnIMacCoordinator> coordinator = coordinator_;
    auto& n = sessionHost.neighbours;
    n.features.watchStatus = [coordinator, id](const Bytes& payload) {
        if (auto c = coordinator.lock()) c->receiveStatus(payload, id);
    };
    n.watchCapture.holdsSession = [coordinator, id] {
        auto c = coordinator.lock();
        return c && c->holdsSession(id);
    };
    n.watchCapture.sessionStopped = [coordinator, id] {
        if (auto c = coordinator.lock()) c->sessionStopped(id);
    };
    n.inputRelay.comeBackFromWatch = [coordinator, id] {
        if (auto c = coordinator.lock()) c->relayStopped(id);
    };
    auto relayOf = [weak, id]() -> std::shared_ptr<WatchSessionController> {
        auto w = weak.lock();
        if (!w) return nullptr;
        auto found = w->sessions_.find(id);
        return found == w->sessions_.end() ? nullptr : found->second.relay;
    };
    // Copies the relay's lease field by field into the session's own lease type; without a relay
    // or a lease the answer is empty. attach makes the same copy in the other direction of the
    // call, when the relay pushes its lease, so a new lease field belongs in both places.
    n.inputRelay.watchControllerLease = [relayOf]() -> std::optional<SessionWatchLease> {
        auto relay = relayOf();
        const auto lease = relay ? relay->currentLease() : std::nullopt;
        if (!lease) return std::nullopt;
        return SessionWatchLease{lease->sessionID, lease->generation, lease->token, lease->isActive};
    };
    n.input.endWatchRelay = [relayOf] {
        if (auto relay = relayOf()) relay->stopRelay();
    };
    auto promptOf = [weak, id]() -> std::shared_ptr<PromptRelayController> {
        auto w = weak.lock();
        if (!w) return nullptr;
        auto found = w->sessions_.find(id);
        return found == w->sessions_.end() ? nullptr : found->second.prompt;
    };
    // The desktop visit: the iMac's answers, the session's setting, the snapshot the pointer's watchers read.
    n.features.desktopVisitStatus = [weak, id](const Bytes& payload) {
        auto w = weak.lock();
        auto visit = w ? w->visitOf(id) : nullptr;
        if (!visit) return;
        if (auto answer = DesktopVisitMessage::parse(payload, DesktopVisitMessage::Direction::answer))
            visit->handleStatus(*answer);
    };
    // True in the visiting state alone, not in the other states of a visit. makePrompt asks this
    // hook to learn whether the session's input is already being relayed.
    n.inputRelay.desktopVisiting = [weak, id] {
        auto w = weak.lock();
        auto visit = w ? w->visitOf(id) : nullptr;
        return visit && visit->state() == DesktopVisitController::State::visiting;
    };
    n.input.endDesktopVisit = [weak, id] {
        auto w = weak.lock();
        if (auto visit = w ? w->visitOf(id) : nullptr) visit->connectionStopped();
    };
    // Applies the session's setting to the visit. The key and the availability are stored first
    // and the snapshot is refreshed from them; only then is a visit in progress ended, if the
    // setting was switched off.
    n.inputRelay.configureDesktopVisit = [weak, id](const SessionInputRelayPort::DesktopVisitSetting& setting) {
        auto w = weak.lock();
        auto visit = w ? w->visitOf(id) : nullptr;
        if (!visit) return;
        visit->key = setting.swipeKey.empty() ? "option" : setting.swipeKey;
        // The whole snapshot is read, changed in one field and written back, so its other values
        // stay as they were.
        auto values = visit->snapshot()->read();
        values.available = setting.enabled;
        visit->snapshot()->write(values);
        visit->refreshSnapshot();
        // With enabled true this returns whatever the state is. With enabled false and a visit
        // under way, leaveNormally chooses between leave() and the same connectionStopped() that
        // endDesktopVisit uses; an idle visit needs neither.
        if (setting.enabled || visit->state() == DesktopVisitController::State::idle) return;
        if (setting.leaveNormally) return visit->leave();
        visit->connectionStopped();
    };
    n.pointerRelays.desktopVisitSnapshot = [weak, id]() -> std::shared_ptr<DesktopVisitSnapshot> {
        auto w = weak.lock();
        auto visit = w ? w->visitOf(id) : nullptr;
        return visit ? visit->snapshot() : nullptr;
    };
    // Each capture start's swipe tap over the streamed display; a swipe goes to the session's visit.
    n.pointerRelays.startDesktopVisitTap = [weak, id, queue = mainQueue_](
                                               uint32_t displayID,
                                               std::shared_ptr<DesktopVisitSnapshot> snapshot) -> std::shared_ptr<void> {
        auto w = weak.lock();
        if (!w) return nullptr;
        // The display connection is opened on first need and kept in displays_, which
        // protectedVideoStreams shares. If it cannot be opened, the next call tries again, and
        // this tap gets an empty rectangle.
        if (!w->displays_) w->displays_ = X11DisplayConfiguration::connect();
        const DisplayRect b = w->displays_ ? w->displays_->bounds(displayID) : DisplayRect{};
        return startX11DesktopVisitTap({b.x, b.y, b.width, b.height}, std::move(snapshot),
                                       [weak, id, queue](bool forward, bool) {
                                           // The swipe is passed on through the main queue, where
                                           // the wiring and the visit are looked up afresh,
                                           // because either may have gone between the swipe and
                                           // its turn.
                                           queue->async([weak, id, forward] {
                                               auto w = weak.lock();
                                               if (auto visit = w ? w->visitOf(id) : nullptr)
                                                   visit->handleSwipe(forward ? DesktopVisitDirection::next
                                                                              : DesktopVisitDirection::previous);
                                           });
                                       });
    };
    n.features.promptRelay = [weak, id](const Bytes& payload) {
        if (auto w = weak.lock()) w->receiveQuestion(id, payload);
    };
    n.inputRelay.promptRelaying = [promptOf] {
        auto prompt = promptOf();
        return prompt && prompt->state() == PromptRelayController::State::relaying;
    };
    // The session's teardown ends the relay without a word to the iMac.
    n.input.endPromptRelay = [weak, id] {
        auto w = weak.lock();
        auto found = w ? w->sessions_.find(id) : std::map<uint64_t, Entry>::iterator{};
        // The missing wiring is tested first: in that case found is a default iterator, which must
        // not be compared with anything.
        if (!w || found == w->sessions_.end() || !found->second.prompt) return;
        auto& prompt = *found->second.prompt;
        // A prompt that is not relaying is left alone, so calling this twice or during an idle
        // teardown changes nothing.
        if (prompt.state() != PromptRelayController::State::relaying) return;
        prompt.endRelay(false);
        if (auto s = found->second.session.lock()) s->updateIMacAskingSomething();
    };
}

// The iMac's question counts only over an encrypted link with the receiver
// this computer paired with: it alone starts sending this computer's keys.
void WatchWiring::receiveQuestion(uint64_t id, const Bytes& payload) {
    auto found = sessions_.find(id);
    auto s = found == sessions_.end() ? nullptr : found->second.session.lock();
    if (!s || !found->second.prompt) return;
    // Parsed before the link is checked, so that the log line can name the question's number. A
    // payload that does not parse is dropped without a log line.
    const auto question = PromptRelayMessage::parseQuestion(payload);
    if (!question) return;
    auto& secure = s->pairing.secureSession;
    // Both a missing secure session and one still in an earlier phase drop the question; it is not
    // kept for later, so a question that comes before encryption is up has no effect.
    if (!secure || secure->transport().phase() != SecureSessionPhase::encrypted) {
        Log("input").info("[prompt] question {} dropped: the link is not encrypted", question->seq);
        return;
    }
    found->second.prompt->handleQuestion(question->seq, question->open, question->relay);
}

// Each session that streams with a first picture, and where its display lies on this desktop.
std::vector<ProtectedVideoNotice::Stream> WatchWiring::protectedVideoStreams() {
    // Sessions that are gone, lack a picture or have no captured display are skipped one by one.
    // Without a display connection no session gets bounds, so the list comes back empty.
    std::vector<ProtectedVideoNotice::Stream> streams;
    for (const auto& [id, entry] : sessions_) {
        auto s = entry.session.lock();
        if (!s || !s->link.isStreaming.get() || !s->capture.firstPictureAt.get()) continue;
        const uint32_t display = s->capture.capturedDisplayID;
        if (display == 0) continue;
        if (!displays_) displays_ = X11DisplayConfiguration::connect();
        if (!displays_) continue;
        const DisplayRect b = displays_->bounds(display);
        streams.push_back({id, {b.x, b.y, b.width, b.height}});
    }
    return streams;
}

// Looks at the sessions together, not at a single one: a watch relay on one session also keeps
// another session's prompt relay from being the only owner of the input.
bool WatchWiring::watchRelaying() const {
    for (const auto& [id, entry] : sessions_)
        if (entry.relay && entry.relay->currentLease()) return true;
    return false;
}

std::shared_ptr<DesktopVisitController> WatchWiring::visitOf(uint64_t id) const {
    auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : found->second.visit;
}

// Builds the visit controller for one session. Its hooks hold the session weakly, because the
// entry in sessions_ keeps the controller and must not keep the session alive through it.
std::shared_ptr<DesktopVisitController> WatchWiring::makeVisit(const std::shared_ptr<DisplaySenderSession>& session) {
    std::weak_ptr<DisplaySenderSession> weak = session;
    DesktopVisitController::Hooks hooks;
    auto queue = mainQueue_;
    hooks.toMain = [queue](std::function<void()> work) { queue->async(std::move(work)); };
    // Sent while connected to an iMac that visits.
    hooks.sendPacket = [weak](const Bytes& packet) {
        auto s = weak.lock();
        // An iMac that has reported no visit version counts as version 0, so nothing is sent to
        // it.
        if (s && s->link.isConnected.get() && s->receiver.receiverDesktopVisitVersion.value_or(0) > 0)
            s->sendControl(packet);
    };
    // A set of parts that supplies only makeTap still gets a working relay tap; makePrompt has the
    // same fallback.
    hooks.makeRelayTap = parts_.makePromptTap ? parts_.makePromptTap : parts_.makeTap;
    bindRelayInput(hooks, weak);
    hooks.now = [queue] { return queue->now(); };
    hooks.schedule = [queue](std::function<void()> work, double seconds) { queue->asyncAfter(seconds, std::move(work)); };
    hooks.log = [](const std::string& state, const std::string& detail) {
        Log("input").info("[visit] {} ({})", state, detail);
    };
    return DesktopVisitController::make(std::move(hooks));
}

std::shared_ptr<PromptRelayController> WatchWiring::makePrompt(const std::shared_ptr<DisplaySenderSession>& session) {
    std::weak_ptr<DisplaySenderSession> weak = session;
    std::weak_ptr<WatchWiring> wiring = weak_from_this();
    PromptRelayController::Hooks hooks;
    hooks.toMain = [queue = mainQueue_](std::function<void()> work) { queue->async(std::move(work)); };
    hooks.makeRelayTap = parts_.makePromptTap ? parts_.makePromptTap : parts_.makeTap;
    hooks.sendControl = [weak](int64_t seq, bool relay) {
        auto s = weak.lock();
        // The report is built with the promptRelay value of the receiver's active profile, so
        // without a profile there is nothing to send. makeReport may also return no packet, and
        // then the iMac hears nothing.
        if (!s || !s->receiver.activeProfile) return;
        if (auto packet = PromptRelayMessage::makeReport(seq, relay, s->receiver.activeProfile->promptRelay))
            s->sendControl(*packet);
    };
    bindRelayInput(hooks, weak);
    // The other owners are this session's own desktop visit and a watch relay on any session. The
    // visit is asked through the hook that bind installed, so bind has to have run for this host
    // before.
    hooks.otherOwnerRelaying = [weak, wiring] {
        auto s = weak.lock();
        auto w = wiring.lock();
        return (s && s->host().neighbours.inputRelay.desktopVisiting()) || (w && w->watchRelaying());
    };
    hooks.changed = [weak] {
        if (auto s = weak.lock()) s->updateIMacAskingSomething();
    };
    hooks.log = [](const std::string& line) { Log("input").info("{}", line); };
    return PromptRelayController::make(std::move(hooks));
}

// Makes the session's three controllers and files them under the number given out in
// bindStreaming; from here on the hooks from bind find them.
void WatchWiring::attach(uint64_t id, const std::shared_ptr<DisplaySenderSession>& session) {
    std::weak_ptr<DisplaySenderSession> weak = session;
    WatchSessionController::Hooks hooks;
    hooks.toMain = [queue = mainQueue_](std::function<void()> work) { queue->async(std::move(work)); };
    hooks.makeTap = parts_.makeTap;
    hooks.watchFocus = parts_.watchFocus;
    hooks.applyLease = [weak](const std::optional<WatchRelayLease>& lease) {
        auto s = weak.lock();
        if (!s) return;
        // A missing lease is passed on as well, and takes away the one the session held before.
        if (!lease) return s->setWatchInputLease(std::nullopt);
        s->setWatchInputLease(SessionWatchLease{lease->sessionID, lease->generation, lease->token, lease->isActive});
    };
    hooks.releaseSyntheticInput = [weak] {
        if (auto s = weak.lock()) s->releaseHeldButtons();
    };
    hooks.sendInputEvent = [weak](const MonitorInputEvent& event) {
        if (auto s = weak.lock()) s->sendInputEvent(event);
    };
    hooks.sendRelease = [weak](const std::set<uint16_t>& keys, const std::set<uint32_t>& buttons) {
        if (auto s = weak.lock()) sendReleases(*s, keys, buttons);
    };
    // Drop the entries of sessions that are gone.
    std::erase_if(sessions_, [](const auto& entry) { return entry.second.session.expired(); });
    // The entry is stored before the subscriptions are made, because they are kept in its last
    // member, which starts empty here.
    sessions_[id] = Entry{session, WatchSessionController::make(id, std::move(hooks)), makePrompt(session), makeVisit(session), {}};
    // The protected-video notice hears when the stream starts or ends (once the change is stored).
    std::weak_ptr<WatchWiring> wiring = weak_from_this();
    auto changed = [wiring, queue = mainQueue_] {
        queue->async([wiring] {
            auto w = wiring.lock();
            if (w && w->protectedVideo_) w->protectedVideo_->streamsChanged();
        });
    };
    auto& streaming = sessions_[id].streaming;
    // Both values are watched since protectedVideoStreams needs both: a session counts once it is
    // streaming and has its first picture, and these can change at different moments.
    streaming.add(session->link.isStreaming.subscribe([changed](bool) { changed(); }));
    streaming.add(session->capture.firstPictureAt.subscribe([changed](const std::optional<double>&) { changed(); }));
}

// Makes the coordinator's view of one session, or null when the number has no entry. The port
// holds the session and its relay weakly, so it can outlive both; each function then gives its own
// answer for a session that is gone, such as false, off or an empty name.
std::shared_ptr<WatchSessionPort> WatchWiring::portFor(uint64_t id) {
    auto found = sessions_.find(id);
    if (found == sessions_.end()) return nullptr;
    std::weak_ptr<DisplaySenderSession> weak = found->second.session;
    std::weak_ptr<WatchSessionController> relay = found->second.relay;
    auto port = std::make_shared<WatchSessionPort>();
    port->exists = [weak] { return !weak.expired(); };
    port->connected = [weak] {
        auto s = weak.lock();
        return s && s->link.isConnected.get();
    };
    port->hasPicture = [weak] {
        auto s = weak.lock();
        return s && s->link.isStreaming.get() && s->capture.firstPictureAt.get().has_value();
    };
    port->watchVersion = [weak]() -> std::optional<int> {
        auto s = weak.lock();
        if (!s || !s->receiver.activeProfile || !s->receiver.activeProfile->watchOnIMac) return std::nullopt;
        return static_cast<int>(*s->receiver.activeProfile->watchOnIMac);
    };
    port->receiverAccessibility = [weak] {
        auto s = weak.lock();
        // Only a hint that reads false answers no, so a live session is not held back unless the
        // receiver has said that the permission is missing.
        return s && s->receiver.receiverAccessibilityTrustedHint.get() != false;
    };
    // Looks for an online display other than this session's own virtual one. With 5 as the virtual
    // display, the list {5} gives false and {5, 7} gives true.
    port->hasPhysicalScreen = [weak] {
        auto s = weak.lock();
        if (!s) return false;
        const auto& n = s->host().neighbours;
        const uint32_t own = n.streaming.virtualDisplayID();
        for (uint32_t display : n.systemEvents.onlineDisplayIDs())
            if (display != own) return true;
        return false;
    };
    port->inputRole = [weak] {
        auto s = weak.lock();
        return s ? s->pointer.inputControlRole.get() : InputControlRole::off;
    };
    port->receiverName = [weak] {
        auto s = weak.lock();
        return s && s->receiver.activeProfile ? s->receiver.activeProfile->receiverName : std::string();
    };
    port->shortcutAvailable = [relay] {
        auto r = relay.lock();
        return r && r->canStart();
    };
    port->pauseCapture = [weak](std::function<void(bool)> done) {
        auto s = weak.lock();
        // The callback is answered with false at once when the session is gone, so a coordinator
        // waiting for the pause is not left without a reply. resumeCapture does the same.
        if (!s) return done(false);
        s->pauseCaptureForWatch(std::move(done));
    };
    port->resumeCapture = [weak](std::function<void(bool)> done) {
        auto s = weak.lock();
        if (!s) return done(false);
        s->resumeCaptureAfterWatch(std::move(done));
    };
    port->sendPacket = [weak](const Bytes& packet) {
        auto s = weak.lock();
        if (!s) return false;
        s->sendControl(packet);
        // True means that the packet was handed to a live session, not that the iMac has received
        // it.
        return true;
    };
    port->startRelay = [relay](uint64_t, uint32_t) {
        auto r = relay.lock();
        return r && r->start();
    };
    port->releaseInputLease = [relay] {
        if (auto r = relay.lock()) r->stopRelay();
    };
    // The role from before the episode comes back as a store of the role, not
    // as a choice: a closed lid keeps the role its opening puts back.
    port->restoreInputRole = [weak](InputControlRole role) {
        auto s = weak.lock();
        // A role that already matches is not applied again.
        if (s && s->pointer.inputControlRole.get() != role) s->applyInputControlRole(role);
    };
    port->presentCard = parts_.presentCard;
    port->teardown = [weak](const std::string& reason) {
        if (auto s = weak.lock()) s->teardown(std::nullopt, false, reason, false, {});
    };
    return port;
}

// sessions_ is ordered by number, so the earliest bound session that qualifies wins: with 3 and 5
// both connected, streaming and showing a picture, the answer is 3. It is empty when no session
// meets all three conditions.
std::optional<uint64_t> WatchWiring::selectedSession() const {
    for (const auto& [id, entry] : sessions_) {
        auto s = entry.session.lock();
        if (s && s->link.isConnected.get() && s->link.isStreaming.get() && s->capture.firstPictureAt.get()) return id;
    }
    return std::nullopt;
}

std::optional<WatchCommands::SessionState> WatchWiring::stateOf(uint64_t id) const {
    auto found = sessions_.find(id);
    auto s = found == sessions_.end() ? nullptr : found->second.session.lock();
    if (!s) return std::nullopt;
    WatchCommands::SessionState state;
    state.connected = s->link.isConnected.get();
    // The connection id is filled in only while connected and when it is not empty, so a
    // disconnected session does not carry the id of its last link.
    if (state.connected && !s->wiring.healthSessionID.empty()) state.connection = s->wiring.healthSessionID;
    state.hasPicture = s->link.isStreaming.get() && s->capture.firstPictureAt.get().has_value();
    // Without an active profile the version stays unset and the name and the playback hold keep
    // their defaults. A profile that says nothing about the hold counts as not holding.
    if (const auto& profile = s->receiver.activeProfile) {
        if (profile->watchOnIMac) state.watchVersion = static_cast<int>(*profile->watchOnIMac);
        state.holdsLocalPlayback = profile->watchLocalHold.value_or(false);
        state.name = profile->receiverName;
    }
    return state;
}

// Builds the texts that the card window and the panel's card share. Each suffix is completed to a
// full key, so "return_hint" is looked up as "sender.protected_video.return_hint", and the iMac's
// name is then put into the result.
WatchCardContent watchCardContent(WatchViewPhase phase, const std::string& name, DisplaySenderLanguage language) {
    auto text = [&](const std::string& suffix) {
        return withWatchName(LocalizationStore::shared().text("sender.protected_video." + suffix, language), name);
    };
    // The command is chosen as if the feature were on; panelWatch passes the real switch when it
    // picks the action that the panel carries.
    const auto command = watchCommand(phase, true);
    WatchCardContent content;
    content.title = text(watchCardTitleKey(phase));
    if (phase == WatchViewPhase::watching) {
        content.inputTarget = text("input_target");
        content.returnHint = text("return_hint");
    }
    content.footer = text("video_continues") + " " + text("sound_local") + " " + text("local_colour");
    if (command.action) {
        content.buttonTitle = text(command.titleKey);
        // For openLid the button keeps its title but cannot be pressed; for the other actions it
        // is enabled. A phase without an action leaves the button's fields at their defaults.
        content.buttonEnabled = command.action != WatchAction::openLid;
    }
    return content;
}

// The phase is converted by its number, so both enums have to list their cases in the same order.
// The assertion compares the number of localPlayback: a case inserted before it in only one of
// them stops the build.
PanelWatch panelWatch(const WatchViewModel& model, DisplaySenderLanguage language) {
    static_assert(static_cast<int>(WatchViewPhase::localPlayback) == static_cast<int>(PanelWatchPhase::localPlayback),
                  "the panel's watch phases follow the watch view phases case by case");
    PanelWatch watch{static_cast<PanelWatchPhase>(model.phase), model.name, model.featureEnabled};
    watch.card = watchCardContent(model.phase, model.name, language);
    if (const auto action = watchCommand(model.phase, model.featureEnabled).action) watch.action = watchActionName(*action);
    return watch;
}

// The card on the primary screen (the sessions' displays are the others), in
// the interface language; its button gives the phase's command to the
// episode's session.
void WatchWiring::presentQtCard(WatchViewPhase phase, const std::string& name, bool visible) {
    // Qt widgets need a QApplication, so without one no card is made. When the card is hidden its
    // bounds are cleared too, otherwise the relay would go on leaving the pointer here over an
    // area with no card.
    if (!visible || !isWatchOnIMacEnabledNow() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (card_) card_->hide();
        keepPointerOverCard({});
        return;
    }
    std::weak_ptr<WatchWiring> weak = weak_from_this();
    // The window is made at the first showing and reused. Its button asks for the owner and the
    // phase when it is pressed, so it acts on the present state and not on the one the window was
    // created in.
    if (!card_) {
        card_ = std::make_shared<WatchCardWindow>([weak] {
            auto w = weak.lock();
            const auto owner = w ? w->coordinator_->ownerSession() : std::nullopt;
            if (!owner) return;
            if (auto action = watchCommand(w->coordinator_->viewPhase(), true).action) w->commands_->perform(*action, *owner);
        });
    }
    const auto language = seams_ ? seams_->language.get() : DisplaySenderLanguage::english;
    const WatchCard::Content content = watchCardContent(phase, name, language);
    std::vector<WatchScreen> screens;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect f = screen->geometry(), v = screen->availableGeometry();
        screens.push_back({{double(f.x()), double(f.y()), double(f.width()), double(f.height())},
                           {double(v.x()), double(v.y()), double(v.width()), double(v.height())},
                           screen != QGuiApplication::primaryScreen()});
    }
    // The height depends on the texts, so it is measured before a place is sought. If no screen
    // offers a place, the card is hidden and its bounds are cleared.
    const int height = card_->heightFor(content);
    const auto placed = watchCardPlacement(screens, WatchCardWindow::kWidth, height);
    if (!placed) {
        card_->hide();
        return keepPointerOverCard({});
    }
    const auto title = LocalizationStore::shared().text("sender.protected_video.watching_title", language);
    card_->show(content, withWatchName(title, name), int(placed->x), int(placed->y));
    // The relay sees the desktop's own pixels.
    const QScreen* screen = QGuiApplication::screenAt(QPoint(int(placed->x), int(placed->y)));
    // Qt gives positions in device-independent units, so they are scaled by the ratio of the
    // screen under the card's corner: x 100 at a ratio of 2 becomes 200. With no screen at that
    // point the ratio is 1.
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    keepPointerOverCard({placed->x * ratio, placed->y * ratio, WatchCardWindow::kWidth * ratio, height * ratio});
}

// The episode's relay leaves the pointer here while it is over the card, so
// that the card's button can be pressed; the other relays route it all.
void WatchWiring::keepPointerOverCard(WatchRect card) {
    // Every relay gets a value, not just the owner's, so a session that owned the episode before
    // loses its old bounds. Without an owner the comparison fails for each session and all bounds
    // become empty.
    const auto owner = coordinator_->ownerSession();
    for (const auto& [id, entry] : sessions_)
        if (entry.relay) entry.relay->policy()->setCardBounds(owner == id ? card : WatchRect{});
}

// The way back from uuidOf. A session that is gone does not match even while its entry is still in
// the map, since entries are erased only when another session attaches.
std::optional<uint64_t> WatchWiring::sessionNamed(const std::string& uuid) const {
    for (const auto& [id, entry] : sessions_) {
        auto s = entry.session.lock();
        if (s && s->wiring.id == uuid) return id;
    }
    return std::nullopt;
}

std::optional<std::string> WatchWiring::uuidOf(uint64_t id) const {
    auto found = sessions_.find(id);
    auto s = found == sessions_.end() ? nullptr : found->second.session.lock();
    if (!s) return std::nullopt;
    return s->wiring.id;
}

}  // namespace tarnwick
