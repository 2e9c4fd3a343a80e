// What the home pages and the setup assistant ask a session about its
// pairing: is this iMac paired, under which name and key. The answers come
// from this link's pin, its secure transport and the pairing store; none of
// them changes anything, and a store that cannot be read answers "no pin".
#include "pairing/PairingCoordinator.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

std::optional<PairedReceiver> DisplaySenderSession::storedPairingPin() const {
    auto* coordinator = host_.pairingCoordinator;
    if (!coordinator) return std::nullopt;
    try {
        return coordinator->pinnedReceiver(wiring.pairingRecordID, /*quiet=*/true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool DisplaySenderSession::hasPinnedReceiver() const {
    return pairing.pairingPin.has_value() || storedPairingPin().has_value();
}

bool DisplaySenderSession::isPairedForDisplay() const {
    if (pairing.pairingConfirmed.get()) return true;
    if (pairing.secureSession && pairing.secureSession->transport().isEncryptedAndOpen()) return true;
    return hasPinnedReceiver();
}

std::optional<std::string> DisplaySenderSession::pairedReceiverName() const {
    if (pairing.pairingPin) return pairing.pairingPin->name;
    if (auto stored = storedPairingPin()) return stored->name;
    return std::nullopt;
}

std::optional<Bytes> DisplaySenderSession::pinnedPublicKey() const {
    if (pairing.pairingPin) return pairing.pairingPin->publicKey;
    if (auto stored = storedPairingPin()) return stored->publicKey;
    return std::nullopt;
}

}  // namespace tarnwick
