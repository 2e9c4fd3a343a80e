// Wiring a session into the service before it joins the list, and the rule
// that at most one session has the iMac drive this machine's input.
#include "platform/DispatchQueue.hpp"
#include "service/DisplaySenderService.hpp"
#include "service/SessionActivity.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {

// Every role change goes through the session, which applies it: the copy of
// the role that the off-main reader checks follows, and held input is let go.
void turnOff(DisplaySenderSession& s) { s.setInputControlRole(InputControlRole::off); }

}  // namespace

void DisplaySenderService::wireSession(const SessionPtr& session) {
    std::weak_ptr<DisplaySenderService> weakService = weak_from_this();
    auto queue = sessionHost_.mainQueue;
    SubscriptionSet set;
    // Streaming changes reach the built-in display and the nudge controller
    // on a later main-queue turn, once the session holds the new value.
    set.add(session->link.isStreaming.subscribe([weakService, queue](const bool&) {
        queue->async([weakService] {
            auto self = weakService.lock();
            if (!self) return;
            self->ports_.builtinRefresh(self->isAnySessionStreaming(),
                                        self->preferences.builtinRefresh60WhileStreaming.get());
            self->ports_.nudgeStreaming(self->isAnyNonUSBSessionStreaming());
        });
    }));
    // A change of anything the saved record holds queues one save of the list.
    auto changed = [weakService] {
        if (auto self = weakService.lock()) {
            self->scheduleSave();
            self->announceChange();
        }
    };
    auto watch = [&](auto& published) {
        set.add(published.subscribe([changed](const auto&) { changed(); }));
    };
    auto& s = *session;
    watch(s.link.transportKind);
    watch(s.link.localInterfaceIP);
    watch(s.link.receiverIP);
    watch(s.link.selectedReceiverID);
    watch(s.capture.capturePreset);
    watch(s.capture.captureSource);
    watch(s.capture.matchRenderToStream);
    watch(s.sound.audioEnabled);
    watch(s.sound.volume);
    watch(s.tone.brightness);
    watch(s.pointer.inputGestureMode);
    watch(s.pointer.inputControlRole);
    watch(s.pointer.desktopSwipeKey);
    watch(s.pointer.inputBindings);
    watch(s.pointer.pointerSmoothing);
    watch(s.pointer.iMacMouseGain);
    watch(s.pointer.instantPointerChoice);
    sessionCancellables_[session->wiring.id] = std::move(set);
    // What was remembered for this receiver shows before its link is up.
    session->restoreKnownCapabilities();
    session->restoreDisplayMode();
}

void DisplaySenderService::setInputControlRole(InputControlRole role, const SessionPtr& session) {
    const auto n = normalized(role);
    session->setInputControlRole(n);
    if (n != InputControlRole::off)
        for (const auto& other : sessions.get())
            if (other != session) turnOff(*other);
    sendInputControlModes();
    announceChange();
}

void DisplaySenderService::cycleReceiverMaster(const SessionPtr& session, int direction) {
    const auto all = sessions.get();
    SessionList active;
    for (const auto& s : all)
        if (isActive(*s)) active.push_back(s);
    const auto count = static_cast<int64_t>(active.size());
    if (count < 2) return;
    int64_t start = 0;
    auto asking = std::find(active.begin(), active.end(), session);
    if (asking != active.end()) {
        start = asking - active.begin();
    } else {
        for (int64_t i = 0; i < count; ++i)
            if (active[i]->pointer.inputControlRole.get() == InputControlRole::receiverMaster) {
                start = i;
                break;
            }
    }
    const int64_t step = direction < 0 ? -1 : 1;
    const auto& target = active[static_cast<size_t>((start + step + count) % count)];
    for (const auto& s : all) {
        if (s == target) s->setInputControlRole(InputControlRole::receiverMaster);
        else turnOff(*s);
    }
    sendInputControlModes();
    announceChange();
}

void DisplaySenderService::makeInputRoleExclusive(const SessionPtr& session) {
    for (const auto& s : sessions.get())
        if (s != session) turnOff(*s);
}

void DisplaySenderService::sendInputControlModes() {
    for (const auto& s : sessions.get())
        if (s->link.isConnected.get()) ports_.sendInputControlMode(*s);
}

}  // namespace tarnwick
