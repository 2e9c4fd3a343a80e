/*
 * Keeps the identity key and the list of pinned receivers as two items in a secret store. The list
 * is one JSON text, so each change loads it whole, edits the copy and writes it back; two changes
 * at once could lose one, which is why callers must take turns. Reading checks the whole list and
 * reports any damage as corrupt rather than dropping entries. The identity is made on first need
 * and added only if none exists, so a key already stored is not overwritten.
 */
#include "pairing/PairingStore.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "pairing/PairingMessages.hpp"
#include "protocol/Json.hpp"
#include "protocol/NoiseError.hpp"

namespace tarnwick {

std::string_view toString(PairingStoreErrorCode code) {
    switch (code) {
    case PairingStoreErrorCode::keychain: return "keychain";
    case PairingStoreErrorCode::corrupt: return "corrupt";
    case PairingStoreErrorCode::full: return "full";
    case PairingStoreErrorCode::alreadyPinned: return "alreadyPinned";
    case PairingStoreErrorCode::notPinned: return "notPinned";
    }
    return "corrupt";
}

// A status is added in brackets after the code's name, as in "keychain(...)".
PairingStoreError::PairingStoreError(PairingStoreErrorCode code, std::optional<KeychainStatus> status)
    : CodedError(code, status ? std::string(toString(code)) + "(" + std::string(toString(*status)) + ")"
                              : std::string(toString(code))),
      status_(status) {}

// ---- keychain secret store

KeychainSecretStore::KeychainSecretStore(std::string service, bool useDataProtectionKeychain,
                                         std::shared_ptr<Keychain> keychain)
    : service_(std::move(service)),
      useDataProtectionKeychain_(useDataProtectionKeychain),
      keychain_(keychain ? std::move(keychain) : Keychain::system()) {}

namespace {
// Gives callers one error type whichever operation failed; exceptions other than KeychainError
// pass through unchanged.
template <class F>
auto keychainCall(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const KeychainError& e) {
        throw PairingStoreError::keychain(e.code());
    }
}
}  // namespace

std::optional<Bytes> KeychainSecretStore::read(std::string_view account, bool quiet) {
    return keychainCall([&] { return keychain_->read(service_, account, quiet); });
}
void KeychainSecretStore::write(ByteView data, std::string_view account) {
    keychainCall([&] { keychain_->write(service_, account, data); });
}
void KeychainSecretStore::remove(std::string_view account) {
    keychainCall([&] { keychain_->remove(service_, account); });
}
bool KeychainSecretStore::addIfAbsent(ByteView data, std::string_view account) {
    return keychainCall([&] { return keychain_->addIfAbsent(service_, account, data); });
}

// Drops the caller's flag and asks quietly every time, even when quiet was passed as false.
std::optional<Bytes> QuietPairingSecrets::read(std::string_view account, bool) { return base_->read(account, true); }

// ---- the list of pins

std::string PairingStore::encodeReceivers(const std::vector<PairedReceiver>& receivers) {
    std::vector<JsonObjectWriter> items;
    for (const auto& r : receivers) {
        JsonObjectWriter item;
        item.set("recordID", r.recordID).set("publicKey", base64Encode(r.publicKey)).set("name", r.name);
        // A whole number of seconds is written as an integer.
        if (std::trunc(r.pairedAt) == r.pairedAt && std::fabs(r.pairedAt) < 9.0e15)
            item.set("pairedAt", static_cast<int64_t>(r.pairedAt));
        else
            item.set("pairedAt", r.pairedAt);
        items.push_back(std::move(item));
    }
    // decodeReceivers accepts this version and no other, so a change of format has to be made in
    // both.
    return JsonObjectWriter().setArray("receivers", items).set("version", 2).text();
}

// One bad entry rejects the whole list. A pin silently left out would make a known receiver look
// like a new one.
std::vector<PairedReceiver> PairingStore::decodeReceivers(ByteView bytes) {
    std::vector<PairedReceiver> out;
    try {
        auto top = JsonObjectReader::parse(bytes);
        if (top.required<int64_t>("version") != 2) throw PairingStoreError::corrupt();
        for (const auto& item : top.requiredObjectArray("receivers")) {
            PairedReceiver r;
            r.recordID = item.required<std::string>("recordID");
            auto key = base64Decode(item.required<std::string>("publicKey"));
            if (!key) throw PairingStoreError::corrupt();
            r.publicKey = std::move(*key);
            r.name = item.required<std::string>("name");
            r.pairedAt = item.required<double>("pairedAt");
            out.push_back(std::move(r));
        }
    } catch (const JsonError&) {
        throw PairingStoreError::corrupt();
    }
    if (out.size() > kMaxPinnedReceivers) throw PairingStoreError::corrupt();
    std::set<std::string> ids;
    for (const auto& r : out) {
        // The insert fails on a record ID seen before. Lookups stop at the first match, so a
        // duplicate would leave it to the order which key counts.
        if (r.publicKey.size() != 32 || r.recordID.empty() || !ids.insert(r.recordID).second)
            throw PairingStoreError::corrupt();
    }
    return out;
}

