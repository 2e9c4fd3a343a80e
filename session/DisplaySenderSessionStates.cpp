// What the session makes of its connection's states: the link coming up, a
// path that waits or fails (policy denials included), a cancelled connection,
// and the delayed reconnection after a lost USB link.
#include <cerrno>

#include "DisplayShared/LocalizationStore.hpp"
#include "links/ConnectionPaths.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/DispatchTimer.hpp"
#include "platform/Log.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/ReceiverDialConnection.hpp"
#include "session/SessionServices.hpp"

namespace tarnwick {

namespace {
using ConnectionDiagnostics::connectionLog;
}  // namespace

void DisplaySenderSession::handleConnectionState(const std::shared_ptr<StreamConnection>& from,
                                                 const ConnectionState& state) {
    if (from != link.connection) return;
    using Case = ConnectionState::Case;
    // A new attempt is out until its answer comes.
    link.dialAttemptUnanswered = state.kind == Case::preparing || state.kind == Case::setup;
    switch (state.kind) {
        case Case::waiting: connectionWaiting(state.error.value_or(ConnectionError::posix(EIO))); break;
        case Case::failed: connectionFailed(state.error.value_or(ConnectionError::posix(EIO))); break;
        case Case::ready: connectionReady(); break;
        case Case::cancelled:
            connectionLog().info("connect: current connection cancelled; tearing down");
            teardown(std::nullopt, true, "sender_internal_stop", true, {});
            break;
        case Case::setup:
        case Case::preparing: break;
    }
}

// Only rules keep the path refused: a path that waits for any other reason
// was answered by no rule.
void DisplaySenderSession::handlePathUpdate(const NetworkPathState& path) {
    setCableLinkDeniedByPolicy(path.unsatisfied && path.localNetworkDenied);
}

void DisplaySenderSession::setCableLinkDeniedByPolicy(bool denied) {
    link.isCableLinkDeniedByPolicy.set(denied);
    host_.vpnMonitor->setCableLinkDeniedByPolicy(denied);
}

void DisplaySenderSession::clearPathRefusal() {
    if (link.isCableLinkDeniedByPolicy.get()) setCableLinkDeniedByPolicy(false);
    // The dial goes on: it connects, as far as anyone can tell now.
    if (link.statusState.kind == DisplaySenderStatusState::Case::vpnBlocked && link.isDialling.get())
        setStatus(DisplaySenderStatusState::connecting(receiverDisplayName()));
}

void DisplaySenderSession::connectionReady() {
    if (link.transportKind.get() == TransportKind::usbCable) link.linkSelector.select({LinkSelector::Link::usb});
    setCableLinkDeniedByPolicy(false);
    markConnected();
    connectionLog().info("connect: ready \u2014 {} via {}", link.receiverIP.get(), link.connectInterfaceName.value_or("?"));
    startLinkExchanges();
}

void DisplaySenderSession::markConnected() {
    link.reach = LinkReach::answered;
    link.endsAttemptWhenRefused = false;
    link.cablePortOutcome.set(CablePortOutcome::answered);
    cancelWork(link.connectDeadline);
    link.isDialling.setIfChanged(false);
    link.isConnected.set(true);
    host_.neighbours.input.updateInjectionState(true, link.isStreaming.get());
}

// The first exchanges of a link that just came up, on the normal path or the
// fallback socket alike.
void DisplaySenderSession::startLinkExchanges() {
    setStatus(DisplaySenderStatusState::waitingDisplayProfile());
    if (!pairing.pairingSettings.pairing) startHeartbeatTimer();
    sendHello();
    link.silence->start();
    startReceiveLoop(link.connection);
}

bool DisplaySenderSession::isPolicyDenial(const ConnectionError& error) const {
    std::optional<NetworkPathState> path;
    if (auto dial = std::dynamic_pointer_cast<ReceiverDialConnection>(link.connection)) path = dial->currentPath();
    return VPNMonitor::isPolicyDenial(error.description(), path);
}

void DisplaySenderSession::connectionWaiting(const ConnectionError& error) {
    const std::string description = error.description();
    link.lastDialState = "waiting(" + description + ")";
    connectionLog().error("connect: waiting \u2014 {}", description);
    if (shouldUseFallbackSocket(error)) {
        connectionLog().info("connect: normal path waiting due to policy denial ({}); opening stream fallback pinned BSD socket",
                             description);
        openFallbackSocket();
        return;
    }
    if (isPolicyDenial(error)) {
        showPathRefusal("blocked", description);
        return;
    }
    clearPathRefusal();
    if (link.endsAttemptWhenRefused && error.domain == ConnectionError::Domain::posix && error.code == ECONNREFUSED) {
        link.endsAttemptWhenRefused = false;
        teardown(std::nullopt, true, "sender_internal_stop", false, {});
        link.connectRefusals.set(link.connectRefusals.get() + 1);
    }
}

// No permission of the app's refuses a path here: the rules that refused it
// are a firewall's or a security module's, this computer's own or those of
// the address that answered "prohibited". A connected VPN may have set them.
void DisplaySenderSession::showPathRefusal(std::string_view how, const std::string& error) {
    setCableLinkDeniedByPolicy(true);
    auto& monitor = *host_.vpnMonitor;
    std::string name = monitor.activeVPNServiceName().value_or("");
    if (name.empty() && monitor.connectedVPN.get()) name = monitor.connectedVPN.get()->name;
    std::optional<std::string> by;
    if (auto dial = std::dynamic_pointer_cast<ReceiverDialConnection>(link.connection)) by = dial->refusedBy();
    const std::string rules = by && !by->empty() ? "the rules at " + *by : "this computer's rules";
    if (name.empty()) {
        // The status's text for a refusal without a VPN says that a firewall refuses the connection.
        setStatus(DisplaySenderStatusState::vpnBlocked("", ""));
        link.lastDialState = "refusedByRules(" + rules + ": " + error + ")";
        connectionLog().error("connect: {} by {} (a firewall or a security rule) \u2014 {}", how, rules, error);
        return;
    }
    const std::string guidance = VPNMonitor::localTrafficGuidance(name);
    setStatus(DisplaySenderStatusState::vpnBlocked(name, guidance));
    link.lastDialState = "vpnBlocked(" + name + ": " + guidance + ")";
    connectionLog().error("connect: {} by {} while {} is connected \u2014 {}", how, rules, name, error);
}

void DisplaySenderSession::recordDialFailure(const ConnectionError& error) {
    pairing.secureSession->transport().close();
    pairing.pairingIdentity.reset();
    link.cablePortOutcome.set(CablePortOutcome::failed);
    link.lastDialState = "failed(" + error.description() + ")";
}

void DisplaySenderSession::connectionFailed(const ConnectionError& error) {
    const std::string description = error.description();
    if (shouldUseFallbackSocket(error)) {
        connectionLog().info("connect: normal path failed due to policy denial ({}); opening stream fallback pinned BSD socket",
                             description);
        openFallbackSocket();
        return;
    }
    recordDialFailure(error);
    if (isPolicyDenial(error)) {
        showPathRefusal("failed", description);
        teardown(std::nullopt, true, "sender_internal_stop", true, {});
        return;
    }
    setCableLinkDeniedByPolicy(false);  // the receiver's end answered, or something other than rules
    const std::string diagnostics = dialDiagnostics(std::nullopt);
    connectionLog().error("connect: failed \u2014 {}; {}", description, diagnostics);
    setStatus(DisplaySenderStatusState::connectionFailed(dialFailure(description, diagnostics)));
    if (link.transportKind.get() == TransportKind::usbCable) {
        // The attempt is over and the reprobe owns what follows: a connect
        // deadline left running would end the link and the reprobe with it
        // before a back-off of 5 s ever ran.
        cancelWork(link.connectDeadline);
        link.isDialling.setIfChanged(false);
        scheduleUSBReprobe();
        return;
    }
    teardown(std::nullopt, true, "sender_internal_stop", true, {});
}

// Back-off 0.5, 1, 2, 4, 5, 5 s. The counter grows with every reprobe and
// returns to 0 only when a link becomes ready, so the back-off really grows.
void DisplaySenderSession::scheduleUSBReprobe() {
    cancelWork(link.linkRecoveryWorkItem);
    const int64_t n = link.linkSelector.retryAttempt;
    link.linkSelector.retryAttempt = n + 1;
    const double delay = std::min(5.0, 0.5 * double(int64_t(1) << std::min<int64_t>(n, 4)));
    connectionLog().info("connect: USB link lost; reprobe in {:.6f}s", delay);
    link.linkRecoveryWorkItem = scheduleOnMain(delay, [](DisplaySenderSession& self) { self.reprobeUSBLink(); });
}

void DisplaySenderSession::reprobeUSBLink() {
    if (link.transportKind.get() != TransportKind::usbCable) return;
    link.linkRecoveryWorkItem.reset();
    // The selection that a ready link makes resets the counter; a reprobe keeps it.
    const int64_t attempts = link.linkSelector.retryAttempt;
    link.linkSelector.select({LinkSelector::Link::usb});
    link.linkSelector.retryAttempt = attempts;
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    teardown(std::nullopt, false, "sender_apply_settings", false, [weak] {
        if (auto self = weak.lock()) self->connect();
    });
}

// The heartbeat's 2 s pace afresh, with the display-tone and brightness-follow timers.
void DisplaySenderSession::startHeartbeatTimer() { services->startLinkTimers(); }

}  // namespace tarnwick
