#pragma once
// What the Mac remembers across launches: its own X25519 identity, made once,
// and the receivers it has paired with, each pinned to the receiver's static
// public key. Both live in the keychain (service "app.tarnwick.pairing") as
// the items "identity-x25519" and "receivers-v2". The store holds no lock: its
// callers serialise it (the pairing coordinator does).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pairing/NoiseCipher.hpp"
#include "platform/Bytes.hpp"
#include "platform/Error.hpp"
#include "platform/Keychain.hpp"

namespace tarnwick {

inline constexpr std::string_view kPairingKeychainService = "app.tarnwick.pairing";
inline constexpr std::string_view kReceiversAccount = "receivers-v2";
inline constexpr std::string_view kIdentityAccount = "identity-x25519";
inline constexpr size_t kMaxPinnedReceivers = 32;

enum class PairingStoreErrorCode { keychain, corrupt, full, alreadyPinned, notPinned };
std::string_view toString(PairingStoreErrorCode code);

class PairingStoreError : public CodedError<PairingStoreErrorCode> {
public:
    PairingStoreError(PairingStoreErrorCode code, std::optional<KeychainStatus> status = std::nullopt);
    static PairingStoreError keychain(KeychainStatus status) { return {PairingStoreErrorCode::keychain, status}; }
    static PairingStoreError corrupt() { return PairingStoreError(PairingStoreErrorCode::corrupt); }
    // The keychain's status, for the keychain case.
    std::optional<KeychainStatus> status() const { return status_; }

private:
    std::optional<KeychainStatus> status_;
};

struct PairedReceiver {
    std::string recordID;
    Bytes publicKey;        // 32 bytes; JSON: standard base64
    std::string name;
    double pairedAt = 0;    // seconds since 1970; JSON: a number
    bool operator==(const PairedReceiver&) const = default;
};

// The secret-store interface the pairing store reads and writes through.
class PairingSecretStore {
public:
    virtual ~PairingSecretStore() = default;
    // The stored bytes, or nothing when there is no such item. When `quiet`,
    // the store may not interact with the person.
    virtual std::optional<Bytes> read(std::string_view account, bool quiet = false) = 0;
    virtual void write(ByteView data, std::string_view account) = 0;
    // A missing item is no error.
    virtual void remove(std::string_view account) = 0;
    // Stores only when no item exists; true when it stored them.
    virtual bool addIfAbsent(ByteView data, std::string_view account) = 0;
};

// Over the keychain port; keychain failures become PairingStoreError::keychain.
class KeychainSecretStore final : public PairingSecretStore {
public:
    // `keychain` defaults to Keychain::system() (the in-memory one under a test host).
    KeychainSecretStore(std::string service, bool useDataProtectionKeychain,
                        std::shared_ptr<Keychain> keychain = nullptr);
    std::optional<Bytes> read(std::string_view account, bool quiet = false) override;
    void write(ByteView data, std::string_view account) override;
    void remove(std::string_view account) override;
    bool addIfAbsent(ByteView data, std::string_view account) override;

    const std::string& service() const { return service_; }
    // Kept for the record; the Secret Service has no separate keychain kind.
    bool useDataProtectionKeychain() const { return useDataProtectionKeychain_; }

private:
    std::string service_;
    bool useDataProtectionKeychain_;
    std::shared_ptr<Keychain> keychain_;
};

// Wraps a store so that its plain reads are quiet.
class QuietPairingSecrets final : public PairingSecretStore {
public:
    explicit QuietPairingSecrets(std::shared_ptr<PairingSecretStore> base) : base_(std::move(base)) {}
    std::optional<Bytes> read(std::string_view account, bool quiet = false) override;
    void write(ByteView data, std::string_view account) override { base_->write(data, account); }
    void remove(std::string_view account) override { base_->remove(account); }
    bool addIfAbsent(ByteView data, std::string_view account) override { return base_->addIfAbsent(data, account); }

private:
    std::shared_ptr<PairingSecretStore> base_;
};

class PairingStore {
public:
    explicit PairingStore(std::shared_ptr<PairingSecretStore> secrets) : secrets_(std::move(secrets)) {}

    // Pinned receivers in stored order; throws PairingStoreError.
    std::vector<PairedReceiver> loadReceivers() const;
    void saveReceivers(const std::vector<PairedReceiver>& receivers) const;
    std::optional<PairedReceiver> receiver(std::string_view recordID) const;
    // Stores the pin (replacing `replacing` when given) and returns the stored record.
    PairedReceiver pin(std::string_view recordID, ByteView publicKey, std::string_view name, double pairedAt,
                       std::optional<Bytes> replacing = std::nullopt) const;
    bool unpin(std::string_view recordID) const;
    std::optional<NoiseKeyPair> identityKeyPair() const;
    NoiseKeyPair loadOrCreateIdentity(const NoiseRandomSource& random = systemRandomBytes) const;

    const std::shared_ptr<PairingSecretStore>& secrets() const { return secrets_; }

    // The exact "receivers-v2" text for a list, and its reading.
    static std::string encodeReceivers(const std::vector<PairedReceiver>& receivers);
    static std::vector<PairedReceiver> decodeReceivers(ByteView bytes);

private:
    std::shared_ptr<PairingSecretStore> secrets_;
};

}  // namespace tarnwick
