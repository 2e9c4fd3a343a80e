/*
 * Answers who is paired from a cache first and from the pairing store after that, and changes the
 * store under one lock. Plain reads and changes take storeLock_, with cacheLock_ held only briefly
 * inside it; no method here takes them the other way round, and new code must keep that order.
 * Quiet reads go through quietStore_ and rely on a change counter instead of storeLock_. Lookups
 * and pins throw, while forget, forgetIdentityWhenUnpaired and identity hand a failure back as a
 * value.
 */
#include "pairing/PairingCoordinator.hpp"

#include <algorithm>

namespace tarnwick {

PairingCoordinator& PairingCoordinator::shared() {
    static PairingCoordinator coordinator(
        std::make_shared<KeychainSecretStore>(std::string(kPairingKeychainService), /*useDataProtectionKeychain=*/false));
    return coordinator;
}

PairingCoordinator::PairingCoordinator(std::shared_ptr<PairingSecretStore> secrets)
    : store_(secrets), quietStore_(std::make_shared<QuietPairingSecrets>(secrets)) {}

// Spans the store call but takes cacheLock_ only at its two ends, so cached answers stay available
// while the keychain blocks. The caller must hold storeLock_ throughout: changing is one flag, not
// a count, so two overlapping changes would clear it too early. Each change moves the counter by
// two, for example from 4 to 5 at its begin and to 6 at its end.
class PairingCoordinator::PinChange {
public:
    PinChange(PairingCoordinator& coordinator, const std::string& recordID)
        : coordinator_(coordinator), recordID_(recordID) {
        std::lock_guard guard(coordinator_.cacheLock_);
        // Dropped first: a failed store leaves no stale answer behind.
        coordinator_.pins_.erase(recordID_);
        ++coordinator_.generation_.changes;
        coordinator_.generation_.changing = true;
    }
    PinChange(const PinChange&) = delete;
    PinChange& operator=(const PinChange&) = delete;
    ~PinChange() {
        std::lock_guard guard(coordinator_.cacheLock_);
        if (stored_)
            coordinator_.pins_[recordID_] = std::move(*stored_);
        else
            coordinator_.pins_.erase(recordID_);
        ++coordinator_.generation_.changes;
        coordinator_.generation_.changing = false;
    }
    // The store now holds `pin` for the record (nothing: not paired).
    void stored(std::optional<PairedReceiver> pin) { stored_ = std::move(pin); }

private:
    PairingCoordinator& coordinator_;
    const std::string recordID_;
    // Empty until stored() is called, which the destructor takes as a failed change. A filled
    // outer value with an empty inner one means that the store has no pin now.
    std::optional<std::optional<PairedReceiver>> stored_;
};

// The outer optional tells whether there is a cached answer, the inner one whether the record is
// paired. Callers must test the outer one, or a known unpaired record would be read from the store
// again on every call.
std::optional<std::optional<PairedReceiver>> PairingCoordinator::cachedPin(const std::string& recordID) {
    std::lock_guard guard(cacheLock_);
    if (auto found = pins_.find(recordID); found != pins_.end()) return found->second;
    return std::nullopt;
}

PairingCoordinator::CacheGeneration PairingCoordinator::cacheGeneration() {
    std::lock_guard guard(cacheLock_);
    return generation_;
}

// A read that began at count 4 with no change running is dropped if a pin has since moved the
// count to 6. One that began at count 5, during a change, is dropped even if the count still
// stands at 5.
void PairingCoordinator::cacheQuietAnswer(const std::string& recordID, std::optional<PairedReceiver> pin,
                                          CacheGeneration before) {
    std::lock_guard guard(cacheLock_);
    // A change that began or ended meanwhile may have stored after this read:
    // its own answer is the one to keep.
    if (before.changing || generation_.changes != before.changes) return;
    pins_[recordID] = std::move(pin);
}

void PairingCoordinator::cache(const std::string& recordID, std::optional<PairedReceiver> pin) {
    std::lock_guard guard(cacheLock_);
    pins_[recordID] = std::move(pin);
}

std::optional<PairedReceiver> PairingCoordinator::readPin(const std::string& recordID, bool quiet) {
    // A plain read runs under storeLock_, so no change can run beside it and its answer is cached
    // without the generation check.
    if (!quiet) {
        auto pin = store_.receiver(recordID);
        cache(recordID, pin);
        return pin;
    }
    // Taken before the store is read; taken later, it would miss a change that ran during the
    // read.
    const auto before = cacheGeneration();
    auto pin = quietStore_.receiver(recordID);
    cacheQuietAnswer(recordID, pin, before);
    return pin;
}

PairingSnapshot PairingCoordinator::snapshot(const std::string& recordID, bool quiet) {
    if (recordID.empty())
        throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::invalidArgument));
    std::unique_lock<std::mutex> guard;
    // Held until return, so no change made through this coordinator falls between reading the pin
    // and reading the identity.
    if (!quiet) guard = std::unique_lock(storeLock_);
    auto pin = readPin(recordID, quiet);
    if (!pin) return {PairingSnapshot::Unpaired{recordID}};
    auto identity = (quiet ? quietStore_ : store_).identityKeyPair();
    if (!identity) throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::identityMissing));
    return {PairingSnapshot::Paired{recordID, *pin, std::move(*identity)}};
}

