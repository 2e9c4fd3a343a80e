#include "app/SetupWalkHooks.hpp"

#include <cassert>
#include <mutex>

#include "app/SessionPairingPanel.hpp"
#include "app/TarnApp.hpp"
#include "app/TrackpadWiring.hpp"
#include "platform/Error.hpp"
#include "input/trackpad/PointerHomeNudgeController.hpp"
#include "input/trackpad/TrackpadBluetooth.hpp"
#include "input/trackpad/TrackpadFollowsModels.hpp"
#include "input/trackpad/linux/ProcInputDevices.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "platform/MainQueue.hpp"
#include "platform/QueueChecker.hpp"
#include "service/DisplaySenderService.hpp"
#include "ui/home/HomeSettingsLinks.hpp"
#include "platform/UserDefaults.hpp"
#include "pairing/PairingPolicy.hpp"
#include "pairing/SecureSession.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionServices.hpp"

namespace tarnwick {
namespace {

using Current = std::function<std::shared_ptr<DisplaySenderSession>()>;

// Runs `read` on the current session; `fallback` without one.
template <class T, class Read>
std::function<T()> onSession(Current current, T fallback, Read read) {
    return [current, fallback, read]() -> T {
        auto session = current ? current() : nullptr;
        return session ? read(*session) : fallback;
    };
}

SecureSessionTransport* transportOf(DisplaySenderSession& session) {
    return session.pairing.secureSession ? &session.pairing.secureSession->transport() : nullptr;
}

// The page's own Bluetooth layer, made at its first read, and the access it
// answered last. Reading it waits for BlueZ (seconds at worst), so the watch
// reads it beside the pointer, off the main queue; the main queue takes the
// answer kept here.
class BluetoothAccessLook {
public:
    explicit BluetoothAccessLook(std::function<std::shared_ptr<TrackpadBluetooth>()> make) : make_(std::move(make)) {}

