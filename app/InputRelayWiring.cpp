/*
 * Wraps the host's streaming binding so that a session gets a relay of its own: received events go
 * through the filled ports to an injection and from there to its backend. The order is construct,
 * fill, attach. The hooks are built before there is a session, so they look it up later through a
 * shared holder that attach() fills. From then on the session's link, roles and bindings flow into
 * the injection's context, and changes in them decide when held input is let go.
 */
#include "app/InputRelayWiring.hpp"

#include <mutex>

#include "app/FeatureFlags.hpp"
#include "input/InjectionBackend.hpp"
#include "input/InputDebugLog.hpp"
#include "input/SenderInputInjection.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick {

namespace {

bool switchOn(const char* name) {
    std::string text = Environment::value(name);
    // Case does not matter, so "Yes" and "ON" count, while a text outside the four below, such as
    // "enabled", is off. The cast is needed because tolower is undefined for a negative char.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text == "1" || text == "true" || text == "yes" || text == "on";
}

uint16_t arrowKeyCode(ControlArrow arrow) {
    switch (arrow) {
        case ControlArrow::left: return 123;
        case ControlArrow::right: return 124;
        case ControlArrow::down: return 125;
        case ControlArrow::up: return 126;
    }
    // A value outside the enum acts as left, and arrowContext() falls back to the matching
    // context.
    return 123;
}

InputDebugLog::Context arrowContext(ControlArrow arrow) {
    switch (arrow) {
        case ControlArrow::left:
        case ControlArrow::right: return InputDebugLog::Context::spaceSwitch;
        case ControlArrow::up: return InputDebugLog::Context::missionControl;
        case ControlArrow::down: return InputDebugLog::Context::appExpose;
    }
    return InputDebugLog::Context::spaceSwitch;
}

// The session a relay serves, once attached; shared with the injection's
// hooks, which may outlive the relay.
struct AttachedSession {
    std::mutex lock;
    // Weak, so hooks that outlive the relay do not keep the session alive too.
    std::weak_ptr<DisplaySenderSession> session;  // guarded by lock

