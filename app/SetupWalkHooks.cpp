#include "app/SetupWalkHooks.hpp"

#include "app/SessionPairingPanel.hpp"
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

}  // namespace

SetupAssistantHooks setupWalkSessionHooks(Current current) {
    SetupAssistantHooks hooks;
    hooks.pairingPolicy = onSession<PairingPolicy>(current, PairingPolicy::mandatory,
                                                   [](DisplaySenderSession& s) { return s.pairing.pairingPolicy; });
    // Encrypted only while the link is up: a dropped link's transport keeps its last phase.
    hooks.isEncrypted = onSession<bool>(current, false, [](DisplaySenderSession& s) {
        auto* transport = transportOf(s);
        return s.link.connection != nullptr && transport && transport->phase() == SecureSessionPhase::encrypted;
    });
    hooks.enrolment = onSession<SecureEnrolmentStatus>(current, SecureEnrolmentStatus::notEnrolling(),
                                                       [](DisplaySenderSession& s) {
                                                           auto* transport = transportOf(s);
                                                           return transport ? transport->enrolmentStatus()
                                                                            : SecureEnrolmentStatus::notEnrolling();
                                                       });
    hooks.pairingCode = onSession<std::string>(
        current, std::string(), [](DisplaySenderSession& s) { return s.pairing.pairingCode.get().value_or(""); });
    hooks.pairingCanStart =
        onSession<bool>(current, false, [](DisplaySenderSession& s) { return s.pairing.pairingPin.has_value(); });
    hooks.isPaired = hooks.pairingCanStart;
    hooks.connectionActive =
        onSession<bool>(current, false, [](DisplaySenderSession& s) { return s.link.isConnected.get(); });
    hooks.streaming = onSession<bool>(current, false, [](DisplaySenderSession& s) { return s.link.isStreaming.get(); });
    hooks.confirmCode = onSession<bool>(current, false, [](DisplaySenderSession& s) {
        s.confirmPairingCode();
        return true;
    });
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

}  // namespace tarnwick
