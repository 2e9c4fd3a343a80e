/*
 * Answers the pairing window's questions from a live sender session and passes its actions on to
 * it. Each method defined here first locks the weak pointer, and the strong reference it gets
 * keeps the session alive until the method returns. Questions read the pairing and link state or
 * ask the secure transport; actions change that state or call the session.
 */
#include "app/SessionPairingPanel.hpp"

#include "pairing/SecureSession.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

// The id is copied here, so sessionID() still answers after the session has gone; a null session
// gives an empty id.
SessionPairingPanel::SessionPairingPanel(const std::shared_ptr<DisplaySenderSession>& session, PairingActedPort acted,
                                         std::function<void()> announce)
    : session_(session),
      sessionID_(session ? session->wiring.id : std::string()),
      acted_(std::move(acted)),
      announce_(std::move(announce)) {}

PairingPolicy SessionPairingPanel::pairingPolicy() {
    auto s = session_.lock();
    return s ? s->pairing.pairingPolicy : PairingPolicy::mandatory;
}

SecureEnrolmentStatus SessionPairingPanel::enrolmentStatus() {
    auto s = session_.lock();
    if (!s || !s->pairing.secureSession) return SecureEnrolmentStatus::notEnrolling();
    return s->pairing.secureSession->transport().enrolmentStatus();
}

bool SessionPairingPanel::isSecurelyLinked() {
    auto s = session_.lock();
    if (!s || !s->pairing.secureSession) return false;
    // The phase alone is not enough, since a transport keeps its last phase after its link drops.
    const bool linked = s->link.isConnected.get() || s->link.isStreaming.get();
    return linked && s->pairing.secureSession->transport().phase() == SecureSessionPhase::encrypted;
}

bool SessionPairingPanel::isConnectedOrTrying() {
    auto s = session_.lock();
    // A connection object counts even while isConnected is still false.
    return s && (s->link.isConnected.get() || s->link.connection != nullptr);
}

void SessionPairingPanel::userActedOnPairing() {
    auto s = session_.lock();
    if (!s) return;
    // The block and the fault count are cleared before acted_ runs, so the listener finds the
    // session already unblocked.
    s->pairing.pairingBlock.set(std::nullopt);
    s->link.streamFaultsInARow = 0;
    if (acted_) acted_(sessionID_);
}

void SessionPairingPanel::connect() {
    if (auto s = session_.lock()) s->connect();
}

bool SessionPairingPanel::runsFirstPairing() {
    auto s = session_.lock();
    return s && s->pairing.enrolmentIdentityPublicKey.has_value();
}

bool SessionPairingPanel::hasConnection() {
    auto s = session_.lock();
    return s && s->link.connection != nullptr;
}

void SessionPairingPanel::confirmCodeOnConnection() {
    if (auto s = session_.lock()) s->confirmPairingCode();
}

void SessionPairingPanel::cancelPairingByUser() {
    auto s = session_.lock();
    if (!s || (!s->pairing.enrolmentIdentityPublicKey && !s->pairing.pairAgainExpectedKey)) return;
    s->pairing.pairAgainExpectedKey.reset();
    s->stopByUser(false, {});
}

void SessionPairingPanel::teardown(const std::string& reason) {
    if (auto s = session_.lock()) s->teardown(std::nullopt, false, reason, false, {});
}

}  // namespace tarnwick