    std::shared_ptr<DisplaySenderSession> get() {
        // The lock covers only the lookup: the caller uses the session through a strong pointer
        // after the lock is gone. The result is null before attach() and once the session has
        // ended.
        std::lock_guard guard(lock);
        return session.lock();
    }
};

// One session's relay: its injection, its modifier bridge and the session it
// reads its facts from once attached.
class InputRelayBinding : public SessionStreamingBinding,
                          public std::enable_shared_from_this<InputRelayBinding> {
public:
    InputRelayBinding(std::shared_ptr<SessionStreamingBinding> inner, const InputRelayParts& parts,
                      DisplaySenderSessionHost& host)
        : inner_(std::move(inner)), log_(parts.log), mainQueue_(host.mainQueue), beforeInput_(parts.beforeInput) {
        bridge_ = std::make_shared<LocalPointerModifierBridge>(parts.modifierTap, parts.log);
        backend_ = parts.backend([log = parts.log](std::string_view kind) {
            if (log) log->write("sender dropped a key it cannot type kind=" + loggableKind(kind));
        });
        // hooks() copies backend_ and bridge_ into its closures, so both must be set first;
        // attached_ already exists through its initializer.
        injection_ = SenderInputInjection::make(hooks(parts, host));
    }

    void attach(const std::shared_ptr<DisplaySenderSession>& session) override {
        if (inner_) inner_->attach(session);
        {
            // Stored before refreshContext() below, which reads the session back through
            // current().
            std::lock_guard guard(attached_->lock);
            attached_->session = session;
        }
        reverseScrolling_ = session->pointer.reverseTrackpadScrolling.subscribe([this](const bool& reverse) {
            // setContext() takes the whole context, so one field is changed in a copy of the
            // current one; a fresh context would lose the roles and the active state.
            auto context = injection_->context();
            context.reverseTrackpadScrolling = reverse;
            injection_->setContext(context);
        });
        bindings_ = session->pointer.inputBindings.subscribe([this](const std::vector<InputBinding>& bindings) {
            auto context = injection_->context();
            context.bindings = bindings;
            injection_->setContext(context);
        });
        // A link that was already up before attach() counts as coming up now.
        refreshContext(session->link.isConnected.get() || session->link.isStreaming.get());
    }

    // Puts the relay behind the session's ports (once the binding is shared).
    void fill(DisplaySenderSessionHost& host) {
        // Ports that hold the injection strongly still work after the binding has gone; those that
        // need the binding hold it weakly and then only call the function they replaced.
        auto injection = injection_;
        std::weak_ptr<InputRelayBinding> weak = weak_from_this();
        auto& relay = host.neighbours.inputRelay;
        relay.inject = [injection](const MonitorInputEvent& event) { injection->apply(event); };
        relay.postControlArrow = [injection](ControlArrow arrow) {
            injection->postSystemShortcut(arrowKeyCode(arrow), arrowContext(arrow));
        };
        // The session lifts held modifiers before every control kind and when
        // input control leaves: the pointer's motion ends there too.
        relay.releaseHeldModifiers = [injection] {
            injection->resetMotion();
            injection->releaseHeldModifiers();
        };
        relay.postMouseUp = [injection](int button) {
            // Checked before the cast, where -1 would become 4294967295. This port replaces the
            // button-up that wireInput() may have put there.
            if (button < 0 || button > 2) return;
            injection->postButton(buttonUpType(uint32_t(button)), uint32_t(button), std::nullopt);
        };
        // The session tells of every change of the displays on the main queue:
        // the list is read there, never on the input path.
        relay.forgetKeptDisplays = [injection] { injection->refreshKeptDisplays(); };
        relay.forgetInjectedPointerAnchor = [injection] { injection->forgetPointerAnchor(); };
        // The capture copies the old function before the assignment replaces it. It is called
        // first and unchecked, so the port must already hold a function when fill() runs; the same
        // goes for the two input ports below.
        relay.noteInputControlMode = [weak, previous = relay.noteInputControlMode](const std::string& mode) {
            previous(mode);
            if (auto self = weak.lock()) self->noteControlMode(mode);
        };
        auto& input = host.neighbours.input;
        input.releaseHeldInput = [injection, previous = input.releaseHeldInput] {
            previous();
            injection->releaseHeldInputAndReset();
        };
        input.updateInjectionState = [weak, previous = input.updateInjectionState](bool connected, bool streaming) {
            previous(connected, streaming);
            if (auto self = weak.lock()) self->refreshContext(connected || streaming);
        };
    }

private:
    void noteControlMode(const std::string& mode) {
        auto session = current();
        if (log_ && session)
            log_->logControlModeUpdate(mode, session->pointer.desktopSwipeKey.get(),
                                       session->host().neighbours.inputRelay.trackpadChoices().has_value(),
                                       session->link.receiverIP.get());
    }

    // Runs in the constructor. No closure here captures the binding itself, since the injection
    // may outlive it through the ports; each takes just the shared parts it needs.
    InputInjectionHooks hooks(const InputRelayParts& parts, DisplaySenderSessionHost& host) {
        InputInjectionHooks hooks;
        auto backend = backend_;
        hooks.pointerDispatch = [backend](const SyntheticEvent& event) { backend->post(event); };
        hooks.keyDispatch = [backend](const SyntheticEvent& event) { backend->post(event); };
        hooks.releaseDispatched = [backend] { backend->releaseHeld(); };
        // XTest motion moves the pointer itself; a warp on top would be a second motion.
        hooks.cursorWarp = [](InputPoint) {};
        hooks.cursorLocation = [backend] { return backend->pointerLocation(); };
        hooks.readDisplays = [backend] { return backend->displays(); };
        // Asked from the connection queue as well: the session reads its copies there.
        hooks.lastPointerMoverNative = [attached = attached_]() -> std::optional<bool> {
            auto session = attached->get();
            return session ? session->lastPointerMoveWasNative() : std::nullopt;
        };
        std::weak_ptr<LocalPointerModifierBridge> bridge = bridge_;
        hooks.lendModifiers = [bridge](uint64_t flags) {
            if (auto b = bridge.lock()) b->update(flags);
        };
        hooks.runOnMain = [main = host.mainQueue](std::function<void()> work) {
            // Work asked for on the main queue is done when this returns; from another queue it is
            // only queued, so that caller cannot count on its effect yet.
            if (main->isCurrent()) return work();
            main->async(std::move(work));
        };
        hooks.systemLog = [](const std::string& line) { inputRelayLog().info("{}", line); };
        hooks.clock = Clock::on(host.mainQueue);
        hooks.modifiersDefaults = host.standardDefaults ? host.standardDefaults : UserDefaults::standard();
        hooks.log = parts.log;
        hooks.acceleration = parts.acceleration;
        hooks.smoothing = parts.smoothing;
        return hooks;
    }

    std::shared_ptr<DisplaySenderSession> current() { return attached_->get(); }

    // The session's facts into the injection; a link that comes up first lifts
    // modifiers an earlier run left down, one that ends lets go of held input.
    void refreshContext(bool active) {
        auto session = current();
        SenderInputContext context = injection_->context();
        // Old values are read before the session's facts overwrite them, because the steps below
        // compare old with new. Connected alone makes the relay active; adding streaming, or
        // losing connected while streaming goes on, changes nothing here, and only both being
        // false ends it.
        const bool wasActive = context.sessionActive;
        const bool wasReceiverMaster = context.userRole == InputControlRole::receiverMaster;
        // Without a session the earlier roles and bindings stay, and only the active state
        // changes.
        if (session) {
            context.userRole = session->pointer.inputControlRole.get();
            context.effectiveRole = session->effectiveInputRole();
            context.macNaturalScrolling = session->pointer.macNaturalScrolling;
            context.reverseTrackpadScrolling = session->pointer.reverseTrackpadScrolling.get();
            context.bindings = session->pointer.inputBindings.get();
        }
        const bool leaves = (wasActive && !active) ||
                            (wasReceiverMaster && context.userRole != InputControlRole::receiverMaster);
        // Held input is let go while the injection still has its old context. This also happens on
        // a live link when the role leaves receiverMaster.
        if (leaves) injection_->releaseHeldInputAndReset();
        // Has to come before setContext() marks the session active, and runs on each rise from
        // inactive to active, not just the first.
        if (active && !wasActive && beforeInput_) beforeInput_();
        context.sessionActive = active;
        injection_->setContext(context);
        if (active && !wasActive) {
            injection_->refreshKeptDisplays();
            injection_->releaseModifiersLeftDown();
        }
    }

    std::shared_ptr<SessionStreamingBinding> inner_;
    std::shared_ptr<InputDebugLog> log_;
    std::shared_ptr<DispatchQueue> mainQueue_;
    const std::function<void()> beforeInput_;
    std::shared_ptr<InjectionBackend> backend_;
    std::shared_ptr<LocalPointerModifierBridge> bridge_;
    std::shared_ptr<SenderInputInjection> injection_;
    std::shared_ptr<AttachedSession> attached_ = std::make_shared<AttachedSession>();
    // Both subscriptions are declared after injection_ and so destroyed before it, which matters
    // because their callbacks reach it through `this`.
    Subscription reverseScrolling_;
    Subscription bindings_;
};

}  // namespace