std::vector<PairedReceiver> PairingStore::loadReceivers() const {
    auto stored = secrets_->read(kReceiversAccount);
    // No item yet means nothing has been paired, which differs from an item that cannot be read:
    // that one throws.
    if (!stored) return {};
    return decodeReceivers(*stored);
}

void PairingStore::saveReceivers(const std::vector<PairedReceiver>& receivers) const {
    secrets_->write(bytesOf(encodeReceivers(receivers)), kReceiversAccount);
}

std::optional<PairedReceiver> PairingStore::receiver(std::string_view recordID) const {
    for (auto& r : loadReceivers())
        if (r.recordID == recordID) return r;
    return std::nullopt;
}

// Adds a pin or updates the one with the same record ID. A changed key is accepted only if the
// caller names the key it replaces, so a receiver cannot slip in a new key under a known ID.
PairedReceiver PairingStore::pin(std::string_view recordID, ByteView publicKey, std::string_view name, double pairedAt,
                                 std::optional<Bytes> replacing) const {
    if (recordID.empty() || publicKey.size() != 32) throw NoiseError::invalidArgument();
    const auto cleanName = sanitizedNameBytes(bytesOf(name));
    // The name is cleaned and the time cut to whole seconds before storing, so 1700000000.75
    // becomes 1700000000 and is written as an integer. The comparison after saving relies on the
    // record surviving the trip through JSON exactly.
    PairedReceiver record{std::string(recordID), Bytes(publicKey.begin(), publicKey.end()),
                          std::string(cleanName.begin(), cleanName.end()), std::floor(pairedAt)};

    auto list = loadReceivers();
    auto existing = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.recordID == recordID; });
    if (existing != list.end()) {
        // Without a key to replace, the stored key must equal the new one, so pairing again with
        // the same key just refreshes name and time. With one, the stored key must still be that
        // key.
        const Bytes& expected = replacing ? *replacing : record.publicKey;
        if (existing->publicKey != expected) throw PairingStoreError(PairingStoreErrorCode::alreadyPinned);
        *existing = record;
    } else {
        // A replacement whose pin has gone meanwhile is refused instead of quietly becoming a
        // first pairing.
        if (replacing) throw PairingStoreError(PairingStoreErrorCode::notPinned);
        // Applies to new entries alone: with 32 pinned, a 33rd is refused but the existing ones
        // can still be updated.
        if (list.size() >= kMaxPinnedReceivers) throw PairingStoreError(PairingStoreErrorCode::full);
        list.push_back(record);
    }
    saveReceivers(list);
    // Reads the entry back from the store, so success is reported only if it was really kept; a
    // missing entry differs from the record too.
    if (receiver(recordID) != record) throw PairingStoreError::corrupt();
    return record;
}

bool PairingStore::unpin(std::string_view recordID) const {
    auto list = loadReceivers();
    const auto before = list.size();
    std::erase_if(list, [&](const auto& r) { return r.recordID == recordID; });
    // Nothing matched, so the store is not written and the caller learns there was no such pin.
    if (list.size() == before) return false;
    saveReceivers(list);
    return true;
}

// ---- the identity

namespace {
// The pair of the stored private key; the bytes read are wiped.
NoiseKeyPair keyPairFromStored(Bytes&& stored) {
    // Takes over the buffer instead of copying it, so no second copy of the private key is left
    // behind.
    const SecretBytes privateKey = SecretBytes::adopt(std::move(stored));
    if (privateKey.size() != 32) throw PairingStoreError::corrupt();
    return NoiseKeyPair::fromPrivateKey(privateKey);
}
}  // namespace

std::optional<NoiseKeyPair> PairingStore::identityKeyPair() const {
    // Looks without creating: a missing identity gives nothing, while one of the wrong size throws
    // corrupt.
    auto stored = secrets_->read(kIdentityAccount);
    if (!stored) return std::nullopt;
    return keyPairFromStored(std::move(*stored));
}

NoiseKeyPair PairingStore::loadOrCreateIdentity(const NoiseRandomSource& random) const {
    if (auto stored = secrets_->read(kIdentityAccount)) return keyPairFromStored(std::move(*stored));
    auto fresh = NoiseKeyPair::generate(random);
    // The new key is returned only once it is stored. Otherwise receivers could be paired with an
    // identity that is lost at the next launch.
    if (secrets_->addIfAbsent(fresh.privateKey, kIdentityAccount)) return fresh;
    // Another writer stored one first: everyone ends with the stored key.
    auto winner = identityKeyPair();
    // The add found an item but the read did not, so there is no key that everyone could share.
    if (!winner) throw PairingStoreError::corrupt();
    return std::move(*winner);
}

}  // namespace tarnwick
