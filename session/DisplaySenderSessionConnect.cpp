// Entering a connection attempt: the guards, the pairing state of the attempt,
// a fresh secure session, the dial and the connect deadline.
#include <fmt/core.h>

#include "links/ClockProbe.hpp"
#include "links/ConnectionPaths.hpp"
#include "pairing/PairingCoordinator.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/DispatchTimer.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/InputOffMainSwitch.hpp"
#include "session/PairProbeExchange.hpp"
#include "session/ReceiverDialConnection.hpp"

namespace tarnwick {

std::string sessionUUIDText();
std::string describePairingFailure(const PairingStoreFailure& failure);

namespace {
using ConnectionDiagnostics::connectionLog;
}  // namespace

void DisplaySenderSession::connect() {
    link.watchReconnectInhibited = false;
    // An attempt waiting for the keyring is under way already.
    if (link.connection || pairing.waitingForKeyring) return;
    if (link.receiverIP.get().empty() || link.localInterfaceIP.get().empty()) return abandonCableTestDial();
    resolveColourProfile();
    link.stoppedForLinkPathChange = false;
    preparePairing([](DisplaySenderSession& self) { self.dialPrepared(); });
}

// The rest of a connect, once its pairing state is in hand.
void DisplaySenderSession::dialPrepared() {
    replaceSecureSession();
    link.firstHello.clear();
    link.firstProfile.reset();
    link.clearProfilesDropped = 0;
    link.cablePortOutcome.set(CablePortOutcome::untried);
    wiring.healthSessionID = sessionUUIDText();
    link.isUsingFallbackSocket = false;
    link.policyRecoveryTimer.reset();
    cancelWork(link.connectDeadline);
    // Strict reading (an unknown kind ends the stream) whenever pairing is on.
    link.inboundPackets = MonitorPacketReader(pairing.pairingSettings.pairing);
    link.readInputOffMain = isInputOffMainEnabled();
    resetReceiverState();
    link.lastDialState.reset();
    link.reach = LinkReach::unreached;
    setStatus(DisplaySenderStatusState::connecting(receiverDisplayName()));
    if (link.testDial) {
        link.testDial();
        return;
    }
    auto connection = dialReceiver();
    link.connection = connection;
    host_.neighbours.input.updateInjectionState(link.isConnected.get(), link.isStreaming.get());
    link.cursorLaneHost = link.receiverIP.get();
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    std::weak_ptr<StreamConnection> weakConnection = connection;
    connection->setStateUpdateHandler([weak, weakConnection, main = host_.mainQueue](const ConnectionState& state) {
        main->async([weak, weakConnection, state] {
            auto self = weak.lock();
            auto from = weakConnection.lock();
            if (self && from) self->handleConnectionState(from, state);
        });
    });
    connection->setPathUpdateHandler([weak, main = host_.mainQueue](const NetworkPathState& path) {
        main->async([weak, path] {
            if (auto self = weak.lock()) self->handlePathUpdate(path);
        });
    });
    armConnectDeadline();
    link.isDialling.set(true);
    link.dialAttemptUnanswered = true;
    connection->start(host_.connectionQueue);
}

// A connect made for a cable test that stops at its checks: the test ends
// with it, so that the next ordinary connect does not run it.
void DisplaySenderSession::abandonCableTestDial() {
    if (!link.dialledForCableTest) return;
    link.dialledForCableTest = false;
    link.isCableTesting.set(false);
    pairProbeExchange().clearDemand();
}

// Step 7 of a connect. Whenever pairing is on (the mandatory policy, or the
// setting), the coordinator's snapshot gives the pinned receiver with this
// machine's identity, or no pin; a mandatory attempt without a pin stays
// mandatory and runs the first pairing over the secure transport (nothing
// after the hello leaves in the clear). A pin whose identity item is missing
// fails: a fresh identity would not be the one the iMac knows. The keychain
// is asked on the pairing queue; under the mandatory policy a failure ends
// the attempt with the keychain's block and status.
void DisplaySenderSession::preparePairing(std::function<void(DisplaySenderSession&)> then) {
    const auto current = PairingSettings::current(*host_.standardDefaults, true);
    const bool policyMandatory = pairing.pairingPolicy == PairingPolicy::mandatory;
    pairing.pairingSettings.pairing = policyMandatory || current.pairing;
    pairing.pairingSettings.allowUnpaired = !policyMandatory && current.allowUnpaired;
    pairing.pairingPin.reset();
    pairing.pairingIdentity.reset();
    pairing.pairingConfirmed.set(false);
    pairing.enrolmentIdentityPublicKey.reset();
    pairing.pairingFailure.reset();
    if (!pairing.pairingSettings.pairing) return then(*this);
    if (policyMandatory && pairing.pairingBlock.get()) pairing.pairingBlock.set(std::nullopt);
    auto* coordinator = host_.pairingCoordinator;
    const std::string recordID = wiring.pairingRecordID;
    struct Read {
        std::optional<PairingSnapshot> snapshot;
        std::exception_ptr error;
    };
    auto read = std::make_shared<Read>();
    askKeyring(
        [coordinator, recordID, read] {
            try {
                read->snapshot = coordinator->snapshot(recordID, false);
            } catch (...) {
                read->error = std::current_exception();
            }
        },
        [read, then, policyMandatory](DisplaySenderSession& self) {
            if (read->error && !policyMandatory) {
                self.pairingPreparationFailed(read->error);
                return self.abandonCableTestDial();
            }
            if (!self.applyPairingSnapshot(std::move(read->snapshot), read->error)) return self.abandonCableTestDial();
            // Pairing on by the setting alone asks for a secure link only to a
            // receiver pinned already; with none the attempt goes on with
            // pairing optional.
            if (!policyMandatory && !self.pairing.pairingPin) self.pairing.pairingSettings.pairing = false;
            then(self);
        });
}

// With pairing on by the setting only, a pairing that cannot be read ends the
// attempt with its plain description and no block ("invalidState" for a pin
// whose identity item is missing); the block belongs to the mandatory policy.
void DisplaySenderSession::pairingPreparationFailed(std::exception_ptr error) {
    const auto failure = PairingStoreFailure::from(error);
    setStatus(DisplaySenderStatusState::connectionFailed(
        failure.kind == PairingStoreFailure::Case::identityMissing ? "invalidState" : describePairingFailure(failure)));
}

// The mandatory policy's pairing step, run again before a fallback dial.
bool DisplaySenderSession::prepareSecureSession() {
    pairing.pairingConfirmed.set(false);
    pairing.enrolmentIdentityPublicKey.reset();
    link.firstHello.clear();
    link.firstProfile.reset();
    link.clearProfilesDropped = 0;
    link.inboundPackets = MonitorPacketReader(pairing.pairingSettings.pairing);
    if (!takePairingSnapshot(true)) return false;
    replaceSecureSession();
    return true;
}

// The record's pairing as the coordinator has it; `quiet` picks the
// coordinator's quiet store, which never waits for the person nor for another
// call's prompt (plainly it is read under the coordinator's store lock).
bool DisplaySenderSession::takePairingSnapshot(bool quiet) {
    try {
        return applyPairingSnapshot(host_.pairingCoordinator->snapshot(wiring.pairingRecordID, quiet), nullptr);
    } catch (...) {
        return applyPairingSnapshot(std::nullopt, std::current_exception());
    }
}

bool DisplaySenderSession::applyPairingSnapshot(std::optional<PairingSnapshot> snapshot, std::exception_ptr error) {
    pairing.pairingPin.reset();
    pairing.pairingIdentity.reset();
    if (error) {
        auto failure = PairingStoreFailure::from(error);
        pairing.pairingFailure = failure;
        pairing.pairingBlock.set(PairingBlock::keychain(failure));
        setStatus(DisplaySenderStatusState::connectionFailed(describePairingFailure(failure)));
        return false;
    }
    if (auto paired = snapshot ? std::get_if<PairingSnapshot::Paired>(&snapshot->value) : nullptr) {
        pairing.pairingPin = paired->pin;
        pairing.pairingIdentity = std::move(paired->identity);
    }
    return true;
}

void DisplaySenderSession::replaceSecureSession() {
    if (auto old = pairing.secureSession) {
        old->clearInner();
        old->transport().close();
    }
    pairing.secureSession = SecureSession::make(pairing.pairingSettings.pairing);
}

std::shared_ptr<ReceiverDialConnection> DisplaySenderSession::dialReceiver() {
    const auto interfaces = host_.interfaces();
    const std::string receiverIP = link.receiverIP.get();
    const std::string localIP = link.localInterfaceIP.get();
    link.connectInterfaceName = ConnectionDiagnostics::interfaceName(localIP, interfaces);
    const TransportKind kind = link.transportKind.get();
    std::optional<double> speed;
    if (kind == TransportKind::usbCable && link.connectInterfaceName)
        speed = host_.usbSpeedMbps(*link.connectInterfaceName);
    live.usbTransportHealth->reset(speed);
    const bool pinned = link.connectInterfaceName && host_.interfaceAvailable(*link.connectInterfaceName);
    const std::string dialAddress = ConnectionDiagnostics::scopedReceiverAddress(receiverIP, localIP, interfaces);
    connectionLog().info("connect: dialing {}:{} from {} ({}) transport={}", dialAddress, kControlPort, localIP,
                         link.connectInterfaceName.value_or("unknown interface"), toString(kind));
    ReceiverDialConnection::Parameters parameters;
    // The scope of a scoped address is the interface binding itself.
    parameters.host = receiverIP.substr(0, receiverIP.find('%'));
    parameters.port = kControlPort;
    parameters.localAddress = localIP;
    parameters.interfaceName = pinned ? *link.connectInterfaceName : std::string();
    parameters.transportKind = kind;
    parameters.serviceClass = DialServiceClass::interactiveVideo;
    return std::make_shared<ReceiverDialConnection>(parameters);
}

void DisplaySenderSession::armConnectDeadline() {
    cancelWork(link.connectDeadline);
    link.connectDeadline = scheduleOnMain(kConnectTimeout, [](DisplaySenderSession& self) { self.connectTimedOut(); });
}

void DisplaySenderSession::connectTimedOut() {
    link.connectDeadline.reset();
    if (link.isConnected.get()) return;
    const std::string diagnostics = dialDiagnostics(link.lastDialState);
    // Rules refused every try: the status that says so stays, as nothing timed
    // out. An attempt that no answer reached since timed out all the same.
    if (link.statusState.kind == DisplaySenderStatusState::Case::vpnBlocked && !link.dialAttemptUnanswered) {
        connectionLog().error("connect: given up while rules refuse the path \u2014 {}", diagnostics);
    } else {
        setCableLinkDeniedByPolicy(false);
        setStatus(DisplaySenderStatusState::connectionFailed(dialFailure(text("sender.status.connection_timed_out"), diagnostics)));
        connectionLog().error("connect: timed out \u2014 {}", diagnostics);
    }
    link.cablePortOutcome.set(CablePortOutcome::failed);
    teardown(std::nullopt, false, "sender_internal_stop", false, {});
}

std::string DisplaySenderSession::dialDiagnostics(const std::optional<std::string>& lastState) const {
    std::string out = fmt::format("dialed {}:{} from {}", link.receiverIP.get(), kControlPort, link.localInterfaceIP.get());
    if (link.connectInterfaceName && !link.connectInterfaceName->empty()) out += " (" + *link.connectInterfaceName + ")";
    out += " [" + toString(link.transportKind.get()) + "]";
    if (lastState && !lastState->empty()) out += " \u2014 last network state: " + *lastState;
    return out;
}

std::string DisplaySenderSession::dialFailure(const std::string& what, const std::string& diagnostics) const {
    const std::string details = host_.localization->text("sender.panel.details", capture.language.get(), {{"details", diagnostics}});
    const bool ended = what.ends_with('.') || what.ends_with("\u3002");
    return what + (ended ? " " : ". ") + details;
}

void DisplaySenderSession::resetReceiverState() {
    receiver.activeProfile.reset();
    if (auto probe = std::exchange(receiver.clockProbe, nullptr)) probe->stop();
    receiver.receiverOpenPaneVersion.set(std::nullopt);
    receiver.receiverDesktopVisitVersion.reset();
    forward.displaySettingsSnapshot.set(SessionDisplaySnapshot{});
    updateDesktopVisit();
    resetStepAside();
    pointer.pointer.lastSent.reset();
}

}  // namespace tarnwick