InputRelayParts InputRelayParts::x11(const std::string& displayName, std::shared_ptr<InjectedMotionCount> ownMotions) {
    InputRelayParts parts;
    // Called once per session, so each has a backend of its own, while the log made below and the
    // motion count are shared among them.
    parts.backend = [displayName, ownMotions](std::function<void(std::string_view)> dropped) {
        return makeXTestInjectionBackend(displayName, std::move(dropped), ownMotions);
    };
    parts.log = std::make_shared<InputDebugLog>(HomePaths::applicationSupport() / "Logs", isRunningUnderTestHost());
    parts.watchBetaChannel = [](std::function<void(bool)> changed) -> std::shared_ptr<void> {
        auto& flags = FeatureFlags::shared();
        return std::make_shared<Subscription>(flags.betaChannelEnabled.sink(
            [changed = std::move(changed)](const bool& on) { changed(on); }));
    };
    // Both switches are read once, when the parts are built; a later change of the environment has
    // no effect on them.
    parts.acceleration = switchOn("TK_SENDER_POINTER_ACCELERATION");
    parts.smoothing = switchOn("TK_SENDER_MOUSE_SMOOTHING");
    return parts;
}

void wireInputRelay(DisplaySenderSessionHost& host, InputRelayParts parts) {
    if (!parts.backend) return;
    // One watch serves the sessions of this host. The new bindStreaming captures it, which keeps
    // it alive as long as that function exists.
    std::shared_ptr<void> betaWatch;
    if (parts.watchBetaChannel && parts.log)
        betaWatch = parts.watchBetaChannel([log = parts.log](bool on) { log->setWritesForBetaTester(on); });
    auto inner = host.bindStreaming;
    host.bindStreaming = [inner, parts = std::move(parts), betaWatch](DisplaySenderSessionHost& sessionHost)
        -> std::shared_ptr<SessionStreamingBinding> {
        // The inner binding is made first, so ports it sets are the ones fill() then chains to or
        // replaces.
        auto streaming = inner ? inner(sessionHost) : nullptr;
        auto binding = std::make_shared<InputRelayBinding>(std::move(streaming), parts, sessionHost);
        // Separate from the constructor because weak_from_this() is empty until a shared pointer
        // owns the binding.
        binding->fill(sessionHost);
        return binding;
    };
}

}  // namespace tarnwick