std::optional<PairedReceiver> PairingCoordinator::pinnedReceiver(const std::string& recordID, bool quiet) {
    if (recordID.empty())
        throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::invalidArgument));
    if (auto cached = cachedPin(recordID)) return *cached;
    if (quiet) return readPin(recordID, true);
    std::lock_guard guard(storeLock_);
    if (auto cached = cachedPin(recordID)) return *cached;  // another caller read it meanwhile
    return readPin(recordID, false);
}

PairedReceiver PairingCoordinator::pin(const std::string& recordID, ByteView publicKey, std::string_view name,
                                       double pairedAt, std::optional<Bytes> replacing) {
    std::lock_guard guard(storeLock_);
    // Declared after the guard, so it is destroyed first and updates the cache while storeLock_ is
    // still held.
    PinChange change(*this, recordID);
    PairedReceiver stored = store_.pin(recordID, publicKey, name, pairedAt, std::move(replacing));
    change.stored(stored);
    return stored;
}

PairedReceiver PairingCoordinator::pinEnrolled(const std::string& recordID, ByteView publicKey, std::string_view name,
                                               double pairedAt, std::optional<Bytes> replacing,
                                               ByteView identityPublicKey) {
    std::lock_guard guard(storeLock_);
    auto identity = store_.identityKeyPair();
    if (!identity) throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::identityMissing));
    if (!std::equal(identity->publicKey.begin(), identity->publicKey.end(), identityPublicKey.begin(),
                    identityPublicKey.end()))
        throw PairingStoreFailureError(PairingStoreFailure::of(PairingStoreFailure::Case::identityChanged));
    // Begun only after the identity checks, so a refused pairing leaves the cached answer for this
    // record in place.
    PinChange change(*this, recordID);
    PairedReceiver stored = store_.pin(recordID, publicKey, name, pairedAt, std::move(replacing));
    change.stored(stored);
    return stored;
}

std::variant<bool, PairingStoreFailure> PairingCoordinator::forget(const std::string& recordID) {
    std::lock_guard guard(storeLock_);
    PinChange change(*this, recordID);
    try {
        const bool removed = store_.unpin(recordID);
        change.stored(std::nullopt);
        return removed;
    } catch (const std::exception& e) {
        return PairingStoreFailure::from(e);
    }
}

std::variant<bool, PairingStoreFailure> PairingCoordinator::forgetIdentityWhenUnpaired() {
    std::lock_guard guard(storeLock_);
    try {
        // A pinned receiver still needs the identity: snapshot throws identityMissing for a paired
        // record without one.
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
        for (const auto& receiver : quietStore_.loadReceivers()) names.push_back(receiver.name);
        return names;
    } catch (const std::exception&) {
        // A locked keyring: the pins known already.
        names.clear();
    }
    std::lock_guard guard(cacheLock_);
    for (const auto& [recordID, pin] : pins_)
        if (pin) names.push_back(pin->name);
    return names;
}

// Creates the identity when there is none yet; storeLock_ keeps two callers from each creating
// one.
std::variant<NoiseKeyPair, PairingStoreFailure> PairingCoordinator::identity() {
    std::lock_guard guard(storeLock_);
    try {
        return store_.loadOrCreateIdentity();
    } catch (const std::exception& e) {
        return PairingStoreFailure::from(e);
    }
}

}  // namespace tarnwick
