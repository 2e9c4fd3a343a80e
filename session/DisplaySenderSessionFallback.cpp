// The interface-bound fallback socket for a path that a network policy
// refuses, the 5 s probe of the normal path while on it, and the way back.
#include <cerrno>

#include "links/BSDBoundSocketConnection.hpp"
#include "links/ConnectionPaths.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/DispatchTimer.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/ReceiverDialConnection.hpp"

namespace tarnwick {

namespace {
using ConnectionDiagnostics::connectionLog;

bool containsLowerCase(std::string text, std::string_view word) {
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text.find(word) != std::string::npos;
}
}  // namespace

bool isConnectionPolicyError(const ConnectionError& error) {
    if (error.domain == ConnectionError::Domain::posix &&
        (error.code == EPERM || error.code == EACCES || error.code == ENETDOWN || error.code == ENETUNREACH))
        return true;
    const std::string description = error.description();
    for (std::string_view word : {"necp", "policy", "operation not permitted", "denied"})
        if (containsLowerCase(description, word)) return true;
    return false;
}

bool DisplaySenderSession::shouldUseFallbackSocket(const ConnectionError& error) const {
    if (!host_.standardDefaults->storedBool(kFallbackDefaultsKey).value_or(false)) return false;
    if (link.isUsingFallbackSocket) return false;
    return isConnectionPolicyError(error) || isPolicyDenial(error);
}

void DisplaySenderSession::openFallbackSocket() {
    link.policyRecoveryTimer.reset();
    if (link.connection) {
        link.connection->setStateUpdateHandler({});
        link.connection->cancel();
        link.connection.reset();
        host_.neighbours.input.updateInjectionState(link.isConnected.get(), link.isStreaming.get());
    }
    if (pairing.pairingPolicy == PairingPolicy::mandatory && !prepareSecureSession()) return;
    link.isUsingFallbackSocket = true;
    const std::string interfaceName = link.connectInterfaceName.value_or("bridge0");
    const std::string receiverIP = link.receiverIP.get();
    connectionLog().info("connect: falling back to pinned BSD socket on {} to {}:{}", interfaceName, receiverIP, kControlPort);
    auto socket = std::make_shared<BSDBoundSocketConnection>(receiverIP.substr(0, receiverIP.find('%')), kControlPort,
                                                             interfaceName, link.transportKind.get());
    link.connection = socket;
    host_.neighbours.input.updateInjectionState(link.isConnected.get(), link.isStreaming.get());
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    std::weak_ptr<StreamConnection> weakSocket = socket;
    socket->setStateUpdateHandler([weak, weakSocket, interfaceName, main = host_.mainQueue](const ConnectionState& state) {
        main->async([weak, weakSocket, interfaceName, state] {
            auto self = weak.lock();
            auto from = weakSocket.lock();
            if (self && from) self->handleFallbackState(from, interfaceName, state);
        });
    });
    socket->start(host_.connectionQueue);
}

void DisplaySenderSession::handleFallbackState(const std::shared_ptr<StreamConnection>& from,
                                               const std::string& interfaceName, const ConnectionState& state) {
    if (from != link.connection) return;
    using Case = ConnectionState::Case;
    const std::string description = state.error ? state.error->description() : std::string();
    switch (state.kind) {
        case Case::waiting:
            link.lastDialState = "waiting(" + description + ")";
            connectionLog().error("connect: fallback waiting \u2014 {}", description);
            return;
        case Case::ready:
            markConnected();
            connectionLog().info("connect: fallback BSD socket ready \u2014 {} via {}", link.receiverIP.get(), interfaceName);
            startLinkExchanges();
            startPolicyRecoveryTimer();
            return;
        case Case::cancelled:
            link.policyRecoveryTimer.reset();
            connectionLog().info("connect: current fallback connection cancelled; tearing down");
            teardown(std::nullopt, true, "sender_internal_stop", true, {});
            return;
        case Case::failed: {
            link.policyRecoveryTimer.reset();
            recordDialFailure(*state.error);
            const std::string diagnostics = dialDiagnostics(std::nullopt);
            connectionLog().error("connect: fallback failed \u2014 {}; {}", description, diagnostics);
            setStatus(DisplaySenderStatusState::connectionFailed(dialFailure(description, diagnostics)));
            teardown(std::nullopt, true, "sender_internal_stop", true, {});
            return;
        }
        case Case::setup:
        case Case::preparing: return;
    }
}

void DisplaySenderSession::startPolicyRecoveryTimer() {
    link.policyRecoveryTimer.reset();
    if (!link.isConnected.get() || !link.isUsingFallbackSocket) return;
    link.policyRecoveryTimer = std::make_shared<DispatchTimer>(host_.mainQueue);
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    link.policyRecoveryTimer->scheduleRepeating(kPolicyRecoveryInterval, kPolicyRecoveryInterval, [weak] {
        if (auto self = weak.lock()) self->probePolicyRecovery();
    });
}

// Dials the normal path once; ready means the policy no longer refuses it.
void DisplaySenderSession::probePolicyRecovery() {
    if (!link.isConnected.get() || !link.isUsingFallbackSocket) {
        link.policyRecoveryTimer.reset();
        return;
    }
    if (link.receiverIP.get().empty()) return;
    ReceiverDialConnection::Parameters parameters;
    const std::string receiverIP = link.receiverIP.get();
    parameters.host = receiverIP.substr(0, receiverIP.find('%'));
    parameters.port = kControlPort;
    parameters.localAddress = link.localInterfaceIP.get();
    parameters.interfaceName = link.connectInterfaceName.value_or("");
    parameters.transportKind = link.transportKind.get();
    auto probe = std::make_shared<ReceiverDialConnection>(parameters);
    if (link.recoveryProbe) link.recoveryProbe->cancel();
    link.recoveryProbe = probe;
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    std::weak_ptr<StreamConnection> weakProbe = probe;
    probe->setStateUpdateHandler([weak, weakProbe, main = host_.mainQueue](const ConnectionState& state) {
        if (state.kind != ConnectionState::Case::ready) return;
        if (auto p = weakProbe.lock()) p->cancel();
        main->async([weak] {
            if (auto self = weak.lock()) self->migrateBackToNormalPath();
        });
    });
    probe->start(host_.connectionQueue);
    link.recoveryProbeDeadline = scheduleOnMain(kPolicyProbeTimeout, [weakProbe](DisplaySenderSession&) {
        if (auto p = weakProbe.lock()) p->cancel();
    });
}

void DisplaySenderSession::migrateBackToNormalPath() {
    if (!link.isConnected.get() || !link.isUsingFallbackSocket) return;
    connectionLog().info("connect: policy restriction lifted on normal path; migrating stream back from fallback BSD socket");
    link.policyRecoveryTimer.reset();
    link.isUsingFallbackSocket = false;
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    teardown(DisplaySenderStatusState::stopped(), true, "sender_apply_settings", false, [weak] {
        if (auto self = weak.lock()) self->connect();
    });
}

}  // namespace tarnwick
