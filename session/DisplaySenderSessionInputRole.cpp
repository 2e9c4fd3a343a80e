// Who owns the keyboard and pointer, and this computer's input lent to the
// iMac: the role in effect, the input-control mode message, the route rule of
// forwarded events and releases, the watch input lease and the buttons that
// injection holds down here.
#include <array>
#include <exception>

#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPacket.hpp"
#include "protocol/MonitorPacketFastInput.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionHandOff.hpp"
#include "session/SessionServices.hpp"

namespace tarnwick {

namespace {

constexpr const char* kReverseScrollingKey = "app.tarnwick.preferences.reverseTrackpadScrolling.v2";

bool watchOnIMacEnabled() { return Environment::value("TK_WATCH_ON_IMAC") == "1"; }

// The lease is active with a token and the watch controller's current lease is the same episode.
bool leaseMakesSenderMaster(const std::optional<SessionWatchLease>& lease,
                            const std::optional<SessionWatchLease>& current) {
    return lease && lease->isActive && lease->token != 0 && current && current->isActive &&
           current->sessionID == lease->sessionID && current->generation == lease->generation &&
           current->token == lease->token;
}

InputControlRole roleInEffect(InputControlRole role, const std::optional<SessionWatchLease>& lease,
                              const SessionInputRelayPort& relay) {
    if (watchOnIMacEnabled() && leaseMakesSenderMaster(lease, relay.watchControllerLease()))
        return InputControlRole::senderMaster;
    return role;
}

}  // namespace

InputControlRole DisplaySenderSession::effectiveInputRole() const {
    return roleInEffect(pointer.inputControlRole.get(), forward.watchInputLease, host_.neighbours.inputRelay);
}

// An event may go out while connected when this computer drives the iMac,
// a desktop visit is under way or the prompt relay relays.
static bool routeAllows(const DisplaySenderSession& session) {
    if (!session.link.isConnected.get()) return false;
    const auto& relay = session.host().neighbours.inputRelay;
    return session.effectiveInputRole() == InputControlRole::senderMaster || relay.desktopVisiting() ||
           relay.promptRelaying();
}

void DisplaySenderSession::sendInputEvent(const MonitorInputEvent& event) {
    if (!routeAllows(*this)) return;
    try {
        sendControl(makeFastPacket(event));
    } catch (const std::exception&) {
    }
}

void DisplaySenderSession::sendRelease(const std::vector<uint16_t>& keys, const std::vector<int>& buttons) {
    for (uint16_t key : keys) {
        MonitorInputEvent event;
        event.kind = "keyUp";
        event.keyCode = key;
        sendInputEvent(event);
    }
    static constexpr std::array<const char*, 3> kinds{"leftUp", "rightUp", "otherUp"};
    for (int button : buttons) {
        if (button < 0 || button > 2) continue;
        MonitorInputEvent event;
        event.kind = kinds[static_cast<size_t>(button)];
        sendInputEvent(event);
    }
}

void DisplaySenderSession::releaseHeldButtons() {
    uint8_t pressed = 0;
    {
        std::lock_guard lock(inbound.injection->lock);
        pressed = std::exchange(forward.injectedButtons, InjectedButtons{}).pressed;
    }
    for (int button = 0; button < 3; ++button)
        if (pressed & (1u << button)) host_.neighbours.inputRelay.postMouseUp(button);
    resetInputInjectionState();
}

void DisplaySenderSession::resetInputInjectionState() {
    {
        std::lock_guard lock(inbound.injection->lock);
        forward.injectedButtons = InjectedButtons{};
    }
    // Posts key-ups: outside the lock. A key the iMac still holds goes up too.
    host_.neighbours.inputRelay.releaseHeldModifiers();
    host_.neighbours.input.releaseHeldInput();
}

void DisplaySenderSession::sendInputControlMode() {
    const InputControlRole role = effectiveInputRole();
    const auto trackpad = host_.neighbours.inputRelay.trackpadChoices();
    std::optional<WatchInputLease> lease;
    if (const auto& own = forward.watchInputLease)
        lease = WatchInputLease{static_cast<int64_t>(own->sessionID), static_cast<int64_t>(own->generation),
                                static_cast<int64_t>(own->token)};
    try {
        auto message = makeInputControlMode(role, pointer.desktopSwipeKey.get(), trackpad.has_value(),
                                            trackpad.value_or(TrackpadChoices{}), lease);
        Bytes packet = makeMonitorPacket(MonitorPacketType::inputControlMode, message.toJson());
        host_.neighbours.inputRelay.noteInputControlMode(message.mode);
        sendControl(packet);
    } catch (const std::exception&) {
    }
}

// Every store of the role applies it: the injection state learns it (the
// copy the off-main reader checks included) and, unless the iMac drives this
// computer, lets go of whatever injection holds down.
void DisplaySenderSession::applyInputControlRole(InputControlRole role) {
    pointer.inputControlRole.set(role);
    updateInputInjectionState();
    host_.neighbours.input.updateInjectionState(link.isConnected.get(), link.isStreaming.get());
    if (role != InputControlRole::receiverMaster) resetInputInjectionState();
    updateDesktopVisit();
    if (link.isConnected.get()) sendInputControlMode();
}

// A role chosen while the closed lid holds the session is also the one the
// lid's opening puts back.
void DisplaySenderSession::setInputControlRole(InputControlRole role) {
    applyInputControlRole(role);
    if (services) services->handOff().rememberRoleForLid(role);
}

void DisplaySenderSession::setReverseTrackpadScrolling(bool value) {
    pointer.reverseTrackpadScrolling.set(value);
    updateInputInjectionState();
    if (host_.defaults) host_.defaults->set(kReverseScrollingKey, value);
}

void DisplaySenderSession::setDesktopSwipeKey(const std::string& key) {
    if (pointer.desktopSwipeKey.get() == key) return;
    pointer.desktopSwipeKey.set(key);
    desktopSwipeKeyDidChange();
}

void DisplaySenderSession::desktopSwipeKeyDidChange() {
    updateDesktopVisit();
    if (receiverInputActive()) sendInputControlMode();
}

void DisplaySenderSession::updateDesktopVisit() {
    auto& relay = host_.neighbours.inputRelay;
    const bool supported = receiver.receiverDesktopVisitVersion.value_or(0) > 0;
    const bool connected = link.isConnected.get();
    SessionInputRelayPort::DesktopVisitSetting setting;
    setting.enabled = supported && connected && !relay.watchControllerLease();
    setting.swipeKey = pointer.desktopSwipeKey.get();
    setting.leaveNormally = supported && connected;
    relay.configureDesktopVisit(setting);
}

void DisplaySenderSession::updateIMacAskingSomething() {
    const bool relaying = host_.neighbours.inputRelay.promptRelaying();
    if (receiver.iMacAskingSomething.get() != relaying) receiver.iMacAskingSomething.set(relaying);
}

bool DisplaySenderSession::receiverInputActive() const {
    return pointer.inputControlRole.get() == InputControlRole::receiverMaster &&
           (link.isConnected.get() || link.isStreaming.get());
}

void DisplaySenderSession::setWatchInputLease(std::optional<SessionWatchLease> lease) {
    auto previous = std::exchange(forward.watchInputLease, std::move(lease));
    watchInputLeaseDidChange(previous);
}

void DisplaySenderSession::watchInputLeaseDidChange(const std::optional<SessionWatchLease>& previous) {
    updateInputInjectionState();
    const auto& relay = host_.neighbours.inputRelay;
    const InputControlRole before = roleInEffect(pointer.inputControlRole.get(), previous, relay);
    if (before == InputControlRole::receiverMaster && effectiveInputRole() != InputControlRole::receiverMaster)
        releaseHeldButtons();
    if (link.isConnected.get()) sendInputControlMode();
    if (watchOnIMacEnabled() && previous && !forward.watchInputLease) {
        std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
        host_.mainQueue->async([weak] {
            if (auto self = weak.lock()) self->host_.neighbours.inputRelay.comeBackFromWatch();
        });
    }
}

}  // namespace tarnwick
