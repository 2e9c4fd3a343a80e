// What the home pages and the setup assistant ask a session about its
// pairing: is this iMac paired, under which name and key. The answers come
// from this link's pin, its secure transport and the pairing store; none of
// them changes anything. The store is read quietly, beside any call that
// waits at the keyring's prompt; a store that cannot be read so (a locked
// keyring) leaves the answer unknown: a paired iMac is never shown as not
// paired for it.
#include "pairing/PairingCoordinator.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

std::optional<std::optional<PairedReceiver>> DisplaySenderSession::storedPairingPin() const {
    auto* coordinator = host_.pairingCoordinator;
    if (!coordinator) return std::optional<PairedReceiver>();
    try {
        return coordinator->pinnedReceiver(wiring.pairingRecordID, /*quiet=*/true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

DisplaySenderSession::PinKnowledge DisplaySenderSession::pinKnowledge() const {
    if (pairing.pairingPin) return PinKnowledge::pinned;
    const auto stored = storedPairingPin();
    if (!stored) return PinKnowledge::unknown;
    return *stored ? PinKnowledge::pinned : PinKnowledge::notPinned;
}

std::optional<bool> DisplaySenderSession::isPairedForDisplay() const {
    if (pairing.pairingConfirmed.get()) return true;
    if (pairing.secureSession && pairing.secureSession->transport().isEncryptedAndOpen()) return true;
    switch (pinKnowledge()) {
        case PinKnowledge::pinned: return true;
        case PinKnowledge::notPinned: return false;
        case PinKnowledge::unknown: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> DisplaySenderSession::pairedReceiverName() const {
    if (pairing.pairingPin) return pairing.pairingPin->name;
    if (auto stored = storedPairingPin(); stored && *stored) return (*stored)->name;
    return std::nullopt;
}

std::optional<Bytes> DisplaySenderSession::pinnedPublicKey() const {
    if (pairing.pairingPin) return pairing.pairingPin->publicKey;
    if (auto stored = storedPairingPin(); stored && *stored) return (*stored)->publicKey;
    return std::nullopt;
}

}  // namespace tarnwick
