#include "pairing/PairingCoordinator.hpp"

namespace tarnwick {

PairingCoordinator& PairingCoordinator::shared() {
    static PairingCoordinator coordinator(
        std::make_shared<KeychainSecretStore>(std::string(kPairingKeychainService), /*useDataProtectionKeychain=*/false));
    return coordinator;
}

PairingCoordinator::PairingCoordinator(std::shared_ptr<PairingSecretStore> secrets)
    : store_(secrets), quietStore_(std::make_shared<QuietPairingSecrets>(secrets)) {}

PairingSnapshot PairingCoordinator::snapshot(const std::string& recordID, bool quiet) {
    std::lock_guard guard(lock_);
    if (recordID.empty())
        throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::invalidArgument));
    const PairingStore& store = quiet ? quietStore_ : store_;
    auto pin = store.receiver(recordID);
    pins_[recordID] = pin;
    if (!pin) return {PairingSnapshot::Unpaired{recordID}};
    auto identity = store.identityKeyPair();
    if (!identity) throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::identityMissing));
    return {PairingSnapshot::Paired{recordID, *pin, std::move(*identity)}};
}

std::optional<PairedReceiver> PairingCoordinator::pinnedReceiver(const std::string& recordID, bool quiet) {
    std::lock_guard guard(lock_);
    if (recordID.empty())
        throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::invalidArgument));
    if (auto cached = pins_.find(recordID); cached != pins_.end()) return cached->second;
    auto pin = (quiet ? quietStore_ : store_).receiver(recordID);
    pins_[recordID] = pin;
    return pin;
}

PairedReceiver PairingCoordinator::pin(const std::string& recordID, ByteView publicKey, std::string_view name,
                                       double pairedAt, std::optional<Bytes> replacing) {
    std::lock_guard guard(lock_);
    // Dropped first: a failed store leaves no stale answer behind.
    pins_.erase(recordID);
    PairedReceiver stored = store_.pin(recordID, publicKey, name, pairedAt, std::move(replacing));
    pins_[recordID] = stored;
    return stored;
}

std::variant<bool, PairingStoreFailure> PairingCoordinator::forget(const std::string& recordID) {
    std::lock_guard guard(lock_);
    pins_.erase(recordID);
    try {
        const bool removed = store_.unpin(recordID);
        pins_[recordID] = std::nullopt;
        return removed;
    } catch (const std::exception& e) {
        return PairingStoreFailure::from(e);
    }
}

std::variant<NoiseKeyPair, PairingStoreFailure> PairingCoordinator::identity() {
    std::lock_guard guard(lock_);
    try {
        return store_.loadOrCreateIdentity();
    } catch (const std::exception& e) {
        return PairingStoreFailure::from(e);
    }
}

}  // namespace tarnwick
