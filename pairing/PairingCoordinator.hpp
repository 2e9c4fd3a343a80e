#pragma once
// The app-wide owner of the pairing store: looks receivers up (plainly or
// quietly), keeps a cache of the answers, forgets pins and hands out the
// Mac's identity. The store lock is held for the whole of each plain store
// operation, keychain calls included, so sessions and auto-connect never race
// on the store's changes; the cache has a small lock of its own, so a cached
// answer never waits for the keyring.
//
// Keychain calls may block, the plain ones until the person answers the
// keyring's prompt: callers on the main queue make them on a queue of their
// own. A quiet lookup never takes the store lock, so it never waits on
// another call's prompt: it reads the keyring side by side with that call,
// through the quiet store that never prompts, and a keyring that really is
// locked answers keychainLocked. Its answer goes into the cache only when no
// change of the pins began or ended while it read, so a read that raced a
// pin or a forget never leaves the old answer behind.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pairing/PairingPolicy.hpp"
#include "pairing/PairingStore.hpp"

namespace tarnwick {

class PairingCoordinator {
public:
    // Over the keychain service "app.tarnwick.pairing" (the in-memory keychain
    // under a test host).
    static PairingCoordinator& shared();
    // Over any secret store (tests); the quiet store wraps the same one.
    explicit PairingCoordinator(std::shared_ptr<PairingSecretStore> secrets);

    // Throws PairingStoreError / NoiseError (callers turn them into a
    // PairingStoreFailure), or PairingStoreFailureError for identityMissing
    // and invalidArgument.
    PairingSnapshot snapshot(const std::string& recordID, bool quiet);
    std::optional<PairedReceiver> pinnedReceiver(const std::string& recordID, bool quiet);

    // Pins a receiver in the store (replacing the pin with key `replacing`
    // when given) and puts the stored pin in the cache, so that lookups answer
    // "paired" at once. Throws as PairingStore::pin does; the cache then holds
    // no answer for the record id and the next lookup reads the store.
    PairedReceiver pin(const std::string& recordID, ByteView publicKey, std::string_view name, double pairedAt,
                       std::optional<Bytes> replacing = std::nullopt);
    // A first pairing's pin: under one hold of the store lock, this machine's
    // identity must be the one the pairing ran with (identityMissing,
    // identityChanged otherwise, thrown as PairingStoreFailureError), then the
    // receiver is pinned as `pin` does.
    PairedReceiver pinEnrolled(const std::string& recordID, ByteView publicKey, std::string_view name, double pairedAt,
                               std::optional<Bytes> replacing, ByteView identityPublicKey);
    std::variant<bool, PairingStoreFailure> forget(const std::string& recordID);
    // Removes this machine's identity when no receiver is pinned any more (the
    // check and the removal under one hold of the store lock); answers
    // whether it went.
    std::variant<bool, PairingStoreFailure> forgetIdentityWhenUnpaired();
    // The names of the pinned receivers, for a logs bundle's redaction: a
    // quiet read of the store (it never prompts nor waits for another call),
    // with the names of the cached pins when the store cannot be read now.
    std::vector<std::string> pinnedNames();
    std::variant<NoiseKeyPair, PairingStoreFailure> identity();

    const PairingStore& store() const { return store_; }

private:
    // Where a change of the pins stands, for a quiet read to tell whether its
    // answer may be cached.
    struct CacheGeneration {
        uint64_t changes = 0;  // changes begun and ended so far
        bool changing = false;
    };
    // A change of one record's pin under way (the store lock held): its begin
    // drops the cached answer, its end caches what it stored, or drops the
    // answer again when it failed.
    class PinChange;

    std::optional<std::optional<PairedReceiver>> cachedPin(const std::string& recordID);
    CacheGeneration cacheGeneration();
    // Caches a quiet read's answer unless a change began or ended since `before`.
    void cacheQuietAnswer(const std::string& recordID, std::optional<PairedReceiver> pin, CacheGeneration before);
    void cache(const std::string& recordID, std::optional<PairedReceiver> pin);
    // The store's pin for the record, cached: through the quiet store without
    // the store lock, or through the plain store with it held by the caller.
    std::optional<PairedReceiver> readPin(const std::string& recordID, bool quiet);

    std::mutex storeLock_;
    PairingStore store_;
    PairingStore quietStore_;
    std::mutex cacheLock_;
    // A present key with no receiver: known not to be paired. Guarded by cacheLock_.
    std::map<std::string, std::optional<PairedReceiver>> pins_;
    CacheGeneration generation_;  // guarded by cacheLock_
};

}  // namespace tarnwick