    BluetoothAccess read() {
        std::shared_ptr<TrackpadBluetooth> layer;
        {
            std::lock_guard lock(mutex_);
            if (!layer_ && make_) layer_ = make_();
            layer = layer_;
        }
        const auto access = layer ? layer->access() : BluetoothAccess::notDetermined;
        std::lock_guard lock(mutex_);
        last_ = access;
        return access;
    }
    BluetoothAccess last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    mutable std::mutex mutex_;
    std::function<std::shared_ptr<TrackpadBluetooth>()> make_;
    std::shared_ptr<TrackpadBluetooth> layer_;
    BluetoothAccess last_ = BluetoothAccess::notDetermined;
};

const Log kWalkHooksLog("setup");

// Lets a hook run only on the main queue; a call from elsewhere is reported.
class MainQueueGate {
public:
    explicit MainQueueGate(const std::shared_ptr<DispatchQueue>& main) : checker_(main) {}
    bool admits(const char* hook) const {
        if (checker_.calledOnValidQueue()) return true;
        kWalkHooksLog.fault("[setup] the walk's {} hook was called off the main queue: refused", hook);
        assert(false && "a setup walk hook called off the main queue");
        return false;
    }

private:
    QueueChecker checker_;
};

template <class R, class... Args>
void gate(std::function<R(Args...)>& hook, const std::shared_ptr<MainQueueGate>& gate, const char* name, R fallback) {
    if (!hook) return;
    hook = [inner = std::move(hook), gate, name, fallback](Args... args) -> R {
        return gate->admits(name) ? inner(std::forward<Args>(args)...) : fallback;
    };
}

template <class... Args>
void gate(std::function<void(Args...)>& hook, const std::shared_ptr<MainQueueGate>& gate, const char* name) {
    if (!hook) return;
    hook = [inner = std::move(hook), gate, name](Args... args) {
        if (gate->admits(name)) inner(std::forward<Args>(args)...);
    };
}

}  // namespace

SetupAssistantHooks onMainQueueOnly(SetupAssistantHooks h, const std::shared_ptr<DispatchQueue>& main) {
    auto g = std::make_shared<MainQueueGate>(main);
    gate(h.receivers, g, "receivers", std::vector<WalkReceiver>{});
    gate(h.cable, g, "cable", std::optional<WalkCable>{});
    gate(h.isPaired, g, "isPaired", false);
    gate(h.pairedReceiverName, g, "pairedReceiverName", std::optional<std::string>{});
    gate(h.pairingCode, g, "pairingCode", std::string());
    gate(h.pairingCanStart, g, "pairingCanStart", false);
    gate(h.isEncrypted, g, "isEncrypted", false);
    gate(h.connectionActive, g, "connectionActive", false);
    gate(h.keyringRefused, g, "keyringRefused", false);
    gate(h.pairingNotKept, g, "pairingNotKept", false);
    gate(h.startPicture, g, "startPicture");
    gate(h.streaming, g, "streaming", false);
    gate(h.pairingPolicy, g, "pairingPolicy", PairingPolicy::mandatory);
    gate(h.enrolment, g, "enrolment", SecureEnrolmentStatus::notEnrolling());
    gate(h.pairingEnd, g, "pairingEnd", std::optional<SecureSessionEnd>{});
    gate(h.confirmCode, g, "confirmCode", false);
    gate(h.cancelPairing, g, "cancelPairing");
    gate(h.restartPairing, g, "restartPairing");
    gate(h.browseRefused, g, "browseRefused", std::optional<CableGuide::Issue>{});
    gate(h.sightings, g, "sightings", std::vector<WalkReceiver>{});
    gate(h.receiverModel, g, "receiverModel", std::optional<std::string>{});
    gate(h.canCalibrateHalvane, g, "canCalibrateHalvane", false);
    gate(h.openHalvane, g, "openHalvane");
    gate(h.accessibilityGranted, g, "accessibilityGranted", false);
    gate(h.inputMonitoringGranted, g, "inputMonitoringGranted", false);
    return h;
}

SetupAssistantHooks setupWalkSessionHooks(Current current, std::function<void()> announce) {
    SetupAssistantHooks hooks;
    hooks.pairingPolicy = onSession<PairingPolicy>(current, PairingPolicy::mandatory,
                                                   [](DisplaySenderSession& s) { return s.pairing.pairingPolicy; });
    // Encrypted only while the link is up: a dropped link's transport keeps
    // its last phase. A first pairing is not paired before the keyring has
    // kept it, so the link does not count while its pairing is being stored.
    hooks.isEncrypted = onSession<bool>(current, false, [](DisplaySenderSession& s) {
        auto* transport = transportOf(s);
        return s.link.connection != nullptr && !s.pairing.pinning && transport &&
               transport->phase() == SecureSessionPhase::encrypted;
    });
    hooks.enrolment = onSession<SecureEnrolmentStatus>(current, SecureEnrolmentStatus::notEnrolling(),
                                                       [](DisplaySenderSession& s) {
                                                           auto* transport = transportOf(s);
                                                           return transport ? transport->enrolmentStatus()
                                                                            : SecureEnrolmentStatus::notEnrolling();
                                                       });
    // How the last pairing ended (a refusal by the iMac, a cancel), read under the transport's lock.
    hooks.pairingEnd = onSession<std::optional<SecureSessionEnd>>(current, std::nullopt, [](DisplaySenderSession& s) {
        auto* transport = transportOf(s);
        return transport ? transport->end() : std::nullopt;
    });
    hooks.pairingCode = onSession<std::string>(
        current, std::string(), [](DisplaySenderSession& s) { return s.pairing.pairingCode.get().value_or(""); });
    hooks.pairingCanStart =
        onSession<bool>(current, false, [](DisplaySenderSession& s) {
            return s.pinKnowledge() != DisplaySenderSession::PinKnowledge::notPinned;  // unknown is not "no pin"
        });
    // A keyring that cannot tell now is never taken for "not paired".
    hooks.isPaired = onSession<bool>(current, false,
                                     [](DisplaySenderSession& s) { return s.isPairedForDisplay().value_or(true); });
    hooks.pairedReceiverName = onSession<std::optional<std::string>>(
        current, std::nullopt, [](DisplaySenderSession& s) { return s.pairedReceiverName(); });
    // A session still dialling counts as active: the pairing has not failed
    // yet, a dial that rules refuse included until it gives up. So does an
    // attempt reading its pairing keys before it dials (the keyring answers
    // on its own queue, and the status turns to connecting only then): the
    // iMac was not tried, so it was not found unreachable.
    hooks.connectionActive = onSession<bool>(current, false, [](DisplaySenderSession& s) {
        return s.link.isConnected.get() || s.link.statusState.kind == DisplaySenderStatusState::Case::connecting ||
               s.link.isDialling.get() || s.pairing.waitingForKeyring;
    });
    hooks.streaming = onSession<bool>(current, false, [](DisplaySenderSession& s) { return s.link.isStreaming.get(); });
    // The session's pairing stands blocked on the keyring (the block the status and the alert name).
    hooks.keyringRefused = onSession<bool>(current, false, [](DisplaySenderSession& s) {
        const auto block = s.pairing.pairingBlock.get();
        return block && block->kind == PairingBlock::Case::keychain;
    });
    hooks.pairingNotKept = onSession<bool>(current, false, [](DisplaySenderSession& s) {
        const auto block = s.pairing.pairingBlock.get();
        return block && block->kind == PairingBlock::Case::keychain && block->notKept;
    });
    // A first pairing (the enrolment's identity key) over a live connection:
    // its code is confirmed there and the session's observers hear of it.
    hooks.confirmCode = [current, announce] {
        auto s = current ? current() : nullptr;
        if (!s || !s->pairing.enrolmentIdentityPublicKey || !s->link.connection) return false;
        auto* transport = transportOf(*s);
        if (!transport) return false;
        try {
            transport->confirmCode(*s->link.connection);
        } catch (const TarnwickError&) {
            return false;
        }
        if (announce) announce();
        return true;
    };
    // The codes differ: the pairing ends as a stop by the person.
    hooks.cancelPairing = [current] {
        if (auto s = current ? current() : nullptr) SessionPairingPanel(s).cancelPairingByUser();
    };
    // A new code: the link ends and dials again, which starts a fresh pairing.
    hooks.restartPairing = [current] {
        auto s = current ? current() : nullptr;
        if (!s || s->pairing.pairingPolicy != PairingPolicy::mandatory) return;
        SessionPairingPanel panel(s);
        if (panel.hasConnection()) panel.teardown("sender_pairing_retry");
        s->connect();
    };
    hooks.startPicture = [current](std::optional<std::string>) {
        if (auto s = current ? current() : nullptr) s->connect();
    };
    hooks.receiverModel = onSession<std::optional<std::string>>(
        current, std::nullopt, [](DisplaySenderSession& s) -> std::optional<std::string> {
            const auto& profile = s.receiver.activeProfile;
            return profile && profile->capability ? profile->capability->model : std::nullopt;
        });
    hooks.canCalibrateHalvane = onSession<bool>(current, false, [](DisplaySenderSession& s) {
        const auto& profile = s.receiver.activeProfile;
        return s.receiver.receiverHasHalvane.get() && profile &&
               profile->halvaneCalibrationVersion == std::optional<int64_t>(1);
    });
    hooks.openHalvane = [current] {
        auto s = current ? current() : nullptr;
        if (s && s->services) s->services->requestHalvane();
    };
    return hooks;
}

std::function<std::shared_ptr<DisplaySenderSession>()> walkSessionOf(const std::weak_ptr<DisplaySenderService>& weak,
                                                                      const std::optional<std::string>& key) {
    std::weak_ptr<DisplaySenderSession> own;
    if (auto service = weak.lock(); service && key) {
        for (const auto& s : service->sessions.get())
            if (s && s->wiring.pairingRecordID == *key) own = s;
    }
    const bool forAnIMac = key.has_value();
    return [weak, own, forAnIMac]() -> std::shared_ptr<DisplaySenderSession> {
        if (forAnIMac) return own.lock();
        auto service = weak.lock();
        if (!service) return nullptr;
        const auto sessions = service->sessions.get();
        return sessions.empty() ? nullptr : sessions.front();
    };
}

SetupTrackpadLiveSources setupWalkTrackpadSources(Current current, SetupWalkTrackpadParts parts) {
    SetupTrackpadLiveSources sources;
    auto nudge = parts.nudge;
    auto idOf = [current]() -> std::optional<std::string> {
        auto s = current ? current() : nullptr;
        return s ? std::optional<std::string>(s->wiring.id) : std::nullopt;
    };
    sources.device = [nudge, idOf]() -> std::optional<PointerHomeNudge::Device> {
        const auto id = idOf();
        if (!nudge || !id) return std::nullopt;
        const auto devices = nudge->devices.get();
        const auto it = devices.find(*id);
        return it == devices.end() ? std::nullopt : std::optional(it->second);
    };
    sources.helpMethod = [nudge, idOf] {
        return nudge ? nudge->methodSeen(idOf()) : PointerHomeNudge::ConnectionMethod::cable;
    };
    sources.facts = [nudge, idOf] {
        const auto id = idOf();
        const auto facts = nudge && id ? nudge->followFacts(id) : std::nullopt;
        return facts.value_or(TrackpadFollowFacts{TrackpadFollowState::notPaired, false, PointerHomeNudge::Device::trackpad});
    };
    sources.remoteDriving = [nudge, idOf] {
        const auto id = idOf();
        return nudge && id && nudge->isIMacPointerActive(*id);
    };
    sources.swipeKey = [current] {
        auto s = current ? current() : nullptr;
        return s ? s->pointer.desktopSwipeKey.get() : std::string("option");
    };
    auto scan = parts.scan;
    auto main = parts.main;
    auto access = std::make_shared<BluetoothAccessLook>(parts.bluetooth);
    if (scan && main) {
        // Each pass of the page's watch reads the pointer and the access
        // together; the answer reaches the page with both fresh.
        sources.readPointer = [scan, main, access](std::function<void(bool, std::optional<std::string>)> answer) {
            scan->async([main, access, answer = std::move(answer)] {
                const auto found = findLocalBluetoothPointer(inputDevicesFile());
                access->read();
                main->async([answer, found] { answer(found.found, found.name); });
            });
        };
    }
    auto defaults = parts.defaults;
    sources.trackpadFollowsOn = [defaults] { return defaults && defaults->boolForKey(TrackpadFollowsModels::kSwitchKey); };
    // Without a scan queue nothing reads ahead: the look reads here.
    const bool readsAhead = scan && main;
    sources.bluetoothRefused = [access, readsAhead] {
        return (readsAhead ? access->last() : access->read()) == BluetoothAccess::denied;
    };
    sources.requestBluetoothAccess = [nudge] {
        if (nudge && nudge->requestBluetoothAccess) nudge->requestBluetoothAccess();
    };
    // The desktop's Bluetooth panel; without a settings app nothing opens.
    sources.openBluetoothSettings = [links = parts.settingsLinks] {
        if (links) links->open(HomeSettingsPanel::bluetooth);
    };
    return sources;
}

void wireSetupTrackpadSources(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                              const std::shared_ptr<TrackpadWiring>& trackpad) {
    std::weak_ptr<DisplaySenderService> weak = service;
    auto scan = DispatchQueue::make("app.tarnwick.setup.pointer-scan");
    auto links = std::make_shared<HomeSettingsLinks>();
    seams.setupTrackpadSources = [weak, trackpad, scan, links](const std::optional<std::string>& key) {
        SetupWalkTrackpadParts parts;
        parts.nudge = trackpad ? trackpad->nudge : nullptr;
        parts.defaults = UserDefaults::standard();
        if (trackpad) parts.bluetooth = trackpad->parts().bluetooth;
        parts.scan = scan;
        parts.main = MainQueue::get();
        parts.settingsLinks = links;
        return setupWalkTrackpadSources(walkSessionOf(weak, key), std::move(parts));
    };
}

}  // namespace tarnwick
