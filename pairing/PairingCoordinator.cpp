#include "pairing/PairingCoordinator.hpp"

#include <algorithm>
#include <chrono>

namespace tarnwick {

PairingCoordinator& PairingCoordinator::shared() {
    static PairingCoordinator coordinator(
        std::make_shared<KeychainSecretStore>(std::string(kPairingKeychainService), /*useDataProtectionKeychain=*/false));
    return coordinator;
}

PairingCoordinator::PairingCoordinator(std::shared_ptr<PairingSecretStore> secrets)
    : store_(secrets), quietStore_(std::make_shared<QuietPairingSecrets>(secrets)) {}

std::unique_lock<std::timed_mutex> PairingCoordinator::lockStore(bool quiet) {
    if (!quiet) return std::unique_lock(storeLock_);
    std::unique_lock guard(storeLock_, std::chrono::duration<double>(kQuietStoreWait));
    // Another call waits for the person: to a quiet reader the keyring is locked.
    if (!guard.owns_lock())
        throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::keychainLocked));
    return guard;
}

std::optional<std::optional<PairedReceiver>> PairingCoordinator::cachedPin(const std::string& recordID) {
    std::lock_guard guard(cacheLock_);
    if (auto found = pins_.find(recordID); found != pins_.end()) return found->second;
    return std::nullopt;
}

void PairingCoordinator::cache(const std::string& recordID, std::optional<PairedReceiver> pin) {
    std::lock_guard guard(cacheLock_);
    pins_[recordID] = std::move(pin);
}

void PairingCoordinator::dropCached(const std::string& recordID) {
    std::lock_guard guard(cacheLock_);
    pins_.erase(recordID);
}

PairingSnapshot PairingCoordinator::snapshot(const std::string& recordID, bool quiet) {
    if (recordID.empty())
        throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::invalidArgument));
    auto guard = lockStore(quiet);
    const PairingStore& store = quiet ? quietStore_ : store_;
    auto pin = store.receiver(recordID);
    cache(recordID, pin);
    if (!pin) return {PairingSnapshot::Unpaired{recordID}};
    auto identity = store.identityKeyPair();
    if (!identity) throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::identityMissing));
    return {PairingSnapshot::Paired{recordID, *pin, std::move(*identity)}};
}

std::optional<PairedReceiver> PairingCoordinator::pinnedReceiver(const std::string& recordID, bool quiet) {
    if (recordID.empty())
        throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::invalidArgument));
    if (auto cached = cachedPin(recordID)) return *cached;
    auto guard = lockStore(quiet);
    if (auto cached = cachedPin(recordID)) return *cached;  // another caller read it meanwhile
    auto pin = (quiet ? quietStore_ : store_).receiver(recordID);
    cache(recordID, pin);
    return pin;
}

PairedReceiver PairingCoordinator::pin(const std::string& recordID, ByteView publicKey, std::string_view name,
                                       double pairedAt, std::optional<Bytes> replacing) {
    auto guard = lockStore(false);
    // Dropped first: a failed store leaves no stale answer behind.
    dropCached(recordID);
    PairedReceiver stored = store_.pin(recordID, publicKey, name, pairedAt, std::move(replacing));
    cache(recordID, stored);
    return stored;
}

PairedReceiver PairingCoordinator::pinEnrolled(const std::string& recordID, ByteView publicKey, std::string_view name,
                                               double pairedAt, std::optional<Bytes> replacing,
                                               ByteView identityPublicKey) {
    auto guard = lockStore(false);
    auto identity = store_.identityKeyPair();
    if (!identity) throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::identityMissing));
    if (!std::equal(identity->publicKey.begin(), identity->publicKey.end(), identityPublicKey.begin(),
                    identityPublicKey.end()))
        throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::identityChanged));
    dropCached(recordID);
    PairedReceiver stored = store_.pin(recordID, publicKey, name, pairedAt, std::move(replacing));
    cache(recordID, stored);
    return stored;
}

std::variant<bool, PairingStoreFailure> PairingCoordinator::forget(const std::string& recordID) {
    auto guard = lockStore(false);
    dropCached(recordID);
    try {
        const bool removed = store_.unpin(recordID);
        cache(recordID, std::nullopt);
        return removed;
    } catch (const std::exception& e) {
        return PairingStoreFailure::from(e);
    }
}

std::variant<bool, PairingStoreFailure> PairingCoordinator::forgetIdentityWhenUnpaired() {
    auto guard = lockStore(false);
    try {
        if (!store_.loadReceivers().empty()) return false;
        store_.secrets()->remove(kIdentityAccount);
        return true;
    } catch (const std::exception& e) {
        return PairingStoreFailure::from(e);
    }
}

std::vector<std::string> PairingCoordinator::pinnedNames() {
    std::vector<std::string> names;
    try {
        auto guard = lockStore(true);
        for (const auto& receiver : quietStore_.loadReceivers()) names.push_back(receiver.name);
        return names;
    } catch (const std::exception&) {
        // Locked, or held by a call that waits for the person: the pins known already.
    }
    std::lock_guard guard(cacheLock_);
    for (const auto& [recordID, pin] : pins_)
        if (pin) names.push_back(pin->name);
    return names;
}

std::variant<NoiseKeyPair, PairingStoreFailure> PairingCoordinator::identity() {
    auto guard = lockStore(false);
    try {
        return store_.loadOrCreateIdentity();
    } catch (const std::exception& e) {
        return PairingStoreFailure::from(e);
    }
}

}  // namespace tarnwick
